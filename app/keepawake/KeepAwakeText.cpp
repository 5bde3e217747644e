/*
 * Turns durations, clock times, percentages and session states into German display text. Numbers
 * with units go through ICU formatters fixed to the German locale, whatever the system's language
 * is, and the sentences around them through Qt's translation. Where ICU reports a failure, most
 * helpers fall back to a plain text built from the same numbers. The status line is put together
 * from the other helpers, so its times match those shown elsewhere.
 */
#include "app/keepawake/KeepAwakeText.h"

#include "app/kit/IsolatedText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <chrono>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>
#include <vector>

namespace kestrane::ui {

namespace {

const icu::Locale& germanLocale() {
    static const icu::Locale locale("de_DE");
    return locale;
}

// Both sides store UTF-16, so the buffer is copied unit by unit. The length is passed because
// ICU's buffer need not end in a null.
QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

using UnitMaker = icu::MeasureUnit* (*)(UErrorCode&);

// The non-zero parts in the locale's short unit forms, joined by its list pattern for units; with
// every part zero, the smaller unit at zero.
QString twoUnits(qint64 large, UnitMaker largeUnit, qint64 small, UnitMaker smallUnit) {
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(germanLocale(), UMEASFMT_WIDTH_SHORT, status);
    if (U_FAILURE(status)) return QString::number(large) + QLatin1Char(':') + QString::number(small);
    std::vector<icu::Measure> parts;
    // The measure takes ownership of the unit it is given, so nothing is deleted here. A unit that
    // cannot be made is left out of the list.
    const auto add = [&](qint64 value, UnitMaker unit) {
        UErrorCode made = U_ZERO_ERROR;
        icu::MeasureUnit* measureUnit = unit(made);
        if (U_SUCCESS(made))
            parts.emplace_back(icu::Formattable(static_cast<int64_t>(value)), measureUnit, made);
    };
    if (large != 0) add(large, largeUnit);
    // The small part also stands in when both are zero, so the list is not empty: 0 and 0 gives
    // the small unit at zero, while 2 and 0 gives the large one alone.
    if (small != 0 || large == 0) add(small, smallUnit);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(parts.data(), static_cast<int32_t>(parts.size()), text, position, status);
    if (U_FAILURE(status)) return QString::number(large) + QLatin1Char(':') + QString::number(small);
    return fromIcu(text);
}

} // namespace

// Splits by whole hours: 135 minutes become 2 and 15, and 45 become 0 and 45, which shows the
// minutes alone.
QString KeepAwakeText::duration(qint64 minutes) {
    return twoUnits(minutes / 60, &icu::MeasureUnit::createHour, minutes % 60,
                    &icu::MeasureUnit::createMinute);
}

// Fractions are cut off, not rounded: 89.9 becomes 89, shown as 1 minute and 29 seconds.
QString KeepAwakeText::seconds(double seconds) {
    const auto whole = static_cast<qint64>(seconds);
    return twoUnits(whole / 60, &icu::MeasureUnit::createMinute, whole % 60, &icu::MeasureUnit::createSecond);
}

QString KeepAwakeText::unit(qint64 count, Unit unit) {
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(germanLocale(), UMEASFMT_WIDTH_SHORT, status);
    icu::MeasureUnit* measureUnit =
        unit == Unit::hours ? icu::MeasureUnit::createHour(status) : icu::MeasureUnit::createMinute(status);
    // One status covers the formatter and the unit, so a failure in either gives the bare number.
    if (U_FAILURE(status)) return QString::number(count);
    icu::Measure measure(icu::Formattable(static_cast<int64_t>(count)), measureUnit, status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(&measure, 1, text, position, status);
    if (U_FAILURE(status)) return QString::number(count);
    return fromIcu(text);
}

QString KeepAwakeText::time(KeepAwake::Date date) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, germanLocale()));
    // ICU counts time as a double of milliseconds since the epoch.
    const double millis = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
    if (!format)
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis)).toString(QStringLiteral("HH:mm"));
    icu::UnicodeString text;
    format->format(millis, text);
    return fromIcu(text);
}

QString KeepAwakeText::timeOf(const QDateTime& date) {
    return time(KeepAwake::Date(std::chrono::milliseconds(date.toMSecsSinceEpoch())));
}

// ICU's percent format multiplies by 100, so the value is divided first: 20 goes in as 0.2 and
// comes out as 20.
QString KeepAwakeText::percent(qint64 value) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createPercentInstance(germanLocale(), status));
    if (U_FAILURE(status) || !format) return QString::number(value) + QStringLiteral(" %");
    format->setMaximumFractionDigits(0);
    icu::UnicodeString text;
    format->format(static_cast<double>(value) / 100.0, text);
    return fromIcu(text);
}

QString KeepAwakeText::label(double remaining) {
    return QString::fromStdString(KeepAwake::label(remaining));
}

// Picks the sentence by the kind of session; one that is neither timed nor tied to an app counts
// as open-ended. A timed session without a remaining time reads as zero left. isHolding matters
// only for an app that must be in front, where it separates active from paused.
QString KeepAwakeText::status(const std::optional<KeepAwake::Session>& session,
                              std::optional<double> remaining, bool isHolding) {
    if (!session) return QCoreApplication::translate("KeepAwakeText", "Aus");
    if (const auto* until = std::get_if<KeepAwake::Until>(&session->kind))
        return QCoreApplication::translate("KeepAwakeText", "Noch %1, bis %2")
            .arg(label(remaining.value_or(0)), time(until->end));
    if (const auto* app = std::get_if<KeepAwake::WhileAppRuns>(&session->kind)) {
        const QString name = IsolatedText::name(QString::fromStdString(app->name));
        if (!app->frontmostOnly)
            return QCoreApplication::translate("KeepAwakeText", "Solange %1 läuft").arg(name);
        if (isHolding) return QCoreApplication::translate("KeepAwakeText", "Solange %1 vorn ist").arg(name);
        return QCoreApplication::translate("KeepAwakeText", "Pausiert, bis %1 wieder vorn ist").arg(name);
    }
    return QCoreApplication::translate("KeepAwakeText", "An, bis du es beendest");
}

} // namespace kestrane::ui
