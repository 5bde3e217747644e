#include "app/kit/WindowVisiblePolling.h"

#include "app/kit/WindowVisibility.h"

#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqml.h>
#include <algorithm>
#include <cmath>

namespace kestrane::ui {

WindowVisiblePolling::WindowVisiblePolling(QQuickItem* parent) : QQuickItem(parent) {
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &WindowVisiblePolling::check);
}

void WindowVisiblePolling::componentComplete() {
    QQuickItem::componentComplete();
    visibility_ = qobject_cast<WindowVisibility*>(qmlAttachedPropertiesObject<WindowVisibility>(this, true));
    connect(visibility_, &WindowVisibility::isWindowVisibleChanged, this, &WindowVisiblePolling::restart);
    // A view outside every window is not shown (a closed sheet's content, say), whatever its visibility says.
    connect(this, &QQuickItem::windowChanged, this, &WindowVisiblePolling::restart);
    complete_ = true;
    restart();
}

void WindowVisiblePolling::setInterval(double seconds) {
    if (seconds == interval_) return;
    interval_ = seconds;
    emit intervalChanged();
    restart();
}

void WindowVisiblePolling::restart() {
    if (!complete_) return;
    timer_.stop();
    ++generation_;
    if (window() == nullptr || !visibility_->isWindowVisible()) {
        setPolling(false);
        return;
    }
    setPolling(true);
    // The first check runs on a later turn, once the view around the item is complete.
    QMetaObject::invokeMethod(
        this,
        [this, loop = generation_] {
            if (loop == generation_) begin();
        },
        Qt::QueuedConnection);
}

void WindowVisiblePolling::begin() {
    // The check may remove the view that holds this item.
    const QPointer<WindowVisiblePolling> self(this);
    emit check();
    if (self == nullptr) return;
    if (std::isfinite(interval_) && interval_ > 0) {
        timer_.start(static_cast<int>(std::min(interval_ * 1000.0, 2.0e9)));
    } else {
        setPolling(false);
    }
}

void WindowVisiblePolling::setPolling(bool polling) {
    if (polling_ == polling) return;
    polling_ = polling;
    emit pollingChanged();
}

} // namespace kestrane::ui
