#pragma once

#include <QColor>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace kestrane::ui {

// The aurora's backdrop where the scene graph draws geometry of its own: the window colour with round
// pools of light on it, each fading evenly from its colour at the centre to nothing at its rim, laid
// over one another back to front. It is one grid of small squares whose corners carry the light mixed
// there, which the rasteriser blends across each square: every pixel is filled once, with no gradient
// to look up and, on an opaque base, nothing below to blend with. On a rasteriser that runs on the CPU
// and redraws the whole window for every step of the drift, that is the cheapest the backdrop can be.
// Needs a renderer that draws geometry of its own (not Qt's software renderer).
//     AuroraField { base: "#08080f"; lights: [{ x: 300, y: 120, radius: 240, color: Qt.rgba(0.5, 0.3, 1, 0.6)
//     }] }
class AuroraField : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor base READ base WRITE setBase NOTIFY baseChanged)
    // Back to front, each { x, y, radius, color } in the item's coordinates; the colour's alpha is the
    // light's strength at its centre.
    Q_PROPERTY(QVariantList lights READ lights WRITE setLights NOTIFY lightsChanged)

public:
    struct Light {
        double x = 0;
        double y = 0;
        double radius = 0;
        QColor color;
    };

    explicit AuroraField(QQuickItem* parent = nullptr);

    QColor base() const { return base_; }
    void setBase(const QColor& base);
    QVariantList lights() const { return lightList_; }
    void setLights(const QVariantList& lights);

    // The colour at a point, premultiplied: the base with each light laid over it in turn.
    static QColor colorAt(double x, double y, const QColor& base, const std::vector<Light>& lights);
    // The side of the grid's squares for an item of this size: the fade is even, so a square's blend
    // stays within a few steps of 8-bit colour of it except at a light's peak, which lines through
    // its centre keep; larger only where the grid and `extraLines` more lines each way would need
    // more corners than a 16-bit index can number.
    static double cellSize(double width, double height, int extraLines = 0);
    // Where the grid's lines cross an axis of `length`: every `cell`, the end, and through each of
    // `centres`, none within a pixel of another.
    static std::vector<double> gridLines(double length, double cell, const std::vector<double>& centres);

signals:
    void baseChanged();
    void lightsChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QColor base_ = Qt::black;
    QVariantList lightList_;
    std::vector<Light> lights_;
};

} // namespace kestrane::ui
