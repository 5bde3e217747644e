/*
 * Computes a burst as a pure function of time: the elapsed share of the lifetime sets one common
 * ease, drop, opacity and radius, and the spark's index then sets its direction, reach and colour.
 */
#include "app/notch/IslandSparkField.h"

#include <cmath>
#include <numbers>

namespace kestrane::ui {

std::vector<IslandSparkField::Spark> IslandSparkField::at(double seconds, QPointF origin,
                                                          const QList<QColor>& colors) {
    std::vector<Spark> sparks;
    const double p = seconds / lifetime;
    if (p < 0 || p >= 1) return sparks;
    // Halfway, at 0.45 s, p is 0.5: the sparks have covered 0.875 of their reach, dropped 4.5, and
    // have opacity 0.75 and radius 3.5.
    const double ease = 1 - std::pow(1 - p, 3);
    const double drop = 18 * p * p;
    const double alpha = 1 - p * p;
    const double radius = 5 * (1 - 0.6 * p);
    sparks.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Neighbours get unequal reaches so they don't form a ring: 34, 47, 60, 40.5 and 53.5 for
        // the first five, then the same again.
        const double distance = 34 + 6.5 * ((7 * i) % 5);
        const double angle = (i % 3) * 0.21 + i * 2 * std::numbers::pi / count;
        Spark spark;
        spark.center = {origin.x() + std::cos(angle) * distance * ease,
                        origin.y() + std::sin(angle) * distance * ease + drop};
        spark.radius = radius;
        spark.opacity = alpha;
        spark.color = colors.isEmpty() ? QColor(Qt::white) : colors[i % colors.size()];
        sparks.push_back(spark);
    }
    return sparks;
}

} // namespace kestrane::ui
