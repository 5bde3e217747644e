#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// The island's springs for its views:
//     NumberAnimation { duration: IslandSprings.duration(0.4, 0.8, reduced)
//                       easing: IslandSprings.easing(0.4, 0.8, reduced) }
// (see IslandSpring for what the two numbers mean and when a spring counts as done). With `reduced` both
// give the plain 0.15 s ease-out that stands in for every spring under reduced motion. The easing is a
// function of the spring itself, not a spline through it: Qt 6.4 reads past a copied spline's points.
class IslandSprings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit IslandSprings(QObject* parent = nullptr) : QObject(parent) {}

    // Milliseconds until the spring has settled.
    Q_INVOKABLE static int duration(double response, double dampingFraction, bool reduced = false);
    // Milliseconds until it is logically complete.
    Q_INVOKABLE static int logicalDuration(double response, double dampingFraction);
    Q_INVOKABLE static QVariantList curve(double response, double dampingFraction, bool reduced = false);
    // The spring's own motion over duration(); the island's few springs each keep one of a small set of
    // slots (a custom easing is a plain function), and any beyond them ease out.
    Q_INVOKABLE static QEasingCurve easing(double response, double dampingFraction, bool reduced = false);
};

} // namespace kestrane::ui
