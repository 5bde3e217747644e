#pragma once

#include "platform/Mounts.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestrane {

// Which mount points below a walked root still belong to its file system. A mount on the root's
// own device is a bind mount: it is entered when the folder it shows lies apart from the walked
// tree, and left out as a twin when that folder overlaps the tree (it would count it twice, or
// without end).
struct VolumeBoundary {
    std::set<std::string> sameDeviceMounts;  // entered, after the rest of the root's file system
    std::set<std::string> overlappingMounts; // bind mounts of folders of the walked tree: twins

    // From the live mount table and the root's device (lstat); both sets empty when either cannot
    // be read, so that every mount point met counts as another volume.
    static VolumeBoundary live(const std::string& root);
    // The same over a given table and device.
    static VolumeBoundary of(const std::string& root, std::uint64_t rootDevice,
                             const std::vector<Mounts::Mount>& mounts);
    // Mount point and device of every mounted file system.
    static std::vector<std::pair<std::string, std::uint64_t>> mounts();
};

} // namespace kestrane
