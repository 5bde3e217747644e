#include "app/notch/IslandGradientPainting.h"

#include "app/notch/IslandShapes.h"

#include <QColor>
#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>

namespace kestrane::ui {

namespace {

// The stops of the island's gradients: their colours at even steps from 0 to 1.
QGradientStops stopsOf(const QVariantList& colors, bool closed) {
    const QVariantList list = IslandShapes::gradientColors(colors, closed);
    QGradientStops stops;
    for (qsizetype index = 0; index < list.size(); ++index)
        stops.push_back(
            {static_cast<double>(index) / static_cast<double>(list.size() - 1), list[index].value<QColor>()});
    return stops;
}

} // namespace

IslandGradientPainting::IslandGradientPainting(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &IslandGradientPainting::shapeChanged, this, [this] { update(); });
}

void IslandGradientPainting::paint(QPainter* painter) {
    const QRectF area(0, 0, width(), height());
    if (area.isEmpty()) return;
    // The shape in any opaque colour first; the gradient then takes its place where the shape lies.
    QSvgRenderer shape;
    if (!symbol_.isEmpty()) {
        shape.load(u":/kestrane/symbols/"_qs + symbol_ + u".svg"_qs);
    } else if (!path_.isEmpty()) {
        const QString document =
            u"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\">"
            u"<path d=\"%3\" fill=\"none\" stroke=\"#000\" stroke-width=\"%4\" stroke-linecap=\"round\""
            u" stroke-linejoin=\"miter\" stroke-miterlimit=\"10\"/></svg>"_qs.arg(
                QString::number(width()), QString::number(height()), path_.toHtmlEscaped(),
                QString::number(lineWidth_));
        shape.load(document.toUtf8());
    }
    if (!shape.isValid()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    shape.render(painter, area);

    QGradientStops stops = stopsOf(colors_, closed_);
    QBrush brush;
    if (conical_) {
        // Qt's conical gradient turns counter-clockwise on the screen: the stops run backwards from
        // the top so the colours follow the clock.
        for (auto& stop : stops)
            stop.first = 1 - stop.first;
        std::reverse(stops.begin(), stops.end());
        QConicalGradient gradient(area.center(), 90);
        gradient.setStops(stops);
        brush = QBrush(gradient);
    } else {
        QLinearGradient gradient(area.topLeft(), horizontal_ ? area.topRight() : area.bottomRight());
        gradient.setStops(stops);
        brush = QBrush(gradient);
    }
    painter->setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter->fillRect(area, brush);
}

} // namespace kestrane::ui
