#pragma once

#include <cstdint>
#include <string>

namespace kestrane {

// The answer of a read-only system tool that ran: its exit code and output, or that it overran
// its time limit. A tool that did not start or was cancelled gives no ToolRead at all.
struct ToolRead {
    enum class Kind { answered, timedOut };

    static ToolRead answered(std::int32_t exitCode, std::string output) {
        return {Kind::answered, exitCode, std::move(output)};
    }
    static ToolRead timedOut() { return {Kind::timedOut, 0, {}}; }

    Kind kind = Kind::answered;
    // Only for `answered`.
    std::int32_t exitCode = 0;
    std::string output;

    bool operator==(const ToolRead&) const = default;
};

} // namespace kestrane
