/*
 * Chooses between the regular and the accessory activation policy from the stored hide choice, the
 * menu-bar setting, the open windows and whether the app is hidden. After start(), an event filter
 * on the application object leads focus and close events of parentless windows to update(), which
 * works the policy out afresh and hands it to the apply hook. A settings change takes the same
 * path, but only once hasSeenWindow_ is set.
 */
#include "app/shell/DockIconController.h"

#include "app/core/settings/PreferenceStore.h"
#include "app/shell/MenuBarSetting.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace kestrane::ui {

bool DockIconSetting::stored(const PreferenceStore& defaults) {
    const auto value = defaults.object(hidesKey);
    // A missing entry and one that is not a boolean both read as false, so the icon stays by
    // default.
    return (value ? value->boolean() : std::nullopt).value_or(false);
}

bool DockIconSetting::shownValue(bool stored, bool showsMenuBar) {
    return stored && showsMenuBar;
}

bool DockIconSetting::hasOpenWindow(const std::vector<WindowState>& windows, const void* closing) {
    for (const WindowState& window : windows) {
        // The close event is filtered before the window handles it, so the window can still report
        // itself visible and has to be left out by identity.
        if (closing && window.identity == closing) continue;
        // A minimized window counts even if it cannot become main; a visible one that cannot
        // become main does not.
        if (!window.canBecomeMain && !window.isMinimized) continue;
        if (window.isVisible || window.isMinimized) return true;
    }
    return false;
}

// Empty windows and isAppHidden hooks get defaults here, so update() can call them unchecked;
// apply may stay empty and is tested before its call.
DockIconController::DockIconController(PreferenceStore& defaults, Windows windows, IsAppHidden isAppHidden,
                                       Apply apply, QObject* parent)
    : QObject(parent), defaults_(defaults),
      windows_(windows ? std::move(windows) : Windows(&DockIconController::applicationWindows)),
      isAppHidden_(isAppHidden ? std::move(isAppHidden) : IsAppHidden([] { return false; })),
      apply_(std::move(apply)) {}

ActivationPolicy DockIconController::policy(bool hides, bool showsMenuBar, bool hasOpenWindow,
                                            bool isAppHidden) {
    // Accessory needs all four conditions: with hides and showsMenuBar true, one open window is
    // enough to return to regular.
    return hides && showsMenuBar && !hasOpenWindow && !isAppHidden ? ActivationPolicy::accessory
                                                                   : ActivationPolicy::regular;
}

void DockIconController::update(const void* closing) {
    const bool hides = DockIconSetting::stored(defaults_);
    const bool shows = MenuBarSetting::isShown(defaults_);
    const bool open = DockIconSetting::hasOpenWindow(windows_(), closing);
    const ActivationPolicy next = policy(hides, shows, open, isAppHidden_());
    current_ = next;
    if (apply_) apply_(next);
}

void DockIconController::defaultsChanged() {
    if (hasSeenWindow_) update();
}

void DockIconController::start() {
    if (started_) return;
    started_ = true;
    // A filter on the application object sees the events of every object in the main thread, so
    // windows created later need no registration.
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

void DockIconController::windowEvent(const QWindow* window, bool closing) {
    const WindowState state = stateOf(window);
    // Panels and other windows that cannot become main leave the policy alone.
    if (!state.canBecomeMain && !state.isMinimized) return;
    hasSeenWindow_ = true;
    update(closing ? window : nullptr);
}

bool DockIconController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::Close)
        if (auto* window = qobject_cast<QWindow*>(watched))
            if (!window->parent()) windowEvent(window, event->type() == QEvent::Close);
    // Passing on the base result, which is false, lets the event continue to its receiver.
    return QObject::eventFilter(watched, event);
}

WindowState DockIconController::stateOf(const QWindow* window) {
    WindowState state;
    state.identity = window;
    if (!window) return state;
    const Qt::WindowType type = window->type();
    // Normal windows and dialogs become main; tool windows, pop-ups and frameless
    // panels do not.
    state.canBecomeMain = (type == Qt::Window || type == Qt::Dialog) &&
                          !window->flags().testFlag(Qt::FramelessWindowHint) &&
                          !window->flags().testFlag(Qt::WindowStaysOnTopHint);
    state.isMinimized = window->windowStates().testFlag(Qt::WindowMinimized);
    // Qt can report a minimized window as visible, so the two flags are kept exclusive.
    state.isVisible = window->isVisible() && !state.isMinimized;
    return state;
}

std::vector<WindowState> DockIconController::applicationWindows() {
    std::vector<WindowState> states;
    for (const QWindow* window : QGuiApplication::topLevelWindows())
        states.push_back(stateOf(window));
    return states;
}

} // namespace kestrane::ui
