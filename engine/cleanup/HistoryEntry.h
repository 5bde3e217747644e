#pragma once

#include "engine/cleanup/HistoryItem.h"
#include "engine/foundation/AppArea.h"

#include <chrono>
#include <nlohmann/json_fwd.hpp>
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
    std::vector<HistoryItem> items;

    // Throws HistoryCodingError ("unknownArea", "unknownOutcome") for what this version cannot name.
    nlohmann::json toJson() const;
    // The same text as toJson() would give, appended without building a tree first.
    void appendJson(std::string& out) const;
    // With `readsNewerFormat` unknown areas and outcomes become absent; otherwise they throw
    // HistoryCodingError, as every other problem does.
    static HistoryEntry fromJson(const nlohmann::json& json, bool readsNewerFormat);

    bool operator==(const HistoryEntry&) const = default;
};

} // namespace kestrane
