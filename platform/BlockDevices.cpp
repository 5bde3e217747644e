/*
 * Answers questions about disks by reading the tree under sys_, changing nothing there.
 * wholeDisk() turns a device number into a folder, steps from a partition to its disk and lets
 * outermost() follow the slaves down to a disk that has none. The resulting name is the form the
 * other three public methods take.
 */
#include "platform/BlockDevices.h"

#include "platform/KernelFiles.h"

#include <algorithm>
#include <sys/sysmacros.h>
#include <system_error>
#include <vector>

namespace kestrane {

namespace fs = std::filesystem;

BlockDevices::BlockDevices(fs::path sys) : sys_(std::move(sys)) {}

std::optional<std::string> BlockDevices::wholeDisk(std::uint64_t device) const {
    // For 8:17 the link may lead to a folder ending in "sdb/sdb1"; that one has a "partition"
    // entry, so its parent gives "sdb".
    const fs::path link =
        sys_ / "dev" / "block" / (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    std::error_code error;
    const fs::path resolved = fs::canonical(link, error);
    if (error) return std::nullopt;
    // A partition's folder lies inside its disk's folder.
    const fs::path disk = fs::exists(resolved / "partition", error) ? resolved.parent_path() : resolved;
    return outermost(disk.filename().string(), 0);
}

std::optional<std::string> BlockDevices::outermost(const std::string& disk, int depth) const {
    // The limit bounds the recursion through stacked devices; beyond it the disk counts as
    // unknown.
    if (disk.empty() || depth > 8) return std::nullopt;
    const fs::path slaves = sys_ / "block" / disk / "slaves";
    std::error_code error;
    std::vector<std::string> below;
    for (fs::directory_iterator it(slaves, error), end; !error && it != end; it.increment(error))
        below.push_back(it->path().filename().string());
    if (below.empty()) return disk;
    // Directory order is arbitrary, so sorting makes the choice repeatable: with sdb1 and sda1
    // below, the walk goes on with sda1.
    std::sort(below.begin(), below.end());
    // The slave may be a partition: its disk is the folder that holds it.
    const fs::path slave = fs::canonical(sys_ / "class" / "block" / below.front(), error);
    if (error) return std::nullopt;
    const bool partition = fs::exists(slave / "partition", error);
    return outermost((partition ? slave.parent_path() : slave).filename().string(), depth + 1);
}

bool BlockDevices::isRotational(const std::string& disk) const {
    if (KernelFiles::number(sys_ / "block" / disk / "queue" / "rotational") != 1) return false;
    std::error_code error;
    const fs::path driver = fs::read_symlink(sys_ / "block" / disk / "device" / "driver", error);
    // A driver link that cannot be read leaves the kernel's word standing, so the disk counts as
    // rotational.
    return error || driver.filename() != "virtio_blk";
}

bool BlockDevices::isDiskImage(const std::string& disk) const {
    const auto backing = KernelFiles::text(sys_ / "block" / disk / "loop" / "backing_file", 1 << 16);
    return backing && backing->find_first_not_of(" \n") != std::string::npos;
}

bool BlockDevices::isInternal(const std::string& disk) const {
    // A loop device is a fixed "virtual" disk to the kernel, yet the file behind it was attached.
    if (isDiskImage(disk)) return false;
    if (KernelFiles::number(sys_ / "block" / disk / "removable") != 0) return false;
    std::error_code error;
    // The resolved path spells out the buses a disk hangs on; the search takes prefixes of a
    // component, so "/usb" also matches "/usb1".
    const std::string path = fs::canonical(sys_ / "block" / disk, error).string();
    if (error) return false;
    for (const char* bus : {"/usb", "/firewire", "/thunderbolt", "/mmc"}) {
        if (path.find(bus) != std::string::npos) return false;
    }
    return true;
}

} // namespace kestrane
