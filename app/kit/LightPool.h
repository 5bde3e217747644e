#pragma once

#include <QColor>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// A round pool of light in the item's square: `color` at the centre, fading evenly to nothing at the rim.
// It is a fan of triangles whose corner colours the rasteriser blends, so filling it looks up no gradient:
// on a rasteriser that runs on the CPU that is the cheapest fill there is. Needs a renderer that draws
// geometry of its own (not Qt's software renderer).
//     LightPool { width: 400; height: 400; color: Qt.rgba(0.5, 0.3, 1, 0.6) }
class LightPool : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit LightPool(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);

    // Corners of the fan's rim for a pool of `radius` pixels: enough that the rim's chords stay within a
    // quarter of a pixel of the circle.
    static int rimCorners(double radius);

signals:
    void colorChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QColor color_ = Qt::transparent;
};

} // namespace kestrane::ui
