#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// The fill of a proportion bar: the offered width times the fraction clamped to 0…1, never below
// the minimum width. A fraction that is not a number counts as 0, so it draws the minimum width.
class ProportionFill : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ProportionFill(QObject* parent = nullptr) : QObject(parent) {}

    static double width(double offered, double fraction, double minimumWidth);
    Q_INVOKABLE double fillWidth(double offered, double fraction, double minimumWidth) const {
        return width(offered, fraction, minimumWidth);
    }
};

} // namespace kestrane::ui
