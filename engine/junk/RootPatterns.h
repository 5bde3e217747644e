#pragma once

#include "engine/foundation/JunkRule.h"
#include "platform/HeldFolder.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// Turns root patterns ("Library/Containers/*/Data/Library/Caches") into the roots that exist
// below a base folder. A root is reached from its base without any link: the root and every
// folder between the base and it are real entries at their own names, so its canonical path is
// the base's canonical path plus the pattern's names. A link planted anywhere on the way (even
// one to another folder of the same home) carries no rule anywhere.
struct RootPatterns {
    // Real folders of a folder (hidden ones included, links left out) in listing order; empty
    // when the folder cannot be listed.
    static std::vector<std::filesystem::path> subdirectories(const std::filesystem::path& folder);

    // Every existing root of the patterns, pattern by pattern.
    static std::vector<std::filesystem::path> expand(const std::vector<std::string>& patterns,
                                                     const std::filesystem::path& base);
    // The rule's roots; a pattern with root markers keeps a root only when its parent folder holds
    // one of the markers.
    static std::vector<std::filesystem::path> expand(const JunkRule& rule, const std::filesystem::path& base);

    // The names that lead from the base to the path: the path lies below the base as written, or
    // below the base's canonical path (then `canonicalBase` is set). Absent when it lies
    // elsewhere or takes a "." or ".." step.
    struct Way {
        std::filesystem::path names;
        bool canonicalBase = false;
    };
    static std::optional<Way> wayFrom(const std::filesystem::path& base, const std::filesystem::path& path);

    // The folder at path, opened from the base through real folders only; absent when any of them
    // is a link, is missing, or the path does not lie below the base.
    static std::optional<HeldFolder> hold(const std::filesystem::path& path,
                                          const std::filesystem::path& base);
    // Whether the entry at path is still reached from the base without a link: every folder on the
    // way is a real folder and the entry itself exists and is no link. The base itself is no such
    // entry.
    static bool reachedWithoutLinks(const std::filesystem::path& path, const std::filesystem::path& base);

    RootPatterns() = delete;
};

} // namespace kestrane
