#pragma once

#include <array>
#include <filesystem>
#include <string_view>

namespace kestrane {

// Whether the app may read the folders the platform protects. This system has no such grant, so
// access counts as granted unless a protected folder under the home refuses reading.
class FullDiskAccessProbe {
public:
    // The protected folders, relative to the home.
    static const std::array<std::string_view, 6>& protectedFolders();
    // True when one of the folders opens, or none refuses reading (all absent, say); false when
    // none opens and at least one refuses.
    static bool isGranted(const std::filesystem::path& home);

    FullDiskAccessProbe() = delete;
};

} // namespace kestrane
