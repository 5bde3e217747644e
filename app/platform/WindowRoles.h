#pragma once

#include <QRect>
#include <optional>
#include <string>
#include <vector>

class QPainterPath;
class QWindow;

namespace kestrane::ui {

// What a top-level window is to the window manager, written on the X11 window before it is
// mapped: its type (_NET_WM_WINDOW_TYPE), its states (_NET_WM_STATE, and _NET_WM_DESKTOP for a
// window on every desktop), the suite's bundle identifier (_KESTRANE_BUNDLE_ID, by which other
// copies of the suite know its windows), and the part of it that takes pointer input (the input
// shape). Without an X11 connection nothing is written.
class WindowRoles {
public:
    enum class Type { normal, dock, desktop, utility, notification };
    enum State : unsigned {
        keepAbove = 1U << 0,
        keepBelow = 1U << 1,
        sticky = 1U << 2,
        skipTaskbar = 1U << 3,
        skipPager = 1U << 4,
    };
    struct Role {
        Type type = Type::normal;
        unsigned states = 0;
        std::optional<std::string> bundleID;
        bool operator==(const Role&) const = default;
    };

    static constexpr const char* bundleProperty = "_KESTRANE_BUNDLE_ID";

    // Creates the native window when needed and writes the role. Call it before the first show:
    // the window manager reads type and states when the window is mapped. False without X11.
    static bool apply(QWindow& window, const Role& role);
    // Only these rectangles (window coordinates) take pointer input; clicks elsewhere reach the
    // windows below. An empty list takes none. False without X11.
    static bool setInputShape(QWindow& window, const std::vector<QRect>& rectangles);

    // Only these rectangles of the window are drawn at all (the bounding shape), for a window with
    // transparent parts on a screen without a compositing manager, which would draw them black.
    // None gives the whole window back. False without X11.
    static bool setBoundingShape(QWindow& window, const std::optional<std::vector<QRect>>& rectangles);
    // The rectangles, row by row, of the pixels inside `outline` (window coordinates): a shape
    // that follows rounded or curved edges.
    static std::vector<QRect> rectanglesOf(const QPainterPath& outline);
    // Whether a compositing manager holds the screen's _NET_WM_CM_S<n> selection; false without
    // X11, where nothing draws transparency either.
    static bool hasCompositor();

    // What is written on a window, by its X11 id (absent without X11 or when it cannot be read).
    static std::optional<Role> read(unsigned long window);
    // The input shape of a window, as the server holds it.
    static std::optional<std::vector<QRect>> inputShape(unsigned long window);
    // The bounding shape of a window, as the server holds it (the whole window when unshaped).
    static std::optional<std::vector<QRect>> boundingShape(unsigned long window);
};

} // namespace kestrane::ui
