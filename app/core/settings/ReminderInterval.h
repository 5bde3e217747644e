#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrane {

// How often the app reminds the user to run Vezod Edav. Stored as its raw integer.
enum class ReminderInterval { threeDays = 0, weekly = 1, biweekly = 2, monthly = 3 };

struct ReminderIntervals {
    static const std::array<ReminderInterval, 4>& allCases();
};

std::int64_t rawValue(ReminderInterval interval);
std::optional<ReminderInterval> reminderIntervalFromRawValue(std::int64_t rawValue);
std::string title(ReminderInterval interval);

} // namespace kestrane
