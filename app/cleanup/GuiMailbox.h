#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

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

} // namespace kestrane::ui
