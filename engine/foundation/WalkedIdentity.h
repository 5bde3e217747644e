#pragma once

#include "engine/foundation/ScanItem.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// The identity of an entry as a walk meets it: reached from a folder one real folder at a time, no
// link followed on the way nor at the entry, with the folder it lies in beside it. A listing that
// offers an entry for removal records this, and so does a confirmation of an entry no walk met, so
// the removal can tell the entry it acts on is that one. Never an lstat of the whole path, which
// follows a link in any folder name above the entry.
struct WalkedIdentity {
    // Reached from `root` (its own path followed, as the caller trusts it) through `names`;
    // nothing when the walk fails or nothing is at the last name.
    static std::optional<ItemIdentity> along(const std::filesystem::path& root,
                                             const std::vector<std::string>& names);
    // The same for `item` walked from the deepest of `bases` it lies below (both taken lexically);
    // nothing for an item below none of them.
    static std::optional<ItemIdentity> below(const std::vector<std::filesystem::path>& bases,
                                             const std::filesystem::path& item);
};

} // namespace kestrane
