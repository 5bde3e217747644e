#pragma once

#include "app/notch/IslandOpenRow.h"
#include "app/platform/ScreenNotch.h"

#include <QRectF>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrane::ui {

// Where the island sits: the housing at a screen's top edge, the panel's frames around it and the
// height of the open island. Desktop coordinates, y growing downwards: every frame hangs from the
// housing's top edge.
class NotchIslandLayout {
public:
    static constexpr double expandedWidth = 520;
    static constexpr double expandedHeight = 470;
    // How far the edge glow reaches beyond the bare housing, left, right and below.
    static constexpr double glowMargin = 10;

    // The housing between the two top areas of a screen; none when either area is missing or
    // empty, or when they leave no gap.
    static std::optional<QRectF> notch(const QRectF& screen, const std::optional<QRectF>& left,
                                       const std::optional<QRectF>& right);
    // The first screen's housing, in the system's order of the screens.
    static std::optional<QRectF>
    notchOfAnyScreen(const std::vector<ScreenTopAreas>& screens = ScreenNotch::screens());
    static bool screensHaveNotch(const std::vector<ScreenTopAreas>& screens = ScreenNotch::screens());
    // Calls `changed` whenever a screen comes, goes or changes its geometry, while the result is held.
    static std::shared_ptr<void> watchScreens(std::function<void()> changed);

    static double openHeight(const std::vector<IslandOpenRow>& rows, double notchHeight);

    // The panel while the island is anything but at rest: every shape fits inside it.
    static QRectF expandedFrame(const QRectF& notch);
    // The panel at rest: the housing itself, or with room for the edge glow around it.
    static QRectF restFrame(const QRectF& notch, bool glows);
};

} // namespace kestrane::ui
