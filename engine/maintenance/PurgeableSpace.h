#pragma once

#include "engine/foundation/CommandResult.h"
#include "engine/maintenance/MaintenanceTask.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// The engine's side of freeing purgeable space: the task that starts the purge tool for the
// root volume and the sentence for the tool's exit code.
class PurgeableSpace {
public:
    PurgeableSpace() = delete;

    static constexpr std::string_view taskID = "freePurgeable";
    // The tool's file name beside the app's executable.
    static constexpr std::string_view helperName = "KestranePurge";

    static std::string title();
    static std::string explanation();

    // Bytes the system could free on the volume: its capacity for important usage minus its
    // available capacity. This system names no capacity for important usage, so it is absent.
    static std::optional<std::int64_t> estimate(const std::filesystem::path& volume);
    // "1,5 GB", "1 MB", "250 GB": decimal units, one fraction digit below 100.
    static std::string upTo(std::int64_t bytes);

    static MaintenanceTask task(const std::filesystem::path& helper, std::int64_t bytes);
    static MaintenanceTask nothingPurgeable();
    static MaintenanceTask unreadable();

    // The tool beside the running executable, when it is there.
    static std::optional<std::filesystem::path> helperBesideExecutable();

    // One German line for a finished run of the task.
    static std::string resultText(const CommandResult& result);
};

} // namespace kestrane
