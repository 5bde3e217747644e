#pragma once

#include "engine/foundation/ConcurrentWork.h"

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace kestrane::ui {

// Delivers closures from worker threads to one GUI-thread object, queued, one
// event each. Once closed (the object is going away) posts are dropped; events
// already queued die with the object.
class GuiMailbox {
public:
    explicit GuiMailbox(QObject* receiver) : receiver_(receiver) {}

    // Any thread.
    void post(std::function<void()> work);
    // The receiver's thread, before the receiver is destroyed.
    void close();

private:
    std::mutex lock_;
    QObject* receiver_;
};

// Runs `work` on a thread of its own and `then` with its result on the mailbox's thread, unless the
// receiver is gone by then. An exception from `work` arrives as no result, so the caller still
// ends its step.
template <class Work, class Then>
void offThread(const std::shared_ptr<GuiMailbox>& mailbox, Work work, Then then) {
    using Result = std::invoke_result_t<Work&>;
    runDetached([mailbox, work = std::move(work), then = std::move(then)]() mutable {
        auto result = std::make_shared<std::optional<Result>>();
        try {
            *result = work();
        } catch (...) {
        }
        mailbox->post([then = std::move(then), result]() mutable { then(std::move(*result)); });
    });
}

} // namespace kestrane::ui
