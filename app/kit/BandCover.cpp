#include "app/kit/BandCover.h"

#include <QQuickWindow>
#include <QSGClipNode>
#include <QSGDynamicTexture>
#include <QSGGeometry>
#include <QSGImageNode>
#include <QSGTextureProvider>
#include <QSGTransformNode>
#include <algorithm>
#include <cmath>

namespace kestrane::ui {

namespace {

// The strips under one root that refreshes the source's layer before each frame, as any user of a
// layer does: the layer draws its item again only when that changed.
class CoverNode : public QSGNode {
public:
    CoverNode() { setFlag(UsePreprocess); }
    void preprocess() override {
        auto* dynamic = qobject_cast<QSGDynamicTexture*>(texture.data());
        if (dynamic && dynamic->updateTexture()) refresh();
    }
    // Each image takes the texture's new picture.
    void refresh() {
        for (QSGImageNode* image : images) {
            image->setTexture(texture);
            image->markDirty(DirtyMaterial);
        }
    }
    QPointer<QSGTexture> texture;
    std::vector<QSGTransformNode*> turns;
    std::vector<QSGImageNode*> images;
};

// The largest and smallest distance of any point of the rows [top, bottom) from the centre line.
double nearest(double top, double bottom) {
    return top < 0 && bottom > 0 ? 0 : std::min(std::abs(top), std::abs(bottom));
}
double farthest(double top, double bottom) {
    return std::max(std::abs(top), std::abs(bottom));
}

} // namespace

BandCover::BandCover(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

void BandCover::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    if (now.size() == before.size()) return;
    stripsChanged_ = true;
    update();
}

void BandCover::setSource(QQuickItem* source) {
    if (source == source_) return;
    disconnect(turned_);
    source_ = source;
    if (source_) turned_ = connect(source_, &QQuickItem::rotationChanged, this, &QQuickItem::update);
    stripsChanged_ = true;
    update();
    emit sourceChanged();
}

void BandCover::setInnerRadius(double radius) {
    if (changeRadius(innerRadius_, radius)) emit innerRadiusChanged();
}

void BandCover::setOuterRadius(double radius) {
    if (changeRadius(outerRadius_, radius)) emit outerRadiusChanged();
}

bool BandCover::changeRadius(double& radius, double to) {
    if (radius == to) return false;
    radius = to;
    stripsChanged_ = true;
    update();
    return true;
}

std::vector<QRect> BandCover::strips(int width, int height, double innerRadius, double outerRadius,
                                     int rows) {
    std::vector<QRect> rects;
    if (width <= 0 || height <= 0 || !(outerRadius > 0) || rows <= 0) return rects;
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    // A pixel's square reaches √½ pixel past its centre in the worst direction; rounding outwards keeps
    // every pixel that holds any of the band.
    const double outer = outerRadius + 1;
    const double inner = std::max(0.0, innerRadius - 1);
    const int top = std::max(0, static_cast<int>(std::floor(cy - outer)));
    const int bottom = std::min(height, static_cast<int>(std::ceil(cy + outer)));
    for (int row = 0; row < rows; ++row) {
        const int y0 = top + (bottom - top) * row / rows;
        const int y1 = top + (bottom - top) * (row + 1) / rows;
        if (y1 <= y0) continue;
        const double near = nearest(y0 - cy, y1 - cy);
        const double far = farthest(y0 - cy, y1 - cy);
        if (near >= outer) continue;
        const double reach = std::sqrt(outer * outer - near * near);
        const int left = std::max(0, static_cast<int>(std::floor(cx - reach)));
        const int right = std::min(width, static_cast<int>(std::ceil(cx + reach)));
        if (far < inner) {
            // Every row of the strip crosses the clear middle: it is left out between the two sides.
            const double gap = std::sqrt(inner * inner - far * far);
            const int gapLeft = std::max(left, static_cast<int>(std::ceil(cx - gap)));
            const int gapRight = std::min(right, static_cast<int>(std::floor(cx + gap)));
            if (gapLeft < gapRight) {
                rects.emplace_back(QPoint(left, y0), QPoint(gapLeft - 1, y1 - 1));
                rects.emplace_back(QPoint(gapRight, y0), QPoint(right - 1, y1 - 1));
                continue;
            }
        }
        rects.emplace_back(QPoint(left, y0), QPoint(right - 1, y1 - 1));
    }
    return rects;
}

QSGNode* BandCover::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    QSGTextureProvider* provider =
        source_ && source_->isTextureProvider() ? source_->textureProvider() : nullptr;
    QSGTexture* texture = provider ? provider->texture() : nullptr;
    if (!texture || !window() || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    // The source's layer draws its item again when that changes; the strips show the new picture.
    if (provider != provider_) {
        disconnect(redrawn_);
        provider_ = provider;
        redrawn_ = connect(provider, &QSGTextureProvider::textureChanged, this, &QQuickItem::update,
                           Qt::QueuedConnection);
    }
    auto* root = static_cast<CoverNode*>(old);
    if (root && (stripsChanged_ || root->texture != texture)) {
        delete root;
        root = nullptr;
    }
    if (!root) {
        root = new CoverNode;
        root->texture = texture;
        const QRectF whole(0, 0, width(), height());
        for (const QRect& rect :
             strips(static_cast<int>(std::round(width())), static_cast<int>(std::round(height())),
                    innerRadius_, outerRadius_, 8)) {
            auto* clip = new QSGClipNode;
            clip->setIsRectangular(true);
            clip->setClipRect(rect);
            auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), 4);
            QSGGeometry::updateRectGeometry(geometry, rect);
            clip->setGeometry(geometry);
            clip->setFlag(QSGNode::OwnsGeometry);
            auto* turn = new QSGTransformNode;
            QSGImageNode* image = window()->createImageNode();
            image->setTexture(texture);
            image->setOwnsTexture(false);
            image->setFiltering(QSGTexture::Linear);
            image->setRect(whole);
            image->setSourceRect(QRectF(QPointF(0, 0), texture->textureSize()));
            turn->appendChildNode(image);
            clip->appendChildNode(turn);
            root->appendChildNode(clip);
            root->turns.push_back(turn);
            root->images.push_back(image);
        }
        stripsChanged_ = false;
    }
    // Turned about the centre, as an item turns about its default origin.
    QTransform turning;
    turning.translate(width() / 2, height() / 2);
    turning.rotate(source_->rotation());
    turning.translate(-width() / 2, -height() / 2);
    for (QSGTransformNode* turn : root->turns)
        turn->setMatrix(QMatrix4x4(turning));
    root->refresh();
    return root;
}

} // namespace kestrane::ui
