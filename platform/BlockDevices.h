#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrane {

// The kernel's block devices (/sys/dev/block, /sys/block), or a fixture folder laid out like /sys:
// which whole physical disk holds a file system, and whether that disk is built in.
class BlockDevices {
public:
    explicit BlockDevices(std::filesystem::path sys = "/sys");

    // The whole physical disk (as "sdb") under the device of a file system (its dev_t): a
    // partition gives its disk, a mapped or RAID device the disk below it (through "slaves/").
    // Absent for a device that is no block device (a tmpfs, a network share) or unknown.
    std::optional<std::string> wholeDisk(std::uint64_t device) const;
    // A fixed disk ("removable" 0) not attached through USB, FireWire, Thunderbolt or MMC, and no
    // disk image.
    bool isInternal(const std::string& disk) const;
    // A loop device with a backing file ("loop/backing_file"): an image a person attached.
    bool isDiskImage(const std::string& disk) const;
    // A disk whose heads move ("queue/rotational" 1): reads go best in the order of the blocks.
    // A virtio disk says 1 whatever medium its host keeps it on, because the host tells the guest
    // nothing of it; the host orders the reads itself, so such a disk counts as one whose heads do
    // not move.
    bool isRotational(const std::string& disk) const;

private:
    std::optional<std::string> outermost(const std::string& disk, int depth) const;

    std::filesystem::path sys_;
};

} // namespace kestrane
