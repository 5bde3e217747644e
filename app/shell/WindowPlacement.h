#pragma once

#include <QRect>
#include <QSize>

class QScreen;
class QWindow;

namespace kestrane::ui {

// Where a secondary window opens: whole on the screen's free area, centred on it.
namespace WindowPlacement {

struct Frame {
    QRect geometry;
    QSize minimum;
};

// The frame of a window that wants `size` and needs at least `minimum` on a screen whose free area
// is `available`: shrunk to the area where it is larger (its minimum with it), centred in the area.
Frame centred(const QRect& available, QSize size, QSize minimum);

// Sizes and places `window` by `centred` on `screen`'s free area (the primary screen without one).
void centreOnScreen(QWindow& window, QScreen* screen);

} // namespace WindowPlacement

} // namespace kestrane::ui
