/*
 * Paints light pools over a base colour as one grid of vertex-coloured triangles. The setters and
 * a change of size only store state and call update(); the scene graph later calls
 * updatePaintNode, on its render thread while the GUI thread waits, so the members need no lock.
 * There cellSize picks the spacing, gridLines places the lines on each axis, and colorAt mixes the
 * colour at each crossing. The three are static and work from their arguments alone.
 */
#include "app/kit/AuroraField.h"

#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>
#include <algorithm>
#include <cmath>

namespace kestrane::ui {

AuroraField::AuroraField(QQuickItem* parent) : QQuickItem(parent) {
    // Without this flag the scene graph does not call updatePaintNode.
    setFlag(ItemHasContents, true);
}

void AuroraField::setBase(const QColor& base) {
    if (base == base_) return;
    base_ = base;
    emit baseChanged();
    update();
}

// The list is kept as given, so lights() returns even the entries that the parsed copy leaves out.
// A missing radius reads as 0 and drops its light.
void AuroraField::setLights(const QVariantList& lights) {
    std::vector<Light> parsed;
    parsed.reserve(static_cast<std::size_t>(lights.size()));
    for (const QVariant& entry : lights) {
        const QVariantMap light = entry.toMap();
        Light one{light.value(QStringLiteral("x")).toDouble(), light.value(QStringLiteral("y")).toDouble(),
                  light.value(QStringLiteral("radius")).toDouble(),
                  light.value(QStringLiteral("color")).value<QColor>()};
        // A light without a size or a finite place adds nothing.
        if (one.radius > 0 && std::isfinite(one.radius) && std::isfinite(one.x) && std::isfinite(one.y))
            parsed.push_back(one);
    }
    lightList_ = lights;
    lights_ = std::move(parsed);
    emit lightsChanged();
    update();
}

// Works on premultiplied channels, so laying one light over the rest is a single weighted sum. For
// example, a white light of alpha 0.6 and radius 240, seen 120 away over opaque black, has reach
// 0.5 and a = 0.3: each channel becomes 0.3 and alpha stays 0.3 + 1 × 0.7 = 1.
QColor AuroraField::colorAt(double x, double y, const QColor& base, const std::vector<Light>& lights) {
    const QColor start = base.toRgb();
    double alpha = start.alphaF();
    double red = start.redF() * alpha;
    double green = start.greenF() * alpha;
    double blue = start.blueF() * alpha;
    for (const Light& light : lights) {
        const double reach = 1 - std::hypot(x - light.x, y - light.y) / light.radius;
        if (reach <= 0) continue;
        const QColor colour = light.color.toRgb();
        const double a = colour.alphaF() * reach;
        red = colour.redF() * a + red * (1 - a);
        green = colour.greenF() * a + green * (1 - a);
        blue = colour.blueF() * a + blue * (1 - a);
        alpha = a + alpha * (1 - a);
    }
    // Stays premultiplied, as the vertex colour material expects.
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(alpha));
}

// Widens the squares by a quarter until the corners fit. A 10000 × 10000 item would need 314 × 314
// = 98596 corners at 32, so it gets 40, with 251 × 251 = 63001.
double AuroraField::cellSize(double width, double height, int extraLines) {
    constexpr double finest = 32;
    constexpr double mostCorners = 65'000;
    // The negated comparisons turn NaN away as well, which `<= 0` would let through.
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return finest;
    double cell = finest;
    while ((std::ceil(width / cell) + 1 + extraLines) * (std::ceil(height / cell) + 1 + extraLines) >
           mostCorners)
        cell *= 1.25;
    return cell;
}

// With length 100, cell 32 and a centre at 50 the lines are 0, 32, 50, 64, 96 and 100. Both ends
// are kept whatever the length, so there is at least one square.
std::vector<double> AuroraField::gridLines(double length, double cell, const std::vector<double>& centres) {
    std::vector<double> inner;
    for (double at = cell; at < length; at += cell)
        inner.push_back(at);
    // A centre outside the item needs no line, though its light may still reach in through
    // colorAt.
    for (const double centre : centres)
        if (centre > 0 && centre < length) inner.push_back(centre);
    // The spacing test below looks only at the last line kept, so the lines must come in ascending
    // order.
    std::sort(inner.begin(), inner.end());
    // Lines closer than a pixel add corners and nothing else.
    std::vector<double> lines{0};
    for (const double at : inner)
        if (at - lines.back() >= 1 && length - at >= 1) lines.push_back(at);
    lines.push_back(length);
    return lines;
}

