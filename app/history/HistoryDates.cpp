/*
 * Turns time points into localized text and finds the start of a calendar day. The ICU objects are
 * function-local statics, built on first use and then shared, and prepare() touches each of them
 * early so that this cost falls there. The text functions hand their cached formatter to
 * written(), which returns an empty string when ICU could not create one. startOfDay() changes the
 * shared calendar while it computes, so two calls must not overlap.
 */
#include "app/history/HistoryDates.h"

#include <memory>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kestrane::ui::historydates {

namespace {

double icuMillis(Date date) {
    // ICU counts time as a double of milliseconds since 1970, so finer clock ticks are cut off;
    // Date{} becomes 0.
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

QString written(const std::unique_ptr<icu::DateFormat>& format, Date date) {
    if (!format) return {};
    icu::UnicodeString text;
    format->format(icuMillis(date), text);
    // The length is passed because the buffer need not end in a null; QString copies the
    // characters before text goes away.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

std::unique_ptr<icu::DateFormat> made(icu::DateFormat* format) {
    return std::unique_ptr<icu::DateFormat>(format);
}

const std::unique_ptr<icu::DateFormat>& longDateFormat() {
    static const auto format = made(icu::DateFormat::createDateInstance(icu::DateFormat::kLong));
    return format;
}

const std::unique_ptr<icu::DateFormat>& shortTimeFormat() {
    static const auto format = made(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort));
    return format;
}

const std::unique_ptr<icu::DateFormat>& mediumDateShortTimeFormat() {
    static const auto format =
        made(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    return format;
}

const std::unique_ptr<icu::Calendar>& dayCalendar() {
    static const std::unique_ptr<icu::Calendar> calendar = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::Calendar>(icu::Calendar::createInstance(status));
    }();
    return calendar;
}

} // namespace

void prepare() {
    // ICU loads part of a locale's data only when it first formats, so each formatter writes once.
    static const bool prepared = [] {
        written(longDateFormat(), Date{});
        written(shortTimeFormat(), Date{});
        written(mediumDateShortTimeFormat(), Date{});
        startOfDay(Date{});
        return true;
    }();
    static_cast<void>(prepared);
}

QString longDate(Date date) {
    return written(longDateFormat(), date);
}

QString shortTime(Date date) {
    return written(shortTimeFormat(), date);
}

QString mediumDateShortTime(Date date) {
    return written(mediumDateShortTimeFormat(), date);
}

Date startOfDay(Date date) {
    const auto& calendar = dayCalendar();
    if (!calendar) return date;
    UErrorCode status = U_ZERO_ERROR;
    // The date is set first, then its time fields are cleared: 14:05:30.250 becomes 00:00:00.000
    // of the same local day.
    calendar->setTime(icuMillis(date), status);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    const UDate start = calendar->getTime(status);
    // ICU calls do nothing once status holds a failure, so this one check covers setTime and
    // getTime.
    if (U_FAILURE(status)) return date;
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::milliseconds(static_cast<std::int64_t>(start))));
}

} // namespace kestrane::ui::historydates
