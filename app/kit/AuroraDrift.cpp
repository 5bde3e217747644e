#include "app/kit/AuroraDrift.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane::ui {

namespace {

double angular() {
    return 2 * std::numbers::pi / AuroraDrift::periodSeconds;
}

} // namespace

double AuroraDrift::ease(double t) {
    return (1 - std::cos(angular() * t)) / 2;
}

double AuroraDrift::reach(double width, double height) {
    // Scaled by 1.06 about the view's centre and shifted by (−0.04 width, 0.03 height): the left edge moves
    // 0.03 + 0.04 of the width, the bottom edge 0.03 + 0.03 of the height.
    if (!(width > 0) || !(height > 0)) return 0;
    return std::hypot(0.07 * width, 0.06 * height);
}

double AuroraDrift::untilMoved(double phase, double reach, double distance) {
    const double half = periodSeconds / 2;
    if (!std::isfinite(phase)) phase = 0;
    phase = std::fmod(phase, periodSeconds);
    if (phase < 0) phase += periodSeconds;
    // The lights' offset is reach × strength, so a move by `distance` is a change of the strength by
    // distance / reach; the time of a strength s is acos(1 − 2s) / ω in the rising half, mirrored in the
    // falling.
    const double change = reach > 0 && distance > 0 ? distance / reach : 1;
    const double strength = ease(phase);
    double next = 0;
    if (phase < half)
        next = std::acos(1 - 2 * std::min(1.0, strength + change)) / angular();
    else
        next = periodSeconds - std::acos(1 - 2 * std::max(0.0, strength - change)) / angular();
    return std::max(0.0, next - phase);
}

} // namespace kestrane::ui
