#pragma once

#include "engine/foundation/LaunchDomain.h"
#include "engine/foundation/ToolProcess.h"
#include "engine/startup/LoadedJobRead.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kestrane {

// Reads launchd's state through launchctl and interprets what it prints. launchctl is started
// by absolute path; where it is not installed (any system but macOS) every read is an answer
// without a usable job, never an error.
class LaunchctlReader {
public:
    static constexpr std::chrono::seconds readLimit{10};

    // Runs `<launchctl> print <domain>/<label>` with standard error discarded.
    static LoadedJobRead readLoadedJob(std::string_view label, const LaunchDomain& domain,
                                       const std::filesystem::path& launchctl = "/bin/launchctl",
                                       ToolProcess::Seconds limit = readLimit, std::stop_token stop = {});

    // The meaning of one finished "print" run: status 0 is loaded (with the printed path, if
    // any), 113 not loaded, a time-out timedOut, anything else an answer without a job.
    static LoadedJobRead interpret(const ToolProcess::Result& result);

    // The path from the first line that begins with exactly one tab and "path = ", when it is
    // absolute; later lines are not consulted.
    static std::optional<std::string> parseLoadedPath(std::string_view printOutput);

    // Label -> switched off, from the output of launchctl's "print-disabled"; lines that do not
    // have the form `"label" => disabled|enabled|true|false` are skipped.
    static std::map<std::string, bool> parseOverrides(std::string_view printDisabledOutput);
};

} // namespace kestrane
