/*
 * Draws the pool as triangles around a centre vertex that carries the colour, with transparent
 * vertices on the rim. A new colour or size calls update(), after which the scene graph calls
 * updatePaintNode() to refill the geometry, reusing the node from the time before.
 */
#include "app/kit/LightPool.h"

#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane::ui {

LightPool::LightPool(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void LightPool::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    emit colorChanged();
    update();
}

int LightPool::rimCorners(double radius) {
    constexpr int fewest = 16;
    constexpr int most = 512;
    constexpr double tolerance = 0.25;
    // Written as a negation so that NaN also lands here; a tiny radius would put the acos argument
    // below -1.
    if (!(radius > tolerance) || !std::isfinite(radius)) return fewest;
    // A chord of a circle of radius r over an angle a lies r * (1 - cos(a / 2)) inside it at most.
    const double angle = 2 * std::acos(1 - tolerance / radius);
    return std::clamp(static_cast<int>(std::ceil(2 * std::numbers::pi / angle)), fewest, most);
}

void LightPool::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Points are relative to the item, so a mere move needs no new geometry.
    if (newGeometry.size() != oldGeometry.size()) update();
}

QSGNode* LightPool::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const double radius = std::min(width(), height()) / 2;
    if (!(radius > 0) || color_.alpha() == 0) {
        // The old node belongs to this method once passed in, so it is deleted before null is
        // returned.
        delete old;
        return nullptr;
    }
    auto* node = static_cast<QSGGeometryNode*>(old);
    const int corners = rimCorners(radius);
    if (node == nullptr) {
        node = new QSGGeometryNode;
        node->setGeometry(new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0));
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new QSGVertexColorMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    }
    QSGGeometry* geometry = node->geometry();
    // The centre and the rim's corners; each triangle joins the centre to two neighbours on the rim.
    geometry->setDrawingMode(QSGGeometry::DrawTriangles);
    // May replace the buffers, so the vertex and index pointers are fetched only afterwards. At
    // most 513 vertices keep the indices within 16 bits.
    geometry->allocate(corners + 1, 3 * corners);
    auto* points = geometry->vertexDataAsColoredPoint2D();
    // Vertex colours are premultiplied; the rim is transparent black.
    const QColor light = color_.toRgb();
    const auto channel = [&](double value) {
        // Full red at alpha 0.6 becomes 1 * 0.6 * 255 = 153.
        return static_cast<unsigned char>(std::lround(value * light.alphaF() * 255));
    };
    const float cx = static_cast<float>(width() / 2);
    const float cy = static_cast<float>(height() / 2);
    points[0].set(cx, cy, channel(light.redF()), channel(light.greenF()), channel(light.blueF()), channel(1));
    quint16* indices = geometry->indexDataAsUShort();
    for (int i = 0; i < corners; ++i) {
        const double angle = 2 * std::numbers::pi * i / corners;
        points[i + 1].set(static_cast<float>(cx + radius * std::cos(angle)),
                          static_cast<float>(cy + radius * std::sin(angle)), 0, 0, 0, 0);
        indices[3 * i] = 0;
        indices[3 * i + 1] = static_cast<quint16>(i + 1);
        // The modulo closes the circle: with 16 corners the last triangle is 0, 16, 1.
        indices[3 * i + 2] = static_cast<quint16>((i + 1) % corners + 1);
    }
    // Tells the renderer that the reused node's contents changed.
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}

} // namespace kestrane::ui
