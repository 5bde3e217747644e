#pragma once

#include "engine/monitors/KeepAwake.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace kestrane::ui {

// The German texts of keep-awake durations and of a session's status line, so one session reads
// the same on every surface. Units, separators and clock times come from the locale data (CLDR's
// German short units and short time), never from words of our own.
class KeepAwakeText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum class Unit { hours, minutes };

    using QObject::QObject;

    // Hours and minutes, each part left out when zero ("1 Std., 30 Min."); no part at all reads
    // "0 Min.".
    Q_INVOKABLE static QString duration(qint64 minutes);
    // Minutes and seconds the same way; 0 reads "0 Sek.".
    Q_INVOKABLE static QString seconds(double seconds);
    static QString unit(qint64 count, Unit unit);
    Q_INVOKABLE static QString hours(qint64 count) { return unit(count, Unit::hours); }
    Q_INVOKABLE static QString minutes(qint64 count) { return unit(count, Unit::minutes); }
    // A clock time in the short style ("14:30").
    static QString time(KeepAwake::Date date);
    Q_INVOKABLE static QString timeOf(const QDateTime& date);
    // The status line of the session (none: "Aus").
    static QString status(const std::optional<KeepAwake::Session>& session, std::optional<double> remaining,
                          bool isHolding);
    // A whole percent in the locale's percent format ("20 %").
    Q_INVOKABLE static QString percent(qint64 value);
    // "h:mm" of the time left, rounded up to the minute.
    Q_INVOKABLE static QString label(double remaining);
};

} // namespace kestrane::ui
