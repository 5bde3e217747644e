#pragma once

#include "engine/foundation/LoadedJob.h"

#include <optional>

namespace kestrane {

// The outcome of asking launchd about one label. A read that timed out is kept apart from one
// that gave no usable answer, and neither is ever taken for an unloaded job.
struct LoadedJobRead {
    enum class Kind { answered, timedOut };

    // `job` absent: launchctl ended with another status than 0 and 113, could not be started
    // (not installed) or was cancelled.
    static LoadedJobRead answered(std::optional<LoadedJob> job) { return {Kind::answered, std::move(job)}; }
    static LoadedJobRead timedOut() { return {Kind::timedOut, std::nullopt}; }

    Kind kind = Kind::answered;
    // Only for `answered`.
    std::optional<LoadedJob> job;

    bool operator==(const LoadedJobRead&) const = default;
};

} // namespace kestrane
