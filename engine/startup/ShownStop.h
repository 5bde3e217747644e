#pragma once

#include "engine/startup/PromisedStop.h"

#include <cstddef>
#include <functional>
#include <string>

namespace kestrane {

// A promised stop as the confirmation shows it. `stop.launchdPath` is the path launchd showed
// when the confirmation was prepared, and `command` the exact text that will stop the job.
struct ShownStop {
    PromisedStop stop;
    std::string command;

    bool operator==(const ShownStop&) const = default;
};

} // namespace kestrane

template <> struct std::hash<kestrane::ShownStop> {
    std::size_t operator()(const kestrane::ShownStop& shown) const noexcept;
};
