#pragma once

#include "engine/foundation/AppArea.h"
#include "engine/history/HistoryEntry.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrane {

// How much space the suite has freed so far, per group of areas, in the last thirty days and
// since when; computed from the clean-up history on demand and never stored.
struct FreedSpace {
    using Date = std::chrono::system_clock::time_point;

    enum class Group { systemJunk, personalFiles, applications };
    static const std::array<Group, 3>& allGroups();

    // Shifts a date by whole calendar days (keeping the time of day); nothing when the calendar
    // cannot produce the date.
    using Calendar = std::function<std::optional<Date>(Date, int days)>;
    // The user's calendar in the process's local time zone.
    static Calendar currentCalendar();

    std::map<Group, std::int64_t> byGroup; // a group that freed nothing has no entry
    std::int64_t lastThirtyDays = 0;
    std::optional<Date> since;

    FreedSpace() = default;
    // Sums the entries (any order); every addition stops at the largest 64-bit value.
    FreedSpace(const std::vector<HistoryEntry>& entries, Date now,
               const Calendar& calendar = currentCalendar());

    static std::optional<Group> group(AppArea area);

    std::int64_t total() const;
    bool isEmpty() const { return total() == 0; }
    std::int64_t operator[](Group group) const;

    bool operator==(const FreedSpace&) const = default;
};

std::string_view toString(FreedSpace::Group group);
// The group's German title as the freed-space summary shows it.
std::string_view title(FreedSpace::Group group);
std::optional<FreedSpace::Group> freedSpaceGroupFromString(std::string_view rawValue);

} // namespace kestrane
