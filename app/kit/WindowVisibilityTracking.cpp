/*
 * Combines the probe's view of one window with the set of views that track it, and emits changed()
 * only when the combined answer flips. Each mutator therefore compares isWindowVisible() before
 * and after its change.
 */
#include "app/kit/WindowVisibilityTracking.h"

#include <QQuickWindow>

namespace kestrane::ui {

// `visible_` is read directly here because the probe's first report is queued; a tracker added
// before that would otherwise read an unset value.
WindowVisibilityTracking::WindowVisibilityTracking(QQuickWindow* window)
    : QObject(window), visible_(WindowVisibilityProbe::isVisible(window)) {
    setObjectName(QStringLiteral("kestraneWindowVisibilityTracking"));
    connect(&probe_, &WindowVisibilityProbe::changed, this, &WindowVisibilityTracking::setVisible);
    probe_.setWindow(window);
}

WindowVisibilityTracking* WindowVisibilityTracking::of(QQuickWindow* window) {
    if (window == nullptr) return nullptr;
    if (auto* existing = window->findChild<WindowVisibilityTracking*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new WindowVisibilityTracking(window);
}

void WindowVisibilityTracking::addTracker(const QObject* tracker) {
    const bool wasVisible = isWindowVisible();
    // On a hidden window the first tracker turns the answer from true to false.
    trackers_.insert(tracker);
    if (isWindowVisible() != wasVisible) emit changed();
}

void WindowVisibilityTracking::removeTracker(const QObject* tracker) {
    const bool wasVisible = isWindowVisible();
    trackers_.remove(tracker);
    if (isWindowVisible() != wasVisible) emit changed();
}

void WindowVisibilityTracking::setVisible(bool visible) {
    const bool wasVisible = isWindowVisible();
    visible_ = visible;
    if (isWindowVisible() != wasVisible) emit changed();
}

} // namespace kestrane::ui
