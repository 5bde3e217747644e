/*
 * Fits a window into a screen's free area and centres it: centred() is pure rectangle arithmetic,
 * and centreOnScreen() feeds it the real sizes and applies the outcome.
 */
#include "app/shell/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace kestrane::ui {

WindowPlacement::Frame WindowPlacement::centred(const QRect& available, QSize size, QSize minimum) {
    const QSize room = available.size().expandedTo(QSize(1, 1));
    const QSize fitted = size.boundedTo(room).expandedTo(QSize(1, 1));
    QRect geometry(QPoint(0, 0), fitted);
    geometry.moveCenter(available.center());
    // Kept inside the area whatever way the centre rounds.
    geometry.moveLeft(std::clamp(geometry.left(), available.left(), available.right() - fitted.width() + 1));
    // QRect's bottom() is top + height - 1, hence the + 1: an area from 0 to 799 and a height of
    // 600 allow tops from 0 to 200.
    geometry.moveTop(std::clamp(geometry.top(), available.top(), available.bottom() - fitted.height() + 1));
    return {geometry, minimum.boundedTo(fitted)};
}

void WindowPlacement::centreOnScreen(QWindow& window, QScreen* screen) {
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const Frame frame = centred(screen->availableGeometry(), window.size(), window.minimumSize());
    window.setScreen(screen);
    // Set before the geometry, as a larger old minimum would keep the window from shrinking.
    window.setMinimumSize(frame.minimum);
    window.setGeometry(frame.geometry);
}

} // namespace kestrane::ui
