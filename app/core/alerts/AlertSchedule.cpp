/*
 * Turns one set of readings into the alerts to post and keeps what was already said in the
 * preference store. due() drives an evaluation: pending() compares the readings with the current
 * settings and the stored marks, the caller is asked for permission, pending() runs a second time,
 * and each alert found both times is posted. The flags are set in markSent() alone, after a post
 * was accepted, and cleared in pending() once a reading shows that the condition has ended.
 */
#include "app/core/alerts/AlertSchedule.h"

#include "app/core/alerts/ReminderDate.h"
#include "app/core/settings/AppSettings.h"

#include <algorithm>

namespace kestrane {

AlertSchedule::AlertSchedule(SettingsSource settings, PreferenceStore& store, std::string timeZone)
    : settings_(std::move(settings)), store_(store), timeZone_(std::move(timeZone)) {}

// The lambda keeps a reference to `settings` and the schedule one to its store, so both must
// outlive this object.
AlertSchedule::AlertSchedule(const AppSettings& settings, std::string timeZone)
    : AlertSchedule([&settings] { return AlertSettings::of(settings); }, settings.store(),
                    std::move(timeZone)) {}

std::optional<AlertSchedule::Date> AlertSchedule::lastVezodEdav() const {
    return storedDate(lastRunKey);
}

// Only a stored Boolean true counts as sent; any other value reads as not sent.
bool AlertSchedule::flagSet(std::string_view key) const {
    const auto value = store_.object(key);
    return value && value->boolean().value_or(false);
}

// A stored date the clock cannot count (its nanoseconds end in 1677 and 2262) reads as none, so
// a mark from a foreign file is set afresh rather than overflowing.
std::optional<AlertSchedule::Date> AlertSchedule::storedDate(std::string_view key) const {
    using std::chrono::microseconds;
    const auto value = store_.object(key);
    const auto date = value ? value->date() : std::nullopt;
    // The bounds are rounded inwards to whole microseconds, so a value that passes still fits when
    // the last line converts it to Date.
    if (!date || *date < std::chrono::ceil<microseconds>(Date::min()) ||
        *date > std::chrono::floor<microseconds>(Date::max()))
        return std::nullopt;
    return Date(*date);
}

void AlertSchedule::setFlag(std::string_view key, bool sent) {
    store_.set(PreferenceValue(sent), key);
}

void AlertSchedule::setDate(std::string_view key, Date date) {
    store_.set(PreferenceValue(date), key);
}

// Each threshold block works alike: a reading on the good side clears the flag even while that
// warning is switched off, and a reading on the bad side yields an alert only while the warning is
// on and the flag is unset. Because of these writes a call can change the store even when it
// returns nothing.
std::vector<DueAlert> AlertSchedule::pending(const AlertReadings& readings) {
    const AlertSettings settings = settings_();
    std::vector<DueAlert> alerts;

    if (readings.freeSpace) {
        // Reaching the threshold counts as ended. With the default of 100'000'000'000 bytes,
        // exactly that much free space clears the flag and one byte less makes the alert due.
        if (*readings.freeSpace >= settings.lowSpaceThreshold) {
            setFlag(lowSpaceSentKey, false);
        } else if (settings.warnsLowSpace && !flagSet(lowSpaceSentKey)) {
            alerts.push_back(DueAlert::lowSpace(*readings.freeSpace));
        }
    }
    if (readings.trashSize) {
        if (*readings.trashSize <= settings.trashThreshold) {
            setFlag(trashSentKey, false);
        } else if (settings.warnsFullTrash && !flagSet(trashSentKey)) {
            alerts.push_back(DueAlert::fullTrash(*readings.trashSize));
        }
    }
    if (readings.chrome) {
        // The limit is a fifth of the physical memory, held against the largest single process.
        // With 16'000'000'000 bytes of memory it is 3'200'000'000, so a process of 4'000'000'000
        // bytes makes the alert due.
        const double limit = 0.2 * static_cast<double>(readings.chrome->physicalMemoryBytes);
        if (limit >= static_cast<double>(readings.chrome->largestProcessBytes)) {
            setFlag(heavyChromeSentKey, false);
        } else if (settings.warnsHeavyChrome && !flagSet(heavyChromeSentKey)) {
            alerts.push_back(DueAlert::heavyChrome());
        }
    }
    if (readings.freeSpaceLost) {
        // Between the two bounds nothing changes, so a loss hovering near one bound cannot
        // make the alert flap.
        if (*readings.freeSpaceLost < fastShrinkClearsBelow) {
            // For example, a loss of 21 GB fires, a later 15 GB leaves the flag set, 9 GB clears
            // it, and only then can a loss of 20 GB fire again.
            setFlag(fastShrinkSentKey, false);
        } else if (*readings.freeSpaceLost >= fastShrinkFiresFrom && settings.warnsFastShrink &&
                   !flagSet(fastShrinkSentKey)) {
            alerts.push_back(DueAlert::fastShrink(*readings.freeSpaceLost));
        }
    }

    // Without a usable start date the reminder period begins now, so the first reminder comes one
    // full interval later and not at once. The date is stored even while reminders are switched
    // off.
    std::optional<Date> since = storedDate(remindingSinceKey);
    if (!since) {
        setDate(remindingSinceKey, readings.now);
        since = readings.now;
    }
    // The interval counts from the latest of the period's start, the last recorded run and the
    // last reminder. With a start on 1 March, a run on 5 March, a reminder on 8 March and a weekly
    // interval, the next one is due on 15 March.
    Date latest = *since;
    if (const auto run = lastVezodEdav()) latest = std::max(latest, *run);
    if (const auto reminded = storedDate(lastReminderKey)) latest = std::max(latest, *reminded);
    if (settings.remindsVezodEdav &&
        readings.now >= nextReminder(settings.reminderInterval, latest, timeZone_)) {
        alerts.push_back(DueAlert::vezodEdav());
    }
    return alerts;
}

// Records an accepted alert so that pending() holds it back: a flag for the threshold kinds, a
// date for the reminder. keepAwakeEnded has no mark to keep, and pending() does not produce it.
void AlertSchedule::markSent(const DueAlert& alert, Date now) {
    switch (alert.kind) {
    case DueAlert::Kind::lowSpace:
        setFlag(lowSpaceSentKey, true);
        break;
    case DueAlert::Kind::fullTrash:
        setFlag(trashSentKey, true);
        break;
    case DueAlert::Kind::fastShrink:
        setFlag(fastShrinkSentKey, true);
        break;
    case DueAlert::Kind::heavyChrome:
        setFlag(heavyChromeSentKey, true);
        break;
    case DueAlert::Kind::vezodEdav:
        setDate(lastReminderKey, now);
        break;
    case DueAlert::Kind::keepAwakeEnded:
        break;
    }
}

std::vector<DueAlert> AlertSchedule::due(const AlertReadings& readings, const std::function<bool()>& mayPost,
                                         const std::function<bool(const DueAlert&)>& post) {
    const std::vector<DueAlert> first = pending(readings);
    if (first.empty()) return {};
    if (!mayPost()) return {};
    // Settings and flags may have changed while the permission question was open.
    const std::vector<DueAlert> again = pending(readings);

    std::vector<DueAlert> sent;
    for (const DueAlert& alert : first) {
        // Both passes use the same readings, so the byte counts match and an alert drops out only
        // through changed settings or marks. One that appears in the second pass alone waits for
        // the next evaluation.
        if (std::find(again.begin(), again.end(), alert) == again.end()) continue;
        if (!post(alert)) continue;
        // Marked straight after its own post, so a later alert that is refused does not affect
        // this one. A reminder is dated with the moment of the readings, not of the post.
        markSent(alert, readings.now);
        sent.push_back(alert);
    }
    return sent;
}

} // namespace kestrane
