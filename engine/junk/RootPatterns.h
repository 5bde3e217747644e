#pragma once

#include "engine/junk/JunkRule.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kestrane {

// Turns root patterns ("Library/Containers/*/Data/Library/Caches") into the roots that exist
// below a base folder. A root is kept only while its canonical path stays at or below the
// canonical base folder, so a planted link cannot point a rule at some other part of the disk.
struct RootPatterns {
    // Folders of a folder (a link to a folder counts, hidden ones included) in listing order;
    // empty when the folder cannot be listed.
    static std::vector<std::filesystem::path> subdirectories(const std::filesystem::path& folder);

    // Every existing root of the patterns, pattern by pattern.
    static std::vector<std::filesystem::path> expand(const std::vector<std::string>& patterns,
                                                     const std::filesystem::path& base);
    // The rule's roots; a pattern with root markers keeps a root only when its parent folder holds
    // one of the markers.
    static std::vector<std::filesystem::path> expand(const JunkRule& rule, const std::filesystem::path& base);

    // Whether the root's canonical path is the base's canonical path or lies inside it.
    static bool staysBelow(const std::filesystem::path& root, const std::string& canonicalBase);

    RootPatterns() = delete;
};

} // namespace kestrane
