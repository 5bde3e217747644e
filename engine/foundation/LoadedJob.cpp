/*
 * Hashes a job from its kind, whether it has a path, and the path if present, so equal jobs hash
 * equally.
 */
#include "engine/foundation/LoadedJob.h"

#include "engine/foundation/HashMix.h"

std::size_t std::hash<kestrane::LoadedJob>::operator()(const kestrane::LoadedJob& job) const noexcept {
    kestrane::HashMix mix;
    mix.add(static_cast<std::size_t>(job.kind));
    mix.add(job.path.has_value());
    if (job.path) mix.add(std::hash<std::string>{}(*job.path));
    return mix.value();
}
