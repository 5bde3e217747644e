#include "engine/maintenance/PurgeableSpace.h"

namespace kestrane {

std::optional<std::int64_t> PurgeableSpace::estimate(const std::filesystem::path& /*volume*/) {
    return std::nullopt;
}

} // namespace kestrane
