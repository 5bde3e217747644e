#include "app/kit/AuroraDrift.h"

#include <QPointF>
#include <cmath>
#include <numbers>

namespace kestrane::ui {

namespace {

// Cubic segments per lead-in: enough that the spline stays within a ten-thousandth of the cosine.
constexpr int segments = 4;

double slope(double t) {
    const double angular = 2 * std::numbers::pi / AuroraDrift::periodSeconds;
    return angular * std::sin(angular * t) / 2;
}

} // namespace

double AuroraDrift::ease(double t) {
    return (1 - std::cos(2 * std::numbers::pi * t / periodSeconds)) / 2;
}

QVariantMap AuroraDrift::leadIn(double phase) {
    const double half = periodSeconds / 2;
    if (!std::isfinite(phase)) phase = 0;
    phase = std::fmod(phase, periodSeconds);
    if (phase < 0) phase += periodSeconds;
    const double end = phase < half ? half : periodSeconds;
    const double span = end - phase;
    const double from = ease(phase);
    const double to = ease(end);
    const double rise = to - from;

    // Progress v in [0, 1] maps to t = phase + v·span; the spline follows (ease(t) − from) / rise through its
    // values and slopes at the segment ends (a cubic Hermite segment in Bézier form).
    QVariantList curve;
    auto add = [&curve](QPointF point) {
        curve.append(point.x());
        curve.append(point.y());
    };
    if (std::abs(rise) < 1e-9) {
        add({1.0 / 3, 1.0 / 3});
        add({2.0 / 3, 2.0 / 3});
        add({1, 1});
    } else {
        auto value = [&](double v) { return v >= 1 ? 1.0 : (ease(phase + v * span) - from) / rise; };
        auto gradient = [&](double v) { return slope(phase + v * span) * span / rise; };
        const double h = 1.0 / segments;
        for (int i = 0; i < segments; ++i) {
            const double v0 = i * h;
            const double v1 = (i + 1) * h;
            add({v0 + h / 3, value(v0) + gradient(v0) * h / 3});
            add({v1 - h / 3, value(v1) - gradient(v1) * h / 3});
            add({v1, value(v1)});
        }
    }
    return {
        {QStringLiteral("duration"), static_cast<int>(std::lround(span * 1000))},
        {QStringLiteral("from"), from},
        {QStringLiteral("to"), to},
        {QStringLiteral("curve"), curve},
    };
}

} // namespace kestrane::ui
