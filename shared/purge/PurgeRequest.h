#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// The rules of one request of the purge tool: its arguments, its target and its exit codes.
namespace PurgeRequest {

// The longest a run waits for the system's answer, in seconds.
inline constexpr double timeLimit = 900;
// How long an end that arrives before the recovery started waits for the start, in seconds.
inline constexpr double startGrace = 10;

// The ways a run or the tool fails; the value is the tool's exit code.
enum class Exit : std::int32_t {
    macOSError = 1,
    wrongArguments = 2,
    callMissing = 3,
    noFreeSpace = 4,
    cancelled = 5,
    timedOut = 6,
    starterGone = 7,
};

std::optional<Exit> exitFrom(std::int32_t raw);

// The byte amount of the whole argument vector (program name, volume, amount): exactly three
// elements, the third an optional sign and ASCII digits only, within int64 and above 0.
std::optional<std::int64_t> amount(const std::vector<std::string>& arguments);

// available + amount; absent when available is negative or the sum overflows.
std::optional<std::int64_t> target(std::int64_t available, std::int64_t amount);

} // namespace PurgeRequest

} // namespace kestrane
