/*
 * Adds one reminder interval to a date with ICU's calendar arithmetic and falls back to a fixed
 * span when ICU reports a failure.
 */
#include "app/core/alerts/ReminderDate.h"

#include <memory>
#include <unicode/calendar.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace kestrane {

std::chrono::system_clock::time_point nextReminder(ReminderInterval interval,
                                                   std::chrono::system_clock::time_point after,
                                                   const std::string& timeZone) {
    using namespace std::chrono;
    // 604'800 seconds are 7 times 86'400, used whatever the interval is.
    const auto fallback = after + seconds(604'800);

    std::unique_ptr<icu::TimeZone> zone(
        timeZone.empty() ? icu::TimeZone::createDefault()
                         : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    // A name ICU does not know is no failure here: it yields a zone that behaves like GMT.
    if (!zone) return fallback;
    UErrorCode status = U_ZERO_ERROR;
    // createInstance takes ownership of the zone, hence release(). The locale pins the Gregorian
    // calendar whatever the system's locale says.
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(zone.release(), icu::Locale("en_US@calendar=gregorian"), status));
    if (U_FAILURE(status) || !calendar) return fallback;

    const auto millis = duration_cast<milliseconds>(after.time_since_epoch());
    // The calendar is set in whole milliseconds, so the finer remainder is kept aside and added
    // back at the end. For 1.234567 seconds, 1234 milliseconds go in and 567 microseconds are
    // kept.
    const auto rest = after.time_since_epoch() - duration_cast<system_clock::duration>(millis);
    calendar->setTime(static_cast<UDate>(millis.count()), status);
    switch (interval) {
    case ReminderInterval::threeDays:
        calendar->add(UCAL_DATE, 3, status);
        break;
    case ReminderInterval::weekly:
        calendar->add(UCAL_DATE, 7, status);
        break;
    case ReminderInterval::biweekly:
        calendar->add(UCAL_DATE, 14, status);
        break;
    case ReminderInterval::monthly:
        calendar->add(UCAL_MONTH, 1, status);
        break;
    }
    const UDate result = calendar->getTime(status);
    // One test is enough, because ICU calls do nothing once `status` holds a failure.
    if (U_FAILURE(status)) return fallback;
    return system_clock::time_point(
               duration_cast<system_clock::duration>(milliseconds(static_cast<long long>(result)))) +
           rest;
}

} // namespace kestrane
