#include "widgets/views/SymbolImages.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace kestrane::widgets {

SymbolImages::SymbolImages() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage SymbolImages::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    // Only a symbol of the built-in set: a name of lower-case words and dots, then the colour.
    static const QRegularExpression form(
        QStringLiteral("^([a-z0-9]+(?:\\.[a-z0-9]+)*)/([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"));
    const auto match = form.match(id);
    if (!match.hasMatch()) return {};
    const QString file = QStringLiteral(":/kestrane/symbols/") + match.captured(1) + QStringLiteral(".svg");
    if (!QFile::exists(file)) return {};
    QSvgRenderer renderer(file);
    if (!renderer.isValid()) return {};
    const QSize drawn =
        requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : renderer.defaultSize();
    QImage image(drawn, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // Every drawn pixel takes the colour, keeping its coverage.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), QColor(QLatin1Char('#') + match.captured(2)));
    painter.end();
    if (size != nullptr) *size = drawn;
    return image;
}

} // namespace kestrane::widgets
