#pragma once

#include <QRect>
#include <optional>
#include <vector>

namespace kestrane::ui {

// One screen with the two areas beside its camera housing at the top edge (the parts of the top
// edge that windows may use left and right of it); absent where the screen has none.
struct ScreenTopAreas {
    QRect frame;
    std::optional<QRect> left;
    std::optional<QRect> right;
    bool operator==(const ScreenTopAreas&) const = default;
};

// The screens' housings at the top edge. These displays have none of their own: the primary screen
// is given one 200 × 32 housing at its top centre, every other screen none, and none at all on a
// Wayland session, where the app cannot place the island. Coordinates are the
// desktop's (y grows downwards).
class ScreenNotch {
public:
    static constexpr int housingWidth = 200;
    static constexpr int housingHeight = 32;

    // Whether this session lets the app place a window at a screen's top edge: not on Wayland.
    static bool placesWindowsAtTopEdge();
    // The connected screens in the system's order, the primary one with its two top areas.
    static std::vector<ScreenTopAreas> screens();
    // The top areas of a screen with this frame, or none when it is not the primary screen or too
    // narrow to hold the housing.
    static ScreenTopAreas topAreas(const QRect& frame, bool primary);
};

} // namespace kestrane::ui
