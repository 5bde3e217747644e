#pragma once

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// The island's own colours beside the app's Palette. In QML `IslandPalette.amber`,
// `IslandPalette.scan[0]`.
class IslandPalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor amber READ amber CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    // Cyan, violet, magenta.
    Q_PROPERTY(QVariantList scan READ scan CONSTANT)
    // Cyan, soft violet, magenta, ok green, white.
    Q_PROPERTY(QList<QColor> sparks READ sparks CONSTANT)
    Q_PROPERTY(QColor card READ card CONSTANT)

public:
    explicit IslandPalette(QObject* parent = nullptr) : QObject(parent) {}

    static QColor amber() { return QColor(255, 196, 74); }
    static QColor red() { return QColor(255, 69, 58); }
    static QVariantList scan();
    static QList<QColor> sparks();
    static QColor card() { return QColor::fromRgbF(1, 1, 1, 0.075f); }
};

} // namespace kestrane::ui
