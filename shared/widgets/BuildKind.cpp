/*
 * Decides by suffix alone, and an absent identifier counts as no developer build.
 */
#include "shared/widgets/BuildKind.h"

namespace kestrane {

bool BuildKind::isDeveloper(const std::optional<std::string>& bundleID) {
    return bundleID && bundleID->ends_with(".dev");
}

} // namespace kestrane
