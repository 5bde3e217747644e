#pragma once

#include "engine/storage/StorageSnapshot.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The two storage history files beside the clean-up history: "storage-history.json" (at most 30
// snapshots, a day keeping its first and its latest) and "free-space.json" (thinned free-space
// samples of the startup volume). The only reader and writer of both; every operation holds one
// process-wide lock for its whole read-modify-write.
class StorageHistory {
public:
    using Date = std::chrono::system_clock::time_point;

    struct Contents {
        std::vector<StorageSnapshot> snapshots;
        std::vector<FreeSpaceSample> samples;
        bool operator==(const Contents&) const = default;
    };

    // Where calendar days begin: a time zone by its ICU id.
    struct Calendar {
        std::string timeZone;
        // The user's time zone.
        static Calendar current();
        bool sameDay(Date a, Date b) const;
    };

    static constexpr std::size_t maximumSnapshots = 30;
    static constexpr double lossSpan = 86'400;
    static constexpr std::string_view fileName = "storage-history.json";
    static constexpr std::string_view samplesFileName = "free-space.json";

    explicit StorageHistory(std::filesystem::path file);
    // The history of the user of this home: beside history.json in the suite's data folder.
    static StorageHistory live(const std::filesystem::path& home);

    const std::filesystem::path& file() const { return file_; }
    std::filesystem::path samplesFile() const { return file_.parent_path() / samplesFileName; }

    // Both lists as stored; a file that is missing or cannot be read or decoded gives an empty one.
    Contents load() const;
    // Stores the snapshot: a day keeps its first snapshot and the newest, the newest 30 stay.
    // Writes nothing when the file is there but cannot be read; sets an undecodable file aside
    // first.
    void record(const StorageSnapshot& snapshot, const Calendar& calendar) const;
    // Adds a sample when the last is an hour old or more, and answers the free space lost over the
    // last day (never negative), or nothing without a recent sample.
    std::optional<std::int64_t> noteFree(std::int64_t free, Date now) const;

    static std::vector<FreeSpaceSample> thinned(const std::vector<FreeSpaceSample>& samples, Date now);

    // The files' bytes: compact JSON, dates as seconds since 1970 with fraction.
    static std::string encode(const std::vector<StorageSnapshot>& snapshots);
    static std::string encode(const std::vector<FreeSpaceSample>& samples);
    // Nothing when the text is not an array of complete records, or a snapshot holds a path deeper
    // than a snapshot stores.
    static std::optional<std::vector<StorageSnapshot>> decodeSnapshots(std::string_view text);
    static std::optional<std::vector<FreeSpaceSample>> decodeSamples(std::string_view text);

private:
    std::filesystem::path file_;
};

} // namespace kestrane
