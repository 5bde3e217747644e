#pragma once

#include "engine/startup/LaunchItem.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kestrane {

// A stop of a running job that a removal announces to the user.
struct PromisedStop {
    // The property list whose job is to be stopped.
    LaunchItem item;
    // The path launchd showed when the stop was promised; absent when launchd was not read, and
    // then the stop goes ahead only if launchd runs the job from this item's file when it is due.
    std::optional<std::string> launchdPath;

    bool operator==(const PromisedStop&) const = default;
};

} // namespace kestrane

template <> struct std::hash<kestrane::PromisedStop> {
    std::size_t operator()(const kestrane::PromisedStop& stop) const noexcept;
};
