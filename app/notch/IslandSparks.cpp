/*
 * Paints the burst at the age its own clock gives and keeps the window producing frames until it
 * is over. The loop has two halves: paint() asks the window for another frame, and that frame's
 * afterAnimating marks the item dirty so that paint() runs again. The clock starts in the
 * constructor, so time spent before the first paint is taken from the burst.
 */
#include "app/notch/IslandSparks.h"

#include "app/notch/IslandSparkField.h"

#include <QPainter>
#include <QQuickWindow>

namespace kestrane::ui {

IslandSparks::IslandSparks(QQuickItem* parent) : QQuickPaintedItem(parent) {
    clock_.start();
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void IslandSparks::setOrigin(QPointF origin) {
    if (origin == origin_) return;
    origin_ = origin;
    emit originChanged();
    update();
}

void IslandSparks::setColors(const QList<QColor>& colors) {
    if (colors == colors_) return;
    colors_ = colors;
    emit colorsChanged();
    update();
}

void IslandSparks::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickPaintedItem::itemChange(change, data);
    if (change != ItemSceneChange) return;
    // The item may move between windows; without this the old window would go on triggering
    // updates.
    disconnect(frames_);
    // Each frame asks for the next while the burst lasts; afterwards the item stays still.
    if (data.window)
        frames_ = connect(data.window, &QQuickWindow::afterAnimating, this, [this] {
            // The extra 0.05 s leaves room for a paint after the sparks have ended, which clears
            // the last ones drawn.
            if (elapsed() < IslandSparkField::lifetime + 0.05) update();
        });
}

void IslandSparks::paint(QPainter* painter) {
    const auto sparks = IslandSparkField::at(elapsed(), origin_, colors_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (const auto& spark : sparks) {
        painter->setOpacity(spark.opacity);
        QColor glow = spark.color;
        // This multiplies with the painter's opacity, so the glow fades along with the core.
        glow.setAlphaF(0.3f * glow.alphaF());
        painter->setBrush(glow);
        painter->drawEllipse(spark.center, spark.radius, spark.radius);
        painter->setBrush(spark.color);
        painter->drawEllipse(spark.center, spark.radius / 2, spark.radius / 2);
    }
    // An empty result ends the loop here, so the finished burst requests no more frames.
    if (!sparks.empty() && window()) window()->update();
}

} // namespace kestrane::ui
