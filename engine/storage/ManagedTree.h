#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Folders that a package manager, build tool, virtual environment, repository or media library
// fills and maintains: finders leave the files inside them alone.
class ManagedTree {
public:
    static const std::set<std::string>& names();      // exact, case-sensitive folder names
    static const std::set<std::string>& extensions(); // compared lower-cased
    // Entries whose presence inside a folder makes it a managed tree wherever it lies.
    static const std::vector<std::string>& markerEntries();
    // Entries that count only for a folder not directly inside the home folder.
    static const std::vector<std::string>& projectManifests();

    // Whether the folder is the top of a managed tree; the markers are looked up on disk.
    static bool isRoot(const std::filesystem::path& folder, const std::filesystem::path& home);
    // The same, with the markers looked up by `has(name)`: a walk that has just listed the folder
    // answers from its listing instead of asking the disk again. `canonicalHome` is canonical.
    static bool isRoot(std::string_view folder, std::string_view canonicalHome,
                       const std::function<bool(const std::string& entry)>& has);
    // The outermost managed tree strictly below the home folder that holds the path or is it.
    static std::optional<std::string> enclosingRoot(const std::filesystem::path& path,
                                                    const std::filesystem::path& home);

    ManagedTree() = delete;
};

} // namespace kestrane
