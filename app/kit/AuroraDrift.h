#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// The aurora's drift as numbers. One cycle lasts `period` seconds: the lights swell and move away from rest
// and back, eased by a cosine, so the strength over the cycle is ease(t) = (1 − cos(2πt/period))/2, 0 at the
// start and the end, 1 halfway. The render thread runs the halves as sine-eased animations; a drift that
// starts mid-cycle first runs a lead-in to the next turning point along the same curve.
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

    // The stretch from `phase` (seconds into the cycle) to the next turning point (the middle or the end of
    // the cycle): "duration" (milliseconds), "from" and "to" (strengths) and "curve", an easing spline (cubic
    // segments as control, control, end points, ending at 1,1) that follows the cosine in between.
    Q_INVOKABLE static QVariantMap leadIn(double phase);
};

} // namespace kestrane::ui
