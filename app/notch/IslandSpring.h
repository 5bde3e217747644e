#pragma once

#include <QEasingCurve>
#include <QVariantList>

namespace kestrane::ui {

// A damped spring, described the way the island's design gives it: the period it would swing with
// undamped (`response`, seconds) and the share of critical damping (`dampingFraction`; 1 is critically
// damped, below 1 overshoots). It moves a unit distance from rest at 0 to its target 1.
//
// Its motion never ends exactly, so two moments are defined: the spring is logically complete once its
// distance from the target can no longer exceed 1 % of the way (what waits on "the animation is done"
// waits for this), and settled once it can no longer exceed 0.1 % (where an animation of it stops: less
// than half a point on the island's largest change).
class IslandSpring {
public:
    static constexpr double logicalShare = 0.01;
    static constexpr double settledShare = 0.001;

    IslandSpring(double response, double dampingFraction);

    double response() const { return response_; }
    double dampingFraction() const { return damping_; }

    // Progress towards the target `t` seconds after the start (0 before it).
    double value(double t) const;
    // Its speed, in progress per second.
    double velocity(double t) const;
    // The first moment from which the distance to the target stays within `share` of the way.
    double completionTime(double share) const;
    double logicalCompletion() const { return completionTime(logicalShare); }
    double settleTime() const { return completionTime(settledShare); }

    // The motion up to settleTime() as an easing curve over that time (cubic segments through the exact
    // values and speeds, ending at the target), and those segments as QML's `easing.bezierCurve` list.
    QEasingCurve easingCurve() const;
    QVariantList bezierCurve() const;

private:
    // The largest distance from the target the spring can still have from `t` on.
    double envelope(double t) const;

    double response_;
    double damping_;
    double omega_;
};

} // namespace kestrane::ui
