/*
 * Draws an image's shape filled with one colour or a vertical gradient. The setters drop the
 * cached picture and request a repaint; paint then rebuilds it at the item's size in device pixels
 * and otherwise reuses it.
 */
#include "app/kit/TintedImage.h"

#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <cmath>

namespace kestrane::ui {

namespace {

// QImageReader takes paths, not URLs: qrc:/a.svg becomes :/a.svg. Other non-local URLs give an
// empty path, so nothing is drawn.
QString pathOf(const QUrl& url) {
    if (url.scheme() == QStringLiteral("qrc")) return QStringLiteral(":") + url.path();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

TintedImage::TintedImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

template <class Value>
void TintedImage::change(Value& field, const Value& value, void (TintedImage::*changed)()) {
    // An unchanged value keeps the cache and emits nothing.
    if (value == field) return;
    field = value;
    // paint compares only sizes, so without this a new colour or source at the same size would
    // still show the old picture.
    painted_ = {};
    update();
    emit(this->*changed)();
}

void TintedImage::setSource(const QUrl& source) {
    change(source_, source, &TintedImage::sourceChanged);
}

void TintedImage::setColor(const QColor& color) {
    change(color_, color, &TintedImage::colorChanged);
}

void TintedImage::setEndColor(const QColor& color) {
    change(endColor_, color, &TintedImage::endColorChanged);
}

QImage TintedImage::tinted(const QString& path, const QSize& size, const QColor& color,
                           const QColor& endColor) {
    if (path.isEmpty() || size.isEmpty()) return {};
    QImageReader reader(path);
    reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull()) return {};
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn keeps the image's alpha and replaces its colours, so transparent parts stay
    // transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    if (endColor.isValid()) {
        QLinearGradient fill(0, 0, 0, image.height());
        fill.setColorAt(0, color);
        fill.setColorAt(1, endColor);
        painter.fillRect(image.rect(), fill);
    } else {
        painter.fillRect(image.rect(), color);
    }
    return image;
}

void TintedImage::paint(QPainter* painter) {
    const qreal ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so a fraction of a pixel is still covered: 16.3 wide at ratio 1.5 is 24.45,
    // giving 25.
    const QSize size(static_cast<int>(std::ceil(width() * ratio)),
                     static_cast<int>(std::ceil(height() * ratio)));
    if (painted_.size() != size) painted_ = tinted(pathOf(source_), size, color_, endColor_);
    if (painted_.isNull()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), painted_);
}

} // namespace kestrane::ui
