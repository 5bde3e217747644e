#pragma once

#include <filesystem>
#include <optional>
#include <string>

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
    };

    VolumeEject();
    explicit VolumeEject(Places places);

    // The system's description of why it refused; none when the volume is gone.
    std::optional<std::string> volumeOnly(const std::filesystem::path& mountPoint) const;
    // Every mounted file system of the volume's drive, then the drive powered off (or ejected),
    // or a disk image detached.
    std::optional<std::string> wholeDisk(const std::filesystem::path& mountPoint) const;

private:
    std::optional<std::string> byTool(const std::filesystem::path& mountPoint) const;

    Places places_;
};

} // namespace kestrane::ui
