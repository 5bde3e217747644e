#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// The island's outlines for QML's `PathSvg`, in the coordinates of an item of the given size, and
// the colours of its gradients:
//     ShapePath { PathSvg { path: IslandShapes.outline(width, height, flare, corner) } }
class IslandShapes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit IslandShapes(QObject* parent = nullptr) : QObject(parent) {}

    // The island body (IslandOutline::shape).
    Q_INVOKABLE static QString outline(double width, double height, double flare, double corner);
    // The stretch from `from` to `to` (fractions of its length) of the U around a notch of this size.
    // The notch's frame starts at (`x`, `y`), so the glow around it can lie inside the drawing item.
    Q_INVOKABLE static QString edge(double x, double y, double width, double height, double corner,
                                    double outset, double from, double to);
    // A sparkline of `values` drawn up to the fraction `to` of its length.
    Q_INVOKABLE static QString sparkline(const QVariantList& values, int capacity, double width,
                                         double height, bool closed, double to = 1);
    // The filled `share` (clamped to 0…1) of a circle of `radius` round (`cx`, `cy`), clockwise from
    // its top.
    Q_INVOKABLE static QString ring(double cx, double cy, double radius, double share);
    // The colours a gradient through `colors` runs through at even steps: up to three of them, white
    // without any; `closed` ends on the first again, so a gradient round a circle meets itself.
    Q_INVOKABLE static QVariantList gradientColors(const QVariantList& colors, bool closed);
};

} // namespace kestrane::ui
