#pragma once

#include "platform/HeldFolder.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestrane {

// Listings of the user's folders that leave each folder's access time as it was: they read
// through a held folder, where the standard library's directory iterator would date every folder
// a scan merely looks into.
struct FolderListing {
    // The names in the folder, in directory order. False when it cannot be opened or read to its
    // end; the names read until then are kept.
    static bool names(const std::filesystem::path& folder, std::vector<std::string>& names);
    // The paths of the folder's entries (folder / name), in directory order; those read until a
    // failure, none when it cannot be opened.
    static std::vector<std::filesystem::path> entries(const std::filesystem::path& folder);

    // Answers whether to go down into the entry (asked of every entry, heeded for real folders).
    using Visit = std::function<bool(const std::filesystem::path& path, HeldFolder::Kind kind)>;
    // Calls visit for every entry below the folder (links on its own path followed), each folder
    // before its contents, going down only into real folders, never through a link. False when a
    // folder could not be opened or read to its end: the walk stops there, or, with
    // skipUnreadable, leaves out only the folders it may not open.
    static bool walk(const std::filesystem::path& folder, const Visit& visit, bool skipUnreadable = false);
};

} // namespace kestrane
