/*
 * Pairs the frame of each connected screen with the strips left and right of a centred housing.
 * screens() folds its two conditions, a primary screen and a session that can place windows, into
 * the one flag that topAreas() takes, so topAreas() itself is plain arithmetic on a rectangle.
 */
#include "app/platform/ScreenNotch.h"

#include <QGuiApplication>
#include <QScreen>

namespace kestrane::ui {

ScreenTopAreas ScreenNotch::topAreas(const QRect& frame, bool primary) {
    ScreenTopAreas screen{frame, std::nullopt, std::nullopt};
    const int left = (frame.width() - housingWidth) / 2;
    if (!primary || left <= 0) return screen;
    // The right strip takes the odd pixel: a width of 1367 leaves 583 on the left and 584 on the
    // right.
    const int right = frame.width() - left - housingWidth;
    screen.left = QRect(frame.x(), frame.y(), left, housingHeight);
    screen.right = QRect(frame.x() + left + housingWidth, frame.y(), right, housingHeight);
    return screen;
}

bool ScreenNotch::placesWindowsAtTopEdge() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

std::vector<ScreenTopAreas> ScreenNotch::screens() {
    std::vector<ScreenTopAreas> found;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return found;
    // A Wayland client cannot place a window at a screen's top edge, so no screen offers the island
    // a housing there.
    const bool placesWindows = placesWindowsAtTopEdge();
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens())
        found.push_back(topAreas(screen->geometry(), placesWindows && screen == primary));
    return found;
}

} // namespace kestrane::ui
