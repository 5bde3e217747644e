#pragma once

#include "engine/foundation/ToolProcess.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

// The answer of a read-only system tool that ran: its exit code and output, or that it overran
// its time limit. A tool that did not start or was cancelled gives no ToolRead at all.
struct ToolRead {
    enum class Kind { answered, timedOut };

    static ToolRead answered(std::int32_t exitCode, std::string output) {
        return {Kind::answered, exitCode, std::move(output)};
    }
    static ToolRead timedOut() { return {Kind::timedOut, 0, {}}; }

    // Runs a read-only tool with standard input and standard error on the null device: its exit
    // code and output, timedOut, or nothing when it did not start or was cancelled. A read that
    // outlives its limit is killed at once: nothing of it is worth waiting for.
    static std::optional<ToolRead> run(const std::filesystem::path& tool,
                                       const std::vector<std::string>& arguments,
                                       ToolProcess::Seconds timeout, std::stop_token stop = {});

    Kind kind = Kind::answered;
    // Only for `answered`.
    std::int32_t exitCode = 0;
    std::string output;

    bool operator==(const ToolRead&) const = default;
};

} // namespace kestrane
