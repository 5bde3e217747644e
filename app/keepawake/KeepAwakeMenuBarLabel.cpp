/*
 * Builds the menu bar label from the controller's state: content() picks symbol, time and spoken
 * text, and icon() turns that into a picture. With a time, icon() hands over to image(), which
 * paints the cup and the text side by side; without one it paints the symbol alone. Both draw the
 * symbol from an SVG resource in the given colour.
 */
#include "app/keepawake/KeepAwakeMenuBarLabel.h"

#include "app/core/settings/KeepAwakeSettings.h"
#include "app/keepawake/KeepAwakeController.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace kestrane::ui {

namespace {

QString symbolFile(const QString& name) {
    return QStringLiteral(":/kestrane/symbols/%1.svg").arg(name);
}

// The symbol's outline drawn in the colour (the files draw with currentColor).
void drawSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
    QFile file(symbolFile(name));
    // A symbol that cannot be opened leaves its area transparent, and the rest of the label is
    // still drawn.
    if (!file.open(QIODevice::ReadOnly)) return;
    QByteArray svg = file.readAll();
    // name() gives the colour as #rrggbb, so red goes in as #ff0000.
    svg.replace("currentColor", color.name().toLatin1());
    QSvgRenderer renderer(svg);
    renderer.render(&painter, box);
}

} // namespace

KeepAwakeMenuBarLabel::Content KeepAwakeMenuBarLabel::content(const KeepAwakeController& controller) {
    if (!controller.isActive()) return {QStringLiteral("gauge.with.dots.needle.33percent"), {}, {}};
    const QString cup = QStringLiteral("cup.and.heat.waves.fill");
    const auto remaining = controller.settings().showsRemaining() ? controller.remaining() : std::nullopt;
    // Reached when the setting hides the time or the session has no end.
    if (!remaining)
        return {cup, {}, QCoreApplication::translate("KeepAwakeMenuBarLabel", "Kestrane, Mac wach")};
    const QString time = QString::fromStdString(KeepAwake::label(*remaining));
    return {cup, time,
            QCoreApplication::translate("KeepAwakeMenuBarLabel", "Kestrane, Mac wach noch %1").arg(time)};
}

QImage KeepAwakeMenuBarLabel::image(const QString& time, qreal scale, const QColor& color) {
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 2.0;
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font);
    const qreal symbol = 16;
    const qreal spacing = 3;
    // A text 30.4 wide gives 16 + 3 + 30.4 = 49.4, rounded up to 50, which is 100 pixels at scale
    // 2.
    const qreal width = std::ceil(symbol + spacing + metrics.horizontalAdvance(time));
    const qreal height = std::ceil(std::max(symbol, metrics.height()));
    QImage image(QSize(static_cast<int>(width * scale), static_cast<int>(height * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    // An image that could not be allocated cannot be painted on, so callers get a single pixel
    // instead of a null image.
    if (image.isNull()) return QImage(QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawSymbol(painter, QStringLiteral("cup.and.heat.waves.fill"),
               QRectF(0, (height - symbol) / 2, symbol, symbol), color);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(symbol + spacing, 0, width - symbol - spacing, height),
                     Qt::AlignVCenter | Qt::AlignLeft, time);
    return image;
}

QIcon KeepAwakeMenuBarLabel::icon(const Content& content, const QColor& color) {
    if (!content.time.isEmpty()) return QIcon(QPixmap::fromImage(image(content.time, 2.0, color)));
    // 32 pixels at a ratio of 2 make the 16 by 16 units the symbol is drawn in.
    QImage plain(QSize(32, 32), QImage::Format_ARGB32_Premultiplied);
    plain.setDevicePixelRatio(2.0);
    plain.fill(Qt::transparent);
    QPainter painter(&plain);
    painter.setRenderHint(QPainter::Antialiasing);
    drawSymbol(painter, content.symbol, QRectF(0, 0, 16, 16), color);
    painter.end();
    return QIcon(QPixmap::fromImage(plain));
}

} // namespace kestrane::ui
