#include "app/notch/IslandSpring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane::ui {

namespace {

// Segments of the easing curve: Qt's Bézier spline easing keeps ten and writes past them when given
// more. They lie closer together early, where the motion is fast; the error against the exact
// motion stays below a point.
constexpr int curveSegments = 10;
constexpr double segmentSpread = 1.7;

} // namespace

IslandSpring::IslandSpring(double response, double dampingFraction)
    // A spring without response or damping would never move or never stop; the smallest sensible
    // values stand in for them.
    : response_(std::max(response, 1e-3)), damping_(std::max(dampingFraction, 1e-3)),
      omega_(2 * std::numbers::pi / response_) {}

double IslandSpring::value(double t) const {
    if (t <= 0) return 0;
    const double z = damping_;
    const double w = omega_;
    if (z < 1) {
        const double wd = w * std::sqrt(1 - z * z);
        return 1 - std::exp(-z * w * t) * (std::cos(wd * t) + z * w / wd * std::sin(wd * t));
    }
    if (z == 1) return 1 - (1 + w * t) * std::exp(-w * t);
    const double root = w * std::sqrt(z * z - 1);
    const double r1 = -z * w + root;
    const double r2 = -z * w - root;
    return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

double IslandSpring::velocity(double t) const {
    if (t <= 0) return 0;
    const double z = damping_;
    const double w = omega_;
    if (z < 1) {
        const double wd = w * std::sqrt(1 - z * z);
        return std::exp(-z * w * t) * (w * w / wd) * std::sin(wd * t);
    }
    if (z == 1) return w * w * t * std::exp(-w * t);
    const double root = w * std::sqrt(z * z - 1);
    const double r1 = -z * w + root;
    const double r2 = -z * w - root;
    return -(r1 * r2 * (std::exp(r1 * t) - std::exp(r2 * t))) / (r2 - r1);
}

double IslandSpring::envelope(double t) const {
    if (damping_ < 1) return std::exp(-damping_ * omega_ * t) / std::sqrt(1 - damping_ * damping_);
    // Without overshoot the distance only shrinks.
    return 1 - value(t);
}

double IslandSpring::completionTime(double share) const {
    if (share >= 1) return 0;
    if (damping_ < 1) {
        const double amplitude = 1 / std::sqrt(1 - damping_ * damping_);
        return std::max(0.0, std::log(amplitude / share) / (damping_ * omega_));
    }
    double low = 0;
    double high = response_;
    while (envelope(high) > share)
        high *= 2;
    for (int i = 0; i < 60; ++i) {
        const double mid = (low + high) / 2;
        (envelope(mid) > share ? low : high) = mid;
    }
    return high;
}

QVariantList IslandSpring::bezierCurve() const {
    const double total = settleTime();
    QVariantList points;
    if (total <= 0) {
        points << 1.0 / 3 << 1.0 / 3 << 2.0 / 3 << 2.0 / 3 << 1.0 << 1.0;
        return points;
    }
    double x0 = 0;
    double y0 = 0;
    double v0 = 0;
    for (int i = 1; i <= curveSegments; ++i) {
        const double x1 = i == curveSegments ? 1.0 : std::pow(double(i) / curveSegments, segmentSpread);
        const double dx = x1 - x0;
        const double y1 = i == curveSegments ? 1.0 : value(x1 * total);
        // Speeds in progress per unit of the curve's own time.
        const double v1 = velocity(x1 * total) * total;
        points << x0 + dx / 3 << y0 + v0 * dx / 3 << x1 - dx / 3 << y1 - v1 * dx / 3 << x1 << y1;
        x0 = x1;
        y0 = y1;
        v0 = v1;
    }
    return points;
}

QEasingCurve IslandSpring::easingCurve() const {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    const QVariantList points = bezierCurve();
    for (qsizetype i = 0; i + 5 < points.size(); i += 6)
        curve.addCubicBezierSegment(QPointF(points[i].toDouble(), points[i + 1].toDouble()),
                                    QPointF(points[i + 2].toDouble(), points[i + 3].toDouble()),
                                    QPointF(points[i + 4].toDouble(), points[i + 5].toDouble()));
    return curve;
}

} // namespace kestrane::ui
