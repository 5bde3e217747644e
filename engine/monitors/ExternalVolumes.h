#pragma once

#include "platform/BlockDevices.h"
#include "platform/Mounts.h"
#include "platform/Processes.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrane {

// One mounted volume a person attached: a disk on USB, a card, an image, a share.
struct ExternalVolume {
    std::filesystem::path url; // the mount point; the identity
    std::string name;
    std::optional<std::int64_t> total;
    std::optional<std::int64_t> available;
    bool operator==(const ExternalVolume&) const = default;
};

// The mounted external volumes, grouped by physical disk for ejecting, and the processes that
// keep one busy. Stateless; callers run it off the main thread.
struct ExternalVolumes {
    // Another mounted volume on the same physical disk.
    struct OtherVolume {
        std::filesystem::path url;
        std::string name;
        bool operator==(const OtherVolume&) const = default;
    };
    struct AskFirst {
        std::vector<OtherVolume> others;
        bool operator==(const AskFirst&) const = default;
    };
    struct WholeDisk {
        bool operator==(const WholeDisk&) const = default;
    };
    struct VolumeOnly {
        bool operator==(const VolumeOnly&) const = default;
    };
    using EjectPlan = std::variant<AskFirst, WholeDisk, VolumeOnly>;
    // The physical disk of a mounted volume, absent when unknown.
    using DiskOf = std::function<std::optional<std::string>(const std::filesystem::path& volume)>;

    // Where the readings come from: the mount table and the block devices of the running system
    // by default, and the home and user whose mounts count as browsable.
    struct System {
        std::string mountinfo;
        BlockDevices devices;
        std::filesystem::path home;
        std::string user;

        static System live();
        std::optional<std::string> physicalDisk(const std::filesystem::path& volume) const;
        // The mounts as the file managers show them: no system file system, no "/." in the path,
        // under /media/, /run/media/<user>/ or the home.
        std::vector<Mounts::Mount> browsable() const;
    };

    // Sorted by name as a file manager sorts; the root, and internal disks that are not
    // removable, are left out.
    static std::vector<ExternalVolume> list(const System& system = System::live());
    static std::optional<std::vector<OtherVolume>> othersOnDisk(const std::filesystem::path& volume,
                                                                const System& system = System::live());
    // The volume first, then every other mount on its disk in mount order.
    static std::vector<std::filesystem::path> mountsOnDisk(const std::filesystem::path& volume,
                                                           const System& system = System::live());
    static EjectPlan ejectPlan(const std::optional<std::vector<OtherVolume>>& others,
                               const std::optional<std::vector<OtherVolume>>& confirmed);
    // The processes holding a file, working folder or root on the volume, ascending; absent when
    // the volume or the process table cannot be read.
    static std::optional<std::vector<std::int32_t>> users(const std::filesystem::path& volume,
                                                          const Processes& table = Processes::live());
};

} // namespace kestrane
