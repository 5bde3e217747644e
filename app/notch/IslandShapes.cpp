#include "app/notch/IslandShapes.h"

#include "app/notch/IslandPath.h"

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

} // namespace kestrane::ui
