#pragma once

#include <QQuickPaintedItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// A shape filled with the island's gradient of `colors` (up to three at even steps, white without any;
// `closed` ends on the first again), painted on the processor: one of the app's symbols (`symbolName`), or
// else the stroke of `path` (SVG path data in the item's coordinates) `lineWidth` wide with round caps.
// The gradient runs from the top leading to the bottom trailing corner, leading to trailing edge
// (`horizontal`), or clockwise round the centre from the top (`conical`). Qt Quick's software renderer
// runs no shader effects, so there the island paints its gradients with this.
class IslandGradientPainting : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString symbolName MEMBER symbol_ NOTIFY shapeChanged)
    Q_PROPERTY(QString path MEMBER path_ NOTIFY shapeChanged)
    Q_PROPERTY(double lineWidth MEMBER lineWidth_ NOTIFY shapeChanged)
    Q_PROPERTY(QVariantList colors MEMBER colors_ NOTIFY shapeChanged)
    Q_PROPERTY(bool closed MEMBER closed_ NOTIFY shapeChanged)
    Q_PROPERTY(bool horizontal MEMBER horizontal_ NOTIFY shapeChanged)
    Q_PROPERTY(bool conical MEMBER conical_ NOTIFY shapeChanged)

public:
    explicit IslandGradientPainting(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

signals:
    void shapeChanged();

private:
    QString symbol_;
    QString path_;
    double lineWidth_ = 1;
    QVariantList colors_;
    bool closed_ = false;
    bool horizontal_ = false;
    bool conical_ = false;
};

} // namespace kestrane::ui
