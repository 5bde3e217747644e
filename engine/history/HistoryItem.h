#pragma once

#include "engine/foundation/FileID.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// One file system item of a recorded clean-up: removed, refused, failed, released or not
// released. Ids are UUIDs in canonical upper-case text.
struct HistoryItem {
    using Date = std::chrono::system_clock::time_point;

    enum class Outcome { trashed, deleted, refused, failed, released, notReleased };
    static const std::array<Outcome, 6>& allOutcomes();

    using FileID = kestrane::FileID;

    std::string id;
    std::string originalPath;
    std::int64_t size = 0;
    // Absent only when a file of a newer format named an outcome this version does not know.
    std::optional<Outcome> outcome;
    std::optional<std::string> trashPath;
    std::optional<FileID> fileID;
    std::optional<std::string> message;
    // Set when the item was put back from the Trash; the only field that changes later.
    std::optional<Date> restoredAt;
    // For iCloud releases: the place of the item's folder.
    std::optional<std::string> place;

    std::filesystem::path originalURL() const { return originalPath; }
    std::optional<std::filesystem::path> trashURL() const;

    // An item's fields borrowed from wherever they lie, so that a removal's items can be written
    // straight from its result without building items first.
    struct Fields {
        std::string_view id;
        std::string_view originalPath;
        std::int64_t size = 0;
        Outcome outcome = Outcome::trashed;
        std::optional<std::string_view> trashPath;
        const FileID* fileID = nullptr;
        std::optional<std::string_view> message;
        std::optional<Date> restoredAt;
        std::optional<std::string_view> place;
    };

    // Appends the item as the history file stores it (HistoryDecoder reads it back). Throws
    // HistoryCodingError ("unknownOutcome") when the outcome is absent.
    void appendJson(std::string& out) const;
    static void appendJson(std::string& out, const Fields& fields);
    // The most bytes writeJson() writes for `fields`.
    static std::size_t jsonBound(const Fields& fields);
    // Writes the item as appendJson() does at `out`, which has room for jsonBound(fields) bytes,
    // and returns the end of what was written: a large removal's items go straight into their
    // text, with no check for room at every field.
    static char* writeJson(char* out, const Fields& fields);

    bool operator==(const HistoryItem&) const = default;
};

std::string_view toString(HistoryItem::Outcome outcome);
std::optional<HistoryItem::Outcome> historyOutcomeFromString(std::string_view rawValue);

} // namespace kestrane
