#include "app/kit/WindowVisibility.h"

#include "app/kit/WindowVisibilityTracking.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace kestrane::ui {

WindowVisibility::WindowVisibility(QObject* attachee) : QObject(attachee) {
    // A plain object (a timer, a model) reads the window of the nearest item or window above it.
    QObject* host = attachee;
    while (host != nullptr && qobject_cast<QQuickItem*>(host) == nullptr &&
           qobject_cast<QQuickWindow*>(host) == nullptr)
        host = host->parent();
    if (auto* window = qobject_cast<QQuickWindow*>(host)) {
        moveTo(window);
    } else if (auto* item = qobject_cast<QQuickItem*>(host)) {
        connect(item, &QQuickItem::windowChanged, this, &WindowVisibility::moveTo);
        moveTo(item->window());
    }
    update();
}

WindowVisibility::~WindowVisibility() {
    if (tracking_ != nullptr) tracking_->removeTracker(this);
}

WindowVisibility* WindowVisibility::qmlAttachedProperties(QObject* object) {
    return new WindowVisibility(object);
}

void WindowVisibility::setTracks(bool tracks) {
    if (tracks_ == tracks) return;
    tracks_ = tracks;
    if (tracking_ != nullptr) {
        if (tracks)
            tracking_->addTracker(this);
        else
            tracking_->removeTracker(this);
    }
    emit tracksChanged();
    update();
}

void WindowVisibility::moveTo(QQuickWindow* window) {
    WindowVisibilityTracking* next = WindowVisibilityTracking::of(window);
    if (next == tracking_) return;
    if (tracking_ != nullptr) {
        if (tracks_) tracking_->removeTracker(this);
        disconnect(tracking_, nullptr, this, nullptr);
    }
    tracking_ = next;
    if (next != nullptr) {
        if (tracks_) next->addTracker(this);
        connect(next, &WindowVisibilityTracking::changed, this, &WindowVisibility::update);
        // The state goes with its window; the view then counts as outside any window.
        connect(next, &QObject::destroyed, this, [this] {
            tracking_ = nullptr;
            update();
        });
    }
    update();
}

void WindowVisibility::update() {
    // A tracking view outside any window cannot be seen; any other view counts as visible.
    const bool value = tracking_ != nullptr ? tracking_->isWindowVisible() : !tracks_;
    if (value == value_) return;
    value_ = value;
    emit isWindowVisibleChanged();
}

} // namespace kestrane::ui
