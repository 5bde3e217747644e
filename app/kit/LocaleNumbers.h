#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// Numbers written as the user's current locale writes them (read afresh on every call, so a
// changed locale shows at the next redraw). In QML: `LocaleNumbers.percent(0.42)`.
class LocaleNumbers : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LocaleNumbers(QObject* parent = nullptr) : QObject(parent) {}

    // A share (1 = 100 %) in the locale's percent format with exactly `digits` fraction digits.
    Q_INVOKABLE static QString percent(double fraction, int digits = 0);
    // A plain number with exactly `digits` fraction digits, with digit grouping.
    Q_INVOKABLE static QString number(double value, int digits = 0);
};

} // namespace kestrane::ui
