#pragma once

#include "engine/foundation/ToolCommand.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::ui {

// Unmounts a volume, or every file system of its disk and then the disk itself, without asking
// the user for anything: through udisks2 on the system bus for the volumes it manages, through
// the unmount tools for the others (network shares, FUSE mounts). Blocking; call it off the GUI
// thread. One instance per calling thread.
class VolumeEject {
public:
    struct Places {
        // The bus udisks2 is on; empty for the system bus.
        std::string busAddress;
        std::filesystem::path mountinfo = "/proc/self/mountinfo";
        std::filesystem::path umount = "/usr/bin/umount";
        std::filesystem::path fusermount = "/usr/bin/fusermount3";
        std::filesystem::path losetup = "/usr/sbin/losetup";
        // The kernel's block devices, laid out like /sys.
        std::filesystem::path sys = "/sys";
    };

    VolumeEject();
    explicit VolumeEject(Places places);

    // The system's description of why it refused; none when the volume is gone.
    std::optional<std::string> volumeOnly(const std::filesystem::path& mountPoint) const;
    // Every mounted file system of the volume's drive, then the drive powered off (or ejected),
    // or a disk image detached.
    std::optional<std::string> wholeDisk(const std::filesystem::path& mountPoint) const;

    // What the unmount tools run where udisks2 does not manage the volume: the volume's unmount or,
    // for the whole disk, every mounted file system of its disk (the latest mounted first, so a
    // nested mount goes before the one it lies in) and then a disk image's loop device detached.
    // Empty when the volume is gone; absent when the mount table cannot be read.
    std::optional<std::vector<ToolCommand>> toolSteps(const std::filesystem::path& mountPoint,
                                                      bool wholeDisk) const;

private:
    std::optional<std::string> byTool(const std::filesystem::path& mountPoint, bool wholeDisk) const;

    Places places_;
};

} // namespace kestrane::ui
