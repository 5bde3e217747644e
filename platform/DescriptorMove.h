#pragma once

#include "platform/DescriptorRemoval.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace kestrane {

// Moves one entry to another folder the way `mkdir -p` of the destination folder and `mv -n`
// would, by descriptor: the source folder and the folder above the destination are held from "/"
// down with every folder checked (RootedFolder), the destination folder is created there if missing
// and must then pass the same owner rule, and the entry is renamed between the held folders without
// ever replacing anything (renameExclusivelyAt). A link on either way refuses.
class DescriptorMove {
public:
    // Judges the entry found at `from` in its held folder (its device, inode and birth time, no
    // link followed) before it is moved: false leaves it where it is.
    using MayTake = DescriptorRemoval::MayTake;

    // Nothing when `from` now is at `to`; else the reason, in German, without any path in it.
    static std::optional<std::string> move(std::string_view from, std::string_view to,
                                           const std::set<std::uint32_t>& trustedOwners,
                                           const MayTake& mayTake = {});
};

} // namespace kestrane
