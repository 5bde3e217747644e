#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// Days written as the app's lists write them, with the abbreviated month ("27. Dez. 2026"), in the
// locale the app formats in. In QML: `LocaleDates.day(date)`.
class LocaleDates : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LocaleDates(QObject* parent = nullptr) : QObject(parent) {}

    // The local day of a moment; empty for none.
    Q_INVOKABLE static QString day(const QDateTime& at) { return at.isValid() ? day(at.date()) : QString(); }
    static QString day(const QDate& date, const QLocale& locale = QLocale()) {
        return locale.toString(date, QStringLiteral("d. MMM yyyy"));
    }
};

} // namespace kestrane::ui
