#pragma once

#include "engine/foundation/CommandResult.h"
#include "engine/maintenance/MaintenanceReading.h"
#include "engine/maintenance/MaintenanceTask.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// The maintenance task that compacts Mail's index database ("Envelope Index") and lets the
// indexing service read the Mail folder again. The script refuses to touch the database while
// Mail runs and checks its integrity before compacting it.
class MailSpeedUp {
public:
    MailSpeedUp() = delete;

    static constexpr std::string_view taskID = "speedUpMail";
    static constexpr std::string_view bundleID = "com.apple.mail";
    static constexpr std::string_view mailRunningMarker = "mail_running:";
    static constexpr std::string_view integrityMarker = "integrity_check:";
    // The indexing tool asked to read the Mail folder again; the step is left out where it is missing.
    static constexpr std::string_view mdimportPath = "/usr/bin/mdimport";
    static constexpr std::string_view pgrepPath = "/usr/bin/pgrep";

    struct Lookup {
        enum class Kind { index, noMailFolder, needsFullDiskAccess, noIndex };
        Kind kind = Kind::noIndex;
        std::filesystem::path index;      // only for Kind::index
        std::filesystem::path mailFolder; // only for Kind::index
        bool operator==(const Lookup&) const = default;
    };

    struct Pages {
        std::int64_t total = 0;
        std::int64_t free = 0;
        std::int64_t size = 0;
        bool operator==(const Pages&) const = default;
    };

    // Finds the index through Mail's "PersistenceInfo.plist", never through a link.
    static Lookup lookup(const std::filesystem::path& home);
    // False for "", ".", "..", and names with "/" or a null character.
    static bool isPlainName(std::string_view name);
    // The task with its script; without `mdimport` the script ends with the compaction.
    static MaintenanceTask task(const std::filesystem::path& index, const std::filesystem::path& mailFolder,
                                const std::optional<std::string>& mdimport, const std::string& pgrep);
    // The database's page counts, read-only; absent when they cannot be read.
    static std::optional<Pages> pages(const std::filesystem::path& index);
    static std::optional<MaintenanceReading> reading(const std::optional<Pages>& pages,
                                                     std::optional<bool> mailRuns);
    static MaintenanceTask task(const Lookup& lookup, std::optional<bool> mailRuns);
    // The sentence shown for a finished run.
    static std::string resultText(const CommandResult& result);

    // The database address for sqlite: a percent-encoded file URL with "?mode=" and the mode.
    static std::string databaseAddress(const std::filesystem::path& index, std::string_view mode);

    // Answered instead of running the task while Mail runs: nothing started, nothing changed.
    static const CommandResult& mailRunningRefusal();
};

} // namespace kestrane
