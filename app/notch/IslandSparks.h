#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// One burst of sparks (IslandSparkField), drawn from the moment the item is made and then nothing.
// It redraws on every frame of its window while the burst lasts and never takes pointer input.
//     IslandSparks { anchors.fill: parent; origin: Qt.point(39, 60); colors: IslandPalette.sparks }
class IslandSparks : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QPointF origin READ origin WRITE setOrigin NOTIFY originChanged)
    Q_PROPERTY(QList<QColor> colors READ colors WRITE setColors NOTIFY colorsChanged)
    // Seconds since the burst began.
    Q_PROPERTY(double elapsed READ elapsed)

public:
    explicit IslandSparks(QQuickItem* parent = nullptr);

    QPointF origin() const { return origin_; }
    void setOrigin(QPointF origin);
    QList<QColor> colors() const { return colors_; }
    void setColors(const QList<QColor>& colors);
    double elapsed() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e9; }

    void paint(QPainter* painter) override;

signals:
    void originChanged();
    void colorsChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    QPointF origin_;
    QList<QColor> colors_;
    QElapsedTimer clock_;
    QMetaObject::Connection frames_;
};

} // namespace kestrane::ui
