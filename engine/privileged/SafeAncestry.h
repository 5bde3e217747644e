#pragma once

#include <cstdint>
#include <set>
#include <string_view>

namespace kestrane {

// Whether nobody but a trusted owner can have swapped anything on the way to a path: every
// existing folder from "/" down is a real folder (no link), owned by a trusted owner and not
// writable by group or others unless it is sticky. The walk opens each folder by descriptor and
// judges it on that descriptor. It stops at the first component that provably does not exist, and
// holds there only when the folder above it is writable by its trusted owner alone (no group or
// other write, sticky or not): in a folder others may write to, they could create the missing
// name afterwards, as a link. Any other failure to look refuses.
class SafeAncestry {
public:
    // `path` must be absolute. Only its last component may be something other than a folder.
    static bool holds(std::string_view path, const std::set<std::uint32_t>& trustedOwners);
};

} // namespace kestrane
