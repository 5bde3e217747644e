#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace kestrane {

// The probes that tell whether a maintenance task may run now. Each function may be called from
// any thread; tests hand the scan context their own answers.
struct MaintenanceProbes {
    // Whether Mail runs: true when any running process's executable lies inside
    // "/Mail.app/Contents/", nothing when the process list cannot be read.
    std::function<std::optional<bool>()> mailRuns;

    // The probes of this machine, reading the process list under /proc.
    static MaintenanceProbes live();

    // The live Mail probe over another process folder (for tests: a fixture /proc).
    static std::optional<bool> mailRunsIn(const std::filesystem::path& processFolder);
};

} // namespace kestrane
