/*
 * Turns the scattered signs that a window was shown, hidden, minimised or exposed into one queued
 * yes-or-no report. Window signals and filtered events lead to schedule(), which merges a burst
 * into a single report(); that one asks isVisible() afresh and emits changed() if the answer is
 * new. Nothing is remembered about which sign came in, so their order does not matter.
 */
#include "app/kit/WindowVisibilityProbe.h"

#include <QEvent>

namespace kestrane::ui {

WindowVisibilityProbe::WindowVisibilityProbe(QObject* parent) : QObject(parent) {}

WindowVisibilityProbe::~WindowVisibilityProbe() {
    if (window_ != nullptr) window_->removeEventFilter(this);
}

bool WindowVisibilityProbe::isVisible(const QWindow* window) {
    if (window == nullptr || !window->isVisible() || !window->isExposed()) return false;
    const auto visibility = window->visibility();
    return visibility != QWindow::Hidden && visibility != QWindow::Minimized;
}

void WindowVisibilityProbe::setWindow(QWindow* window) {
    // The same window again keeps its filter and connections, which would otherwise pile up, but
    // still schedules a report.
    if (window_ != window) {
        if (window_ != nullptr) {
            window_->removeEventFilter(this);
            disconnect(window_, nullptr, this, nullptr);
        }
        window_ = window;
        if (window != nullptr) {
            // Exposure has no signal of its own; it arrives as an event to the window.
            window->installEventFilter(this);
            connect(window, &QWindow::visibleChanged, this, &WindowVisibilityProbe::schedule);
            connect(window, &QWindow::visibilityChanged, this, &WindowVisibilityProbe::schedule);
            connect(window, &QWindow::windowStateChanged, this, &WindowVisibilityProbe::schedule);
            connect(window, &QObject::destroyed, this, &WindowVisibilityProbe::schedule);
        }
    }
    schedule();
}

bool WindowVisibilityProbe::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Expose:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::PlatformSurface:
            schedule();
            break;
        default:
            break;
        }
    }
    // The base returns false, so the window still receives the event.
    return QObject::eventFilter(watched, event);
}

void WindowVisibilityProbe::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    // The window updates its own state while it handles the event; read it once that is done.
    QMetaObject::invokeMethod(this, &WindowVisibilityProbe::report, Qt::QueuedConnection);
}

void WindowVisibilityProbe::report() {
    // Cleared before changed() is emitted, so a receiver that causes another change can queue the
    // next report.
    scheduled_ = false;
    const bool visible = isVisible(window_);
    // An empty `reported_` differs from false too: a window hidden from the start still yields
    // changed(false).
    if (reported_ == visible) return;
    reported_ = visible;
    emit changed(visible);
}

} // namespace kestrane::ui
