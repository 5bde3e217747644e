#pragma once

#include "engine/cleanup/ScanContext.h"

#include <filesystem>
#include <vector>

namespace kestrane::bench {

// A scan context over a generated tree: the user's home, the apps' folders and the system's root,
// guarded by a safety policy over them, with a cleaner that finds no Trash (benchmarks remove
// nothing) and no history, iCloud or extension system.
ScanContext scanContextOver(const std::filesystem::path& home, const std::filesystem::path& systemRoot,
                            const std::vector<std::filesystem::path>& appFolders = {});

} // namespace kestrane::bench
