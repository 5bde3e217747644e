#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace kestrane {

// Whether the app may read the folders the platform protects. This system has no such grant, so
// access counts as granted unless a protected folder under the home refuses reading.
class FullDiskAccessProbe {
public:
    // How one protected folder answered an attempt to open it.
    enum class Answer {
        readable, // opened for listing
        denied,   // refused as not permitted
        absent,   // missing, not a folder, or failing for any other reason
    };

    // The protected folders, relative to the home, in the order they are asked.
    static const std::array<std::string_view, 6>& protectedFolders();
    // Those folders under `home`, in the same order.
    static std::vector<std::filesystem::path> folders(const std::filesystem::path& home);
    // Opens the folder (links followed) and closes it at once; nothing is listed.
    static Answer answer(const std::filesystem::path& folder);
    // True when no answer is given, one folder is readable, or none is denied; false when none is
    // readable and at least one is denied.
    static bool isGrantedBy(std::span<const Answer> answers);
    // isGrantedBy() over the answers for folders(home).
    static bool isGranted(const std::filesystem::path& home);

    FullDiskAccessProbe() = delete;
};

} // namespace kestrane
