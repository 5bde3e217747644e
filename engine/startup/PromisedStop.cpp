/*
 * Hashes the item with the promised path; the presence flag separates a stop without a path from
 * an empty one.
 */
#include "engine/startup/PromisedStop.h"

#include "engine/foundation/HashMix.h"

std::size_t std::hash<kestrane::PromisedStop>::operator()(const kestrane::PromisedStop& stop) const noexcept {
    kestrane::HashMix mix;
    mix.add(std::hash<kestrane::LaunchItem>{}(stop.item));
    mix.add(stop.launchdPath.has_value());
    if (stop.launchdPath) mix.add(std::hash<std::string>{}(*stop.launchdPath));
    return mix.value();
}
