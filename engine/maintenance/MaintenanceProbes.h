#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// The probes that tell whether a maintenance task is needed or may run now. Each function may be
// called from any thread and blocks until it has its answer; tests and demonstrations hand the
// scan context their own answers. Absent always means "cannot be told".
struct MaintenanceProbes {
    enum class Spotlight { enabled, disabled };

    // Whether indexing of the boot volume is on.
    std::function<std::optional<Spotlight>()> spotlight;
    // Whether the machine draws power from its battery now.
    std::function<std::optional<bool>()> onBattery;
    // Names of tunnel interfaces that carry all IPv4 traffic, sorted.
    std::function<std::optional<std::vector<std::string>>()> tunnelRoutes;
    // Whether Mail runs: true when any running process's executable lies inside
    // "/Mail.app/Contents/", nothing when the process list cannot be read.
    std::function<std::optional<bool>()> mailRuns;
    // Whether a program is installed at this absolute path (an executable file there).
    std::function<bool(const std::filesystem::path&)> hasTool;
    // Whether a system service runs: a process under this command name (the kernel's, which
    // every user may read); nothing when the process list cannot be read.
    std::function<std::optional<bool>(const std::string&)> serviceRuns;

    // The probes of this machine: no indexing service to ask (Spotlight absent), the kernel's
    // power supplies, routing table and process list, the programs on disk.
    static MaintenanceProbes live();
    // Fixed answers: indexing on, mains power, no tunnel, Mail not running, every tool installed
    // and every service running.
    static MaintenanceProbes demo();

    // The live Mail probe over another process folder (for tests: a fixture /proc).
    static std::optional<bool> mailRunsIn(const std::filesystem::path& processFolder);
    // The live service probe over a process folder.
    static std::optional<bool> serviceRunsIn(const std::filesystem::path& processFolder,
                                             const std::string& commandName);
    // The live tunnel probe: the tunnels among the interfaces of the IPv4 default routes.
    static std::optional<std::vector<std::string>> tunnelRoutesIn();
};

} // namespace kestrane