void AuroraField::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Lights are in item coordinates, so a move alone changes no corner.
    if (newGeometry.size() != oldGeometry.size()) update();
}

QSGNode* AuroraField::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const double w = width();
    const double h = height();
    if (!(w > 0) || !(h > 0)) {
        // The item owns up its node here: returning null without deleting the old one would leak
        // it.
        delete old;
        return nullptr;
    }
    auto* node = static_cast<QSGGeometryNode*>(old);
    if (node == nullptr) {
        node = new QSGGeometryNode;
        // Starts with no vertices, so the size check below allocates on the first pass. The
        // default index type is 16-bit, which indexDataAsUShort relies on.
        node->setGeometry(new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0));
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new QSGVertexColorMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    }
    // On an opaque base every corner is opaque, and the grid is drawn without blending.
    node->material()->setFlag(QSGMaterial::Blending, base_.alpha() < 255);

    // A light's fade has its peak at the centre, which a square's blend would cut off: lines through
    // each centre keep the peak where it is.
    std::vector<double> centresX;
    std::vector<double> centresY;
    for (const Light& light : lights_) {
        centresX.push_back(light.x);
        centresY.push_back(light.y);
    }
    // Each light adds at most one line each way, hence the number of lights as extra lines.
    const double cell = cellSize(w, h, static_cast<int>(lights_.size()));
    const std::vector<double> xs = gridLines(w, cell, centresX);
    const std::vector<double> ys = gridLines(h, cell, centresY);
    const int columns = static_cast<int>(xs.size()) - 1;
    const int rows = static_cast<int>(ys.size()) - 1;
    QSGGeometry* geometry = node->geometry();
    geometry->setDrawingMode(QSGGeometry::DrawTriangles);
    const int corners = (columns + 1) * (rows + 1);
    const bool grown = geometry->vertexCount() != corners || geometry->indexCount() != 6 * columns * rows;
    if (grown) geometry->allocate(corners, 6 * columns * rows);
    auto* points = geometry->vertexDataAsColoredPoint2D();
    // Rounds to the nearest 8-bit step: 0.5 gives 127.5 and so 128.
    const auto channel = [](double value) {
        return static_cast<unsigned char>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
    };
    for (int row = 0; row <= rows; ++row)
        for (int column = 0; column <= columns; ++column) {
            const QColor colour = colorAt(xs[column], ys[row], base_, lights_);
            points[row * (columns + 1) + column].set(
                static_cast<float>(xs[column]), static_cast<float>(ys[row]), channel(colour.redF()),
                channel(colour.greenF()), channel(colour.blueF()), channel(colour.alphaF()));
        }
    // The squares' corners stay the same while their number does; only their places and colours change.
    quint16* indices = geometry->indexDataAsUShort();
    for (int row = 0; grown && row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            // The same row-by-row numbering as the points above; the cast fits because cellSize
            // limits the corners.
            const auto corner = [&](int r, int c) { return static_cast<quint16>(r * (columns + 1) + c); };
            quint16* square = indices + 6 * (row * columns + column);
            // Two triangles share the diagonal from top right to bottom left. With 3 columns the
            // first square is 0, 1, 4 and 1, 5, 4.
            square[0] = corner(row, column);
            square[1] = corner(row, column + 1);
            square[2] = corner(row + 1, column);
            square[3] = corner(row, column + 1);
            square[4] = corner(row + 1, column + 1);
            square[5] = corner(row + 1, column);
        }
    // Writes through the vertex pointer go unnoticed by the scene graph until the node is marked;
    // the material is marked for the blending flag.
    node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    return node;
}

} // namespace kestrane::ui
