/*
 * Hashes a shown stop from its promised stop and its command, the two members its equality
 * compares.
 */
#include "engine/startup/ShownStop.h"

#include "engine/foundation/HashMix.h"

std::size_t std::hash<kestrane::ShownStop>::operator()(const kestrane::ShownStop& shown) const noexcept {
    kestrane::HashMix mix;
    mix.add(std::hash<kestrane::PromisedStop>{}(shown.stop));
    mix.add(std::hash<std::string>{}(shown.command));
    return mix.value();
}
