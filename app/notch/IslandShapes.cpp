#include "app/notch/IslandShapes.h"

#include "app/notch/IslandPath.h"

#include <QColor>
#include <algorithm>
#include <numbers>

namespace kestrane::ui {

QString IslandShapes::outline(double width, double height, double flare, double corner) {
    return IslandOutline::shape(QRectF(0, 0, width, height), flare, corner).svg();
}

QString IslandShapes::edge(double x, double y, double width, double height, double corner, double outset,
                           double from, double to) {
    return IslandOutline::edge(QRectF(x, y, width, height), corner, outset).trimmed(from, to).svg();
}

QString IslandShapes::sparkline(const QVariantList& values, int capacity, double width, double height,
                                bool closed, double to) {
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(values.size()));
    for (const QVariant& value : values)
        samples.push_back(value.toDouble());
    const IslandPath path = IslandOutline::sparkline(samples, capacity, QRectF(0, 0, width, height), closed);
    return to >= 1 ? path.svg() : path.trimmed(0, to).svg();
}

QString IslandShapes::ring(double cx, double cy, double radius, double share) {
    // Two halves: an arc that ends where it starts draws nothing.
    const double half = std::numbers::pi * std::clamp(share, 0.0, 1.0);
    const QPointF center(cx, cy);
    IslandPath path;
    path.moveTo({cx, cy - radius});
    path.arc(center, radius, -std::numbers::pi / 2, half);
    path.arc(center, radius, -std::numbers::pi / 2 + half, half);
    return path.svg();
}

QVariantList IslandShapes::gradientColors(const QVariantList& colors, bool closed) {
    QVariantList list = colors.mid(0, 3);
    if (list.isEmpty()) list.push_back(QColor(Qt::white));
    if (closed || list.size() == 1) list.push_back(list.front());
    return list;
}

} // namespace kestrane::ui
