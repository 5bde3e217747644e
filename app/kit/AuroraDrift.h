#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// The aurora's drift as numbers. One cycle lasts `period` seconds: the lights swell and move away from rest
// and back, eased by a cosine, so the strength over the cycle is ease(t) = (1 − cos(2πt/period))/2, 0 at the
// start and the end, 1 halfway. The lights move in proportion to the strength, and so slowly that the view
// draws them again only when they have moved by a pixel: reach() and untilMoved() say when that is.
class AuroraDrift : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double period READ period CONSTANT)

public:
    static constexpr double periodSeconds = 32.0;

    explicit AuroraDrift(QObject* parent = nullptr) : QObject(parent) {}

    double period() const { return periodSeconds; }
    // The drift's strength at `t` seconds into the cycle, in [0, 1].
    Q_INVOKABLE static double ease(double t);

    // How far the farthest point of a `width` × `height` view moves between rest and full strength: the
    // view's bottom left corner, which the growth and the shift both carry away.
    Q_INVOKABLE static double reach(double width, double height);
    // Seconds from `phase` (seconds into the cycle) until a drift whose farthest point travels `reach` moves
    // by `distance` (both in the same unit), or until the next turning point if that comes first.
    Q_INVOKABLE static double untilMoved(double phase, double reach, double distance);
};

} // namespace kestrane::ui
