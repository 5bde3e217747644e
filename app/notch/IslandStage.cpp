/*
 * Maps presentations to island shapes and returns the stage to rest. reset() also clears content
 * and shadow and adopts a new notch, while settle() jumps to the current target; both leave
 * isSettled() true.
 */
#include "app/notch/IslandStage.h"

#include <algorithm>

namespace kestrane::ui {

IslandStage::Shape IslandStage::shape(IslandPresentation::Case presentation, QSizeF notch,
                                      double openHeight) {
    using Case = IslandPresentation::Case;
    switch (presentation) {
    case Case::peek:
        // A notch of 200 by 32 peeks at 272 by 32; an alert keeps its width of 340 until the notch
        // is wider than 268.
        return {{notch.width() + 72, notch.height()}, 0, 8, false};
    case Case::alert:
        return {{std::max(notch.width() + 72, 340.0), 88}, 8, 20, true};
    case Case::rest:
    case Case::nudged:
        return {notch, 0, 8, false};
    case Case::open:
        return {{420, std::max(openHeight, notch.height())}, 10, 24, true};
    case Case::intro:
        return {{460, 172}, 10, 24, true};
    }
    return {notch, 0, 8, false};
}

QVariant IslandStage::contentValue() const {
    return content_ ? QVariant::fromValue(*content_) : QVariant();
}

// Each setter that changes something emits on its own, so listeners can see the stage half reset.
void IslandStage::reset(QSizeF notch) {
    setNotch(notch);
    setWidth(notch.width());
    setHeight(notch.height());
    setTarget(notch);
    setFlare(0);
    setCorner(8);
    setContent(std::nullopt);
    setSquashed(false);
    setCasts(false);
}

void IslandStage::settle() {
    setWidth(target_.width());
    setHeight(target_.height());
    setFlare(0);
    setCorner(8);
    setSquashed(false);
}

} // namespace kestrane::ui
