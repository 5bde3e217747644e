#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// An image's shape filled with one colour, or with a colour fading into `endColor` from top to bottom:
// what a colour overlay of the image shows, painted by the item itself. Qt's software renderer runs no
// shader effects, so there the kit's one-colour symbols are drawn by this instead; it reads the image
// at the size it is shown (an SVG is drawn sharp at any size) and paints again only when the source,
// the colours or the size change.
//     TintedImage { source: "qrc:/kestrane/symbols/gear.svg"; color: "white"; width: 16; height: 16 }
class TintedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Invalid (the default): the whole shape in `color`.
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY endColorChanged)

public:
    explicit TintedImage(QQuickItem* parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl& source);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QColor endColor() const { return endColor_; }
    void setEndColor(const QColor& color);

    void paint(QPainter* painter) override;

    // The shape of the image at `path` (a file or a ":/" resource) at `size` device pixels, filled as
    // described above; null where the image cannot be read.
    static QImage tinted(const QString& path, const QSize& size, const QColor& color, const QColor& endColor);

signals:
    void sourceChanged();
    void colorChanged();
    void endColorChanged();

private:
    // Sets `field` and paints again where `value` differs.
    template <class Value> void change(Value& field, const Value& value, void (TintedImage::*changed)());

    QUrl source_;
    QColor color_{Qt::white};
    QColor endColor_;
    QImage painted_; // the last image made, kept while nothing it depends on changes
};

} // namespace kestrane::ui
