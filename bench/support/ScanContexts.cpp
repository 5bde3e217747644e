/*
 * Builds a scan context whose home and cleaner both come from one safety policy.
 */
#include "bench/support/ScanContexts.h"

#include "engine/cleanup/Cleaner.h"
#include "engine/foundation/SafetyPolicy.h"

#include <optional>

namespace fs = std::filesystem;

namespace kestrane::bench {

ScanContext scanContextOver(const fs::path& home, const fs::path& systemRoot,
                            const std::vector<fs::path>& appFolders) {
    SafetyPolicy policy(home, appFolders, std::nullopt, {});
    return ScanContext{
        .home = policy.home(),
        .appFolders = appFolders,
        .systemRoot = systemRoot,
        .cleaner = Cleaner(policy, [](const HeldEntry&) -> std::optional<fs::path> { return std::nullopt; }),
        .history = nullptr,
        .iCloud = nullptr,
        .extensionSystem = nullptr,
    };
}

} // namespace kestrane::bench
