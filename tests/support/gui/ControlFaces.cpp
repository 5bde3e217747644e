#include "tests/support/gui/ControlFaces.h"

#include <QQuickItem>
#include <algorithm>
#include <vector>

namespace kestrane::testing {

namespace {

bool lightNeutral(QRgb pixel) {
    const int r = qRed(pixel);
    const int g = qGreen(pixel);
    const int b = qBlue(pixel);
    return std::min({r, g, b}) >= ControlFaces::lightest &&
           std::max({r, g, b}) - std::min({r, g, b}) <= ControlFaces::neutral;
}

// The type a QML object was declared as: its class name up to the suffix the engine adds for a
// type written in QML ("Switch_QMLTYPE_12" is the style's own switch).
QString declaredType(const QObject& object) {
    QString name = QString::fromLatin1(object.metaObject()->className());
    for (const QLatin1StringView suffix : {QLatin1StringView("_QMLTYPE_"), QLatin1StringView("_QML_")})
        if (const qsizetype at = name.indexOf(suffix); at >= 0) name.truncate(at);
    return name;
}

} // namespace

std::optional<QString> ControlFaces::findStock(QQuickItem* root) {
    if (root == nullptr || !root->isVisible()) return std::nullopt;
    static const QStringList stock = {QStringLiteral("Switch"),   QStringLiteral("QQuickSwitch"),
                                      QStringLiteral("SpinBox"),  QStringLiteral("QQuickSpinBox"),
                                      QStringLiteral("ComboBox"), QStringLiteral("QQuickComboBox")};
    const QString type = declaredType(*root);
    if (stock.contains(type)) return type + QLatin1Char(' ') + root->objectName();
    for (QQuickItem* child : root->childItems())
        if (auto found = findStock(child)) return found;
    return std::nullopt;
}

std::optional<QRect> ControlFaces::find(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    // Per row, how many light neutral pixels end at each pixel; per column, for how many rows in
    // a row that run reached the face width.
    std::vector<int> tall(static_cast<size_t>(width), 0);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int across = 0;
        for (int x = 0; x < width; ++x) {
            across = lightNeutral(line[x]) ? across + 1 : 0;
            int& rows = tall[static_cast<size_t>(x)];
            rows = across >= faceWidth ? rows + 1 : 0;
            if (rows >= faceHeight)
                return QRect(x - faceWidth + 1, y - faceHeight + 1, faceWidth, faceHeight);
        }
    }
    return std::nullopt;
}

} // namespace kestrane::testing
