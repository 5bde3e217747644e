#include "tests/support/gui/ControlFaces.h"

#include <QQuickItem>
#include <algorithm>
#include <cmath>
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

// A class's name up to the suffix the engine adds for a type written in QML ("Switch_QMLTYPE_12" is
// the style's own switch, "SwitchToggle_QMLTYPE_30_QML_41" the kit's with a property of its own).
QString declaredType(const QMetaObject& type) {
    QString name = QString::fromLatin1(type.className());
    if (const qsizetype at = name.indexOf(QLatin1StringView("_QML")); at >= 0) name.truncate(at);
    return name;
}

// Whether `object` is, or derives from, the toolkit's own switch, spin box or picker without one of
// the kit's controls between: a view's own `Switch {}` in a file of its own is the toolkit's too.
bool stockFace(const QObject& object) {
    static const QStringList kit = {QStringLiteral("SwitchToggle"), QStringLiteral("StepperField"),
                                    QStringLiteral("FittedComboBox")};
    static const QStringList stock = {QStringLiteral("Switch"),   QStringLiteral("QQuickSwitch"),
                                      QStringLiteral("SpinBox"),  QStringLiteral("QQuickSpinBox"),
                                      QStringLiteral("ComboBox"), QStringLiteral("QQuickComboBox")};
    for (const QMetaObject* type = object.metaObject(); type != nullptr; type = type->superClass()) {
        const QString name = declaredType(*type);
        if (kit.contains(name)) return false;
        if (stock.contains(name)) return true;
    }
    return false;
}

} // namespace

std::optional<QString> ControlFaces::findStock(QQuickItem* root) {
    if (root == nullptr || !root->isVisible()) return std::nullopt;
    if (stockFace(*root))
        return QString::fromLatin1(root->metaObject()->className()) + QLatin1Char(' ') + root->objectName();
    for (QQuickItem* child : root->childItems())
        if (auto found = findStock(child)) return found;
    return std::nullopt;
}

std::optional<QRect> ControlFaces::find(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    // The sizes are in points: on a screen of twice the pixels a headline's strokes are twice as
    // thick, and so is a face.
    const double ratio = std::max(1.0, source.devicePixelRatio());
    const int blockWidth = static_cast<int>(std::ceil(faceWidth * ratio));
    const int blockHeight = static_cast<int>(std::ceil(faceHeight * ratio));
    // Per row, how many light neutral pixels end at each pixel; per column, for how many rows in
    // a row that run reached the face width.
    std::vector<int> tall(static_cast<size_t>(width), 0);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int across = 0;
        for (int x = 0; x < width; ++x) {
            across = lightNeutral(line[x]) ? across + 1 : 0;
            int& rows = tall[static_cast<size_t>(x)];
            rows = across >= blockWidth ? rows + 1 : 0;
            if (rows >= blockHeight)
                return QRect(x - blockWidth + 1, y - blockHeight + 1, blockWidth, blockHeight);
        }
    }
    return std::nullopt;
}

} // namespace kestrane::testing
