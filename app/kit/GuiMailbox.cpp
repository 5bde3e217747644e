#include "app/kit/GuiMailbox.h"

#include <QMetaObject>
#include <utility>

namespace kestrane::ui {

void GuiMailbox::post(std::function<void()> work) {
    // Held while posting, so close() cannot complete between the test and the
    // post.
    const std::lock_guard guard(lock_);
    if (receiver_ == nullptr) return;
    QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
}

void GuiMailbox::close() {
    const std::lock_guard guard(lock_);
    receiver_ = nullptr;
}

} // namespace kestrane::ui
