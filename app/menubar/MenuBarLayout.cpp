/*
 * Computes the panel's height from measured content, footer and screen heights, and finds the
 * screen height that applies to the pointer's place.
 */
#include "app/menubar/MenuBarLayout.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace kestrane::ui {

double MenuBarLayout::scrollHeight(double content, double footer, double screen) {
    // The floor bounds the limit, not the result: screen 800 and footer 100 allow 684, so content
    // of 900 gets 684, but content of 100 stays 100.
    return std::min(std::max(screen - footer - margin, floor), content);
}

double MenuBarLayout::windowHeight(double content, double footer, double screen) {
    if (content <= 0 || footer <= 0) return 0;
    return footer + scrollHeight(content, footer, screen);
}

double MenuBarLayout::visibleScreenHeight() {
    std::vector<Screen> screens;
    // The primary screen goes first because the overload falls back to the front of the list.
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screens.push_back({primary->geometry(), primary->availableGeometry()});
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            screens.push_back({screen->geometry(), screen->availableGeometry()});
    return visibleScreenHeight(screens, QCursor::pos());
}

double MenuBarLayout::visibleScreenHeight(const std::vector<Screen>& screens, QPointF pointer) {
    if (screens.empty()) return noScreenHeight;
    const auto under = std::find_if(screens.begin(), screens.end(), [&](const Screen& screen) {
        // QRectF accepts the pointer's fractional position.
        return QRectF(screen.geometry).contains(pointer);
    });
    return (under != screens.end() ? *under : screens.front()).available.height();
}

} // namespace kestrane::ui
