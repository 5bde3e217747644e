/*
 * Converts a reminder interval to its integer and back, and to a German label.
 */
#include "app/core/settings/ReminderInterval.h"

namespace kestrane {

const std::array<ReminderInterval, 4>& ReminderIntervals::allCases() {
    static const std::array<ReminderInterval, 4> cases{ReminderInterval::threeDays, ReminderInterval::weekly,
                                                       ReminderInterval::biweekly, ReminderInterval::monthly};
    return cases;
}

std::int64_t rawValue(ReminderInterval interval) {
    return static_cast<std::int64_t>(interval);
}

std::optional<ReminderInterval> reminderIntervalFromRawValue(std::int64_t rawValue) {
    // Checked before the cast, which would accept numbers no case has: 3 gives monthly, 4 and -1
    // give nothing. A further case needs a higher bound here, or its number would not read back.
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return static_cast<ReminderInterval>(rawValue);
}

std::string title(ReminderInterval interval) {
    switch (interval) {
    case ReminderInterval::threeDays:
        return "Alle 3 Tage";
    case ReminderInterval::weekly:
        return "Wöchentlich";
    case ReminderInterval::biweekly:
        return "Alle 2 Wochen";
    case ReminderInterval::monthly:
        return "Monatlich";
    }
    // Reached only by a value outside the four cases.
    return "Wöchentlich";
}

} // namespace kestrane
