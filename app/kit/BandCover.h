#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QSGTextureProvider>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace kestrane::ui {

// Draws the layer of `source` (an item of this one's size and place with layer.enabled, its texture
// taken upright: layer.textureMirroring: ShaderEffectSource.NoMirroring) turned as
// `source` is turned, but only over the band around the centre between `innerRadius` and
// `outerRadius`, where its texture holds light: through upright strips that together cover the band
// and leave out its clear middle and corners. A turned texture costs by the pixel it covers where the
// CPU draws every frame (Qt's software renderer), and most of a ring's square is clear. Each pixel
// drawn lies in one strip and is sampled from the whole texture, so it is the pixel the whole square
// would draw. `source` is left to provide its texture; this item draws in its place.
//     BandCover { source: ring; innerRadius: 140; outerRadius: 168; anchors.fill: ring }
class BandCover : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(double innerRadius READ innerRadius WRITE setInnerRadius NOTIFY innerRadiusChanged)
    Q_PROPERTY(double outerRadius READ outerRadius WRITE setOuterRadius NOTIFY outerRadiusChanged)

public:
    explicit BandCover(QQuickItem* parent = nullptr);

    QQuickItem* source() const { return source_; }
    void setSource(QQuickItem* source);
    double innerRadius() const { return innerRadius_; }
    void setInnerRadius(double radius);
    double outerRadius() const { return outerRadius_; }
    void setOuterRadius(double radius);

    // Whole-pixel rectangles, none overlapping, that cover every pixel of a `width` × `height` item
    // lying less than `outerRadius` from its centre and not less than `innerRadius` (the pixel's whole
    // square counted), in `rows` strips of equal height, each strip one rectangle, or two where the
    // clear middle parts it.
    static std::vector<QRect> strips(int width, int height, double innerRadius, double outerRadius, int rows);

signals:
    void sourceChanged();
    void innerRadiusChanged();
    void outerRadiusChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;

private:
    // Sets a radius; true when it changed, and the strips are then made anew.
    bool changeRadius(double& radius, double to);

    QPointer<QQuickItem> source_;
    QMetaObject::Connection turned_;
    QPointer<QSGTextureProvider> provider_;
    QMetaObject::Connection redrawn_;
    double innerRadius_ = 0;
    double outerRadius_ = 0;
    bool stripsChanged_ = true;
};

} // namespace kestrane::ui
