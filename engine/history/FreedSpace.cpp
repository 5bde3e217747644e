/*
 * Adds up the bytes that history entries report as freed, split by group of areas, along with the
 * share of the last thirty days and the date of the earliest counted entry. The constructor does
 * this in one pass: it maps an entry's area to a group, sums the entry's items, and skips the
 * entry if either step gives nothing. The queries afterwards read only the per-group map.
 */
#include "engine/history/FreedSpace.h"

#include "engine/foundation/SaturatingSum.h"

#include <ctime>
#include <limits>

namespace kestrane {

namespace {

std::int64_t freed(const HistoryEntry& entry) {
    std::int64_t sum = 0;
    const HistoryItems& items = entry.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto outcome = items.outcome(i);
        // An item that was put back has freed nothing, an outcome without a value cannot be
        // judged, and a size below zero would shrink the sum.
        if (items.restoredAt(i) || !outcome || items.byteSize(i) <= 0) continue;
        if (*outcome == HistoryItem::Outcome::trashed || *outcome == HistoryItem::Outcome::deleted ||
            *outcome == HistoryItem::Outcome::released)
            sum = saturatingAdd(sum, items.byteSize(i));
    }
    return sum;
}

} // namespace

const std::array<FreedSpace::Group, 3>& FreedSpace::allGroups() {
    static const std::array<Group, 3> all{Group::systemJunk, Group::personalFiles, Group::applications};
    return all;
}

std::string_view toString(FreedSpace::Group group) {
    switch (group) {
    case FreedSpace::Group::systemJunk:
        return "systemJunk";
    case FreedSpace::Group::personalFiles:
        return "personalFiles";
    case FreedSpace::Group::applications:
        return "applications";
    }
    return {};
}

std::string_view title(FreedSpace::Group group) {
    switch (group) {
    case FreedSpace::Group::systemJunk:
        return "Systemmüll";
    case FreedSpace::Group::personalFiles:
        return "Persönliche Dateien";
    case FreedSpace::Group::applications:
        return "Programme";
    }
    return {};
}

std::optional<FreedSpace::Group> freedSpaceGroupFromString(std::string_view rawValue) {
    for (const auto group : FreedSpace::allGroups())
        if (toString(group) == rawValue) return group;
    return std::nullopt;
}

FreedSpace::Calendar FreedSpace::currentCalendar() {
    return [](Date date, int days) -> std::optional<Date> {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
        std::tm local{};
        if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
        // The day may leave its month here; mktime carries it over. 10 March minus 30 gives day
        // -20, which becomes 8 February in a year without a leap day.
        local.tm_mday += days;
        local.tm_isdst = -1; // the shifted day may lie on the other side of a daylight-saving change
        const std::time_t shifted = std::mktime(&local);
        if (shifted == static_cast<std::time_t>(-1)) return std::nullopt;
        // Keep the fraction of a second the date had.
        return std::chrono::system_clock::from_time_t(shifted) +
               (date - std::chrono::system_clock::from_time_t(seconds));
    };
}

std::optional<FreedSpace::Group> FreedSpace::group(AppArea area) {
    switch (area) {
    case AppArea::vezodEdav:
    case AppArea::systemJunk:
        return Group::systemJunk;
    case AppArea::uninstaller:
        return Group::applications;
    case AppArea::zidivIred:
    case AppArea::largeFiles:
    case AppArea::cloudOffload:
    case AppArea::duplicates:
        return Group::personalFiles;
    // A new area lands here without a compiler warning and stays out of the sums until it gets a
    // case above.
    default:
        return std::nullopt;
    }
}

FreedSpace::FreedSpace(const std::vector<HistoryEntry>& entries, Date now, const Calendar& calendar) {
    // An empty calendar, or one that yields no date, puts the cutoff at `now`, so just entries
    // dated later than that count as recent.
    const Date cutoff = (calendar ? calendar(now, -30) : std::nullopt).value_or(now);
    for (const auto& entry : entries) {
        if (!entry.area) continue;
        const auto entryGroup = group(*entry.area);
        if (!entryGroup) continue;
        const std::int64_t sum = freed(entry);
        // Leaving before the map is touched keeps groups without freed bytes out of it, and keeps
        // `since` on entries that freed something.
        if (sum == 0) continue;
        auto& value = byGroup[*entryGroup];
        value = saturatingAdd(value, sum);
        if (entry.date > cutoff) lastThirtyDays = saturatingAdd(lastThirtyDays, sum);
        if (!since || entry.date < *since) since = entry.date;
    }
}

std::int64_t FreedSpace::total() const {
    std::int64_t sum = 0;
    for (const auto& [group, bytes] : byGroup)
        sum = saturatingAdd(sum, bytes);
    return sum;
}

std::int64_t FreedSpace::operator[](Group which) const {
    const auto found = byGroup.find(which);
    return found == byGroup.end() ? 0 : found->second;
}

} // namespace kestrane
