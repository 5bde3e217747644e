#pragma once

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// The app's one fixed look: a near-black, violet-accented dark interface. Every view takes its
// colours from here (or from the theme), never from the system's palette.
// In QML: `Palette.violet`, `Palette.actionTop`, `Palette.headlineStops[i]`, …
// In C++: `Palette::violetColor()` and friends, without an instance.
class Palette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QColor window READ window CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor secondaryText READ secondaryText CONSTANT)
    Q_PROPERTY(QColor violet READ violet CONSTANT)
    Q_PROPERTY(QColor softViolet READ softViolet CONSTANT)
    Q_PROPERTY(QColor magenta READ magenta CONSTANT)
    Q_PROPERTY(QColor cyan READ cyan CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor ok READ ok CONSTANT)
    Q_PROPERTY(QColor hairline READ hairline CONSTANT)
    Q_PROPERTY(QColor glass READ glass CONSTANT)
    Q_PROPERTY(QColor glassBorder READ glassBorder CONSTANT)
    // The primary button's fill, top edge to bottom edge (stops at 0 and 1).
    Q_PROPERTY(QColor actionTop READ actionTop CONSTANT)
    Q_PROPERTY(QColor actionBottom READ actionBottom CONSTANT)
    // The headline gradient, leading to trailing edge, four colours at evenly spaced stops.
    Q_PROPERTY(QVariantList headlineStops READ headlineStops CONSTANT)

public:
    explicit Palette(QObject* parent = nullptr) : QObject(parent) {}

    static QColor windowColor() { return QColor(8, 8, 15); }
    static QColor textColor() { return QColor(245, 245, 247); }
    static QColor secondaryTextColor() { return QColor(161, 161, 166); }
    static QColor violetColor() { return QColor(124, 92, 255); }
    static QColor softVioletColor() { return QColor(185, 168, 255); }
    static QColor magentaColor() { return QColor(228, 80, 210); }
    static QColor cyanColor() { return QColor(63, 200, 255); }
    static QColor warningColor() { return QColor(255, 159, 67); }
    static QColor okColor() { return QColor(61, 220, 132); }
    static QColor hairlineColor() { return QColor::fromRgbF(1, 1, 1, 0.09f); }
    static QColor glassColor() { return QColor::fromRgbF(1, 1, 1, 0.055f); }
    static QColor glassBorderColor() { return QColor::fromRgbF(1, 1, 1, 0.085f); }
    static QColor actionTopColor() { return QColor(146, 119, 255); }
    static QColor actionBottomColor() { return QColor(106, 72, 255); }
    static QList<QColor> headlineColors() {
        return {QColor(255, 255, 255), QColor(230, 222, 255), softVioletColor(), violetColor()};
    }

    QColor window() const { return windowColor(); }
    QColor text() const { return textColor(); }
    QColor secondaryText() const { return secondaryTextColor(); }
    QColor violet() const { return violetColor(); }
    QColor softViolet() const { return softVioletColor(); }
    QColor magenta() const { return magentaColor(); }
    QColor cyan() const { return cyanColor(); }
    QColor warning() const { return warningColor(); }
    QColor ok() const { return okColor(); }
    QColor hairline() const { return hairlineColor(); }
    QColor glass() const { return glassColor(); }
    QColor glassBorder() const { return glassBorderColor(); }
    QColor actionTop() const { return actionTopColor(); }
    QColor actionBottom() const { return actionBottomColor(); }
    QVariantList headlineStops() const;
};

} // namespace kestrane::ui
