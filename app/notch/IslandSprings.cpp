/*
 * Turns spring parameters into durations and easing curves. A custom QEasingCurve takes a bare
 * function pointer that can carry no parameters, so each spring is stored in a numbered slot and a
 * function compiled for that number reads it back. duration() and easing() must be given the same
 * arguments, because the easing stretches its progress over that spring's settle time.
 */
#include "app/notch/IslandSprings.h"

#include "app/notch/IslandSpring.h"

#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace kestrane::ui {

namespace {

constexpr int reducedMs = 150;

// The springs handed out as easing functions, one per slot; GUI thread only.
constexpr std::size_t slotCount = 24;
std::array<std::optional<IslandSpring>, slotCount> springSlots;

template <std::size_t N> qreal slotEasing(qreal progress) {
    const IslandSpring& spring = *springSlots[N];
    // At its settle time the spring may still be up to 0.1 % away, so the end is pinned to exactly
    // 1.
    return progress >= 1 ? 1.0 : spring.value(progress * spring.settleTime());
}

template <std::size_t... N>
constexpr std::array<QEasingCurve::EasingFunction, slotCount> slotFunctions(std::index_sequence<N...>) {
    return {&slotEasing<N>...};
}

constexpr auto easings = slotFunctions(std::make_index_sequence<slotCount>());

} // namespace

int IslandSprings::duration(double response, double dampingFraction, bool reduced) {
    if (reduced) return reducedMs;
    // Rounded up so the animation isn't cut short: response 0.4 with damping 0.8 settles after
    // about 0.5904 s, giving 591 ms.
    return static_cast<int>(std::ceil(IslandSpring(response, dampingFraction).settleTime() * 1000));
}

int IslandSprings::logicalDuration(double response, double dampingFraction) {
    return static_cast<int>(std::ceil(IslandSpring(response, dampingFraction).logicalCompletion() * 1000));
}

QVariantList IslandSprings::curve(double response, double dampingFraction, bool reduced) {
    if (reduced)
        // The standard ease-out: a cubic Bézier through (0, 0) and (0.58, 1).
        return {0.0, 0.0, 0.58, 1.0, 1.0, 1.0};
    return IslandSpring(response, dampingFraction).bezierCurve();
}

QEasingCurve IslandSprings::easing(double response, double dampingFraction, bool reduced) {
    if (reduced) return QEasingCurve(QEasingCurve::OutCubic);
    for (std::size_t i = 0; i < slotCount; ++i) {
        // Slots fill from the front and are not emptied, so curves already handed out keep their
        // spring.
        if (!springSlots[i]) springSlots[i].emplace(response, dampingFraction);
        // The arguments pass through IslandSpring because it raises tiny values: a response of 0
        // is stored as 0.001 and would never match raw.
        if (springSlots[i]->response() == IslandSpring(response, dampingFraction).response() &&
            springSlots[i]->dampingFraction() == IslandSpring(response, dampingFraction).dampingFraction()) {
            QEasingCurve curve;
            curve.setCustomType(easings[i]);
            return curve;
        }
    }
    return QEasingCurve(QEasingCurve::OutCubic);
}

} // namespace kestrane::ui
