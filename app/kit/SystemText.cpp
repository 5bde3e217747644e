#include "app/kit/SystemText.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace kestrane::ui {

qreal SystemText::systemTextWidth(const QStringList& strings) {
    QFont font = QGuiApplication::font();
    // Points of the design are the views' logical pixels.
    font.setPixelSize(standardSize);
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString& string : strings)
        widest = std::max(widest, metrics.horizontalAdvance(string));
    return widest;
}

qreal SystemText::points(qreal size) {
    // Text converts points to pixels at the primary screen's logical resolution, rounded.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : 96;
    return size * 72 / dpi;
}

} // namespace kestrane::ui
