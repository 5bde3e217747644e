#pragma once

#include <QLocale>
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
    Q_INVOKABLE static QString percent(double fraction, int digits = 0) {
        return percent(fraction, digits, QLocale());
    }
    static QString percent(double fraction, int digits, const QLocale& locale);
    // A plain number with exactly `digits` fraction digits, with digit grouping.
    Q_INVOKABLE static QString number(double value, int digits = 0);

    enum class UnitWidth { wide, short_, narrow };
    // A measure in the locale's measure format with exactly `digits` fraction digits: `unit` is the
    // unit's CLDR identifier ("celsius", "gigabyte", "hour", …); `wide` writes its full name.
    static QString measure(double value, const char* unit, UnitWidth width, int digits,
                           const QLocale& locale = QLocale());
};

} // namespace kestrane::ui
