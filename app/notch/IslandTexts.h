#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <cstdint>

namespace kestrane::ui {

// The island's texts: its warnings, the lines of its alerts, and the values of its system tiles. In QML
// `IslandTexts.warningTitle("lowDisk")`. Warnings are named by their keys ("lowDisk", "fullTrash",
// "memoryPressure"), alert kinds by theirs ("scanDone", "cleaned", "warning", "sample").
class IslandTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit IslandTexts(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static QString warningTitle(const QString& warning);
    // The warning's reading; no reading counts as 0.
    Q_INVOKABLE static QString warningValue(const QString& warning, double bytes);

    // What an alert says: its title, and its value as plain text (also what is announced). `bytes` is
    // the found or freed count (negative: none), `warning` the warning's key.
    Q_INVOKABLE static QString alertTitle(const QString& kind, const QString& warning);
    Q_INVOKABLE static QString alertValue(const QString& kind, const QString& warning, double bytes);
    // The announcement: title, ": " and value.
    Q_INVOKABLE static QString announcement(const QString& kind, const QString& warning, double bytes);

    // A climbing byte count: the value rounded to a whole byte (halves away from zero) with " frei"
    // (`found` false) or " gefunden".
    Q_INVOKABLE static QString counting(double value, bool found);

    // The system tiles' values in `locale`.
    static QString percent(double fraction, const QLocale& locale);
    // Free bytes in decimal units: terabytes from 999.5 GB, gigabytes from 0.9995 GB, else megabytes;
    // one decimal below 9.95 of the unit, none above.
    static QString free(std::int64_t bytes, const QLocale& locale);
    static QString temperature(double celsius, const QLocale& locale);
    // The same in the user's current locale.
    Q_INVOKABLE static QString percent(double fraction) { return percent(fraction, QLocale()); }
    Q_INVOKABLE static QString free(double bytes) {
        return free(static_cast<std::int64_t>(bytes), QLocale());
    }
    Q_INVOKABLE static QString temperature(double celsius) { return temperature(celsius, QLocale()); }
    Q_INVOKABLE static QString bytes(double count);
};

} // namespace kestrane::ui
