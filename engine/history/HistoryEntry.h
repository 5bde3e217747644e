#pragma once

#include "engine/foundation/AppArea.h"
#include "engine/history/HistoryItems.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// One recorded clean-up: when, in which area of the app, about what, and its items in the
// order they were recorded.
struct HistoryEntry {
    using Date = std::chrono::system_clock::time_point;

    std::string id;
    Date date;
    // Absent only when a file of a newer format named an area this version does not know.
    std::optional<AppArea> area;
    std::optional<std::string> subject;
    // The only field that changes after creation (restore and appended records).
    HistoryItems items;

    // Appends the entry as the history file stores it (HistoryDecoder reads it back). Throws
    // HistoryCodingError ("unknownArea", "unknownOutcome") for what this version cannot name.
    void appendJson(std::string& out) const;
    // The same with further items after the entry's own: `moreItems(out, afterItems)` appends
    // their texts, comma-separated, with a leading comma when `afterItems` (the entry has items).
    void appendJson(std::string& out,
                    const std::function<void(std::string&, bool afterItems)>& moreItems) const;

    bool operator==(const HistoryEntry&) const = default;
};

} // namespace kestrane
