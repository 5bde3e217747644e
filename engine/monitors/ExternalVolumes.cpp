/*
 * Lists the volumes a person attached, finds what else lies on the same physical disk and decides
 * how far an eject may reach. The lookups work on a System, which holds the text of the mount
 * table together with the devices, the home folder and the user. list() and othersOnDisk() start
 * from its browsable() mounts, mountsOnDisk() from the whole table. ejectPlan() then weighs the
 * other volumes against those already confirmed.
 */
#include "engine/monitors/ExternalVolumes.h"

#include "engine/foundation/UnicodeText.h"
#include "platform/Accounts.h"
#include "platform/FileStatus.h"
#include "platform/SystemProbe.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <set>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// File systems of the system itself, never a volume a person attached.
bool isSystemType(const std::string& type) {
    static const std::set<std::string> system{
        "autofs",   "bpf",      "cgroup",  "cgroup2",   "configfs",   "debugfs",    "devpts",
        "devtmpfs", "efivarfs", "fusectl", "hugetlbfs", "mqueue",     "nsfs",       "overlay",
        "proc",     "pstore",   "ramfs",   "rootfs",    "rpc_pipefs", "securityfs", "selinuxfs",
        "squashfs", "sysfs",    "tmpfs",   "tracefs",   "binfmt_misc"};
    return system.contains(type);
}

std::string nameOf(const fs::path& mountPoint) {
    const std::string last = mountPoint.filename().string();
    // The root has no last component and is shown as "/".
    return last.empty() ? mountPoint.string() : last;
}

// True only strictly inside the folder: "/home/u/disk" lies in "/home/u", while "/home/u2" and
// "/home/u" itself do not. An empty folder holds nothing, which covers an unknown home.
bool lies(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.size() > folder.size() && path.starts_with(folder) &&
           (folder.back() == '/' || path[folder.size()] == '/');
}

} // namespace

ExternalVolumes::System ExternalVolumes::System::live() {
    // Without an account the name stays empty, and browsable() then leaves out the places under
    // /run/media.
    const auto account = Accounts::user(::getuid());
    return {Mounts::liveTable(), BlockDevices(), UserFolders::home().value_or(fs::path()),
            account ? account->name : std::string()};
}

std::vector<Mounts::Mount> ExternalVolumes::System::browsable() const {
    std::vector<Mounts::Mount> found;
    for (Mounts::Mount& mount : Mounts::parse(mountinfo)) {
        const std::string& path = mount.mountPoint;
        // "/." finds a hidden folder anywhere in the path, so "/home/u/.cache/x" is left out.
        if (isSystemType(mount.type) || path.find("/.") != std::string::npos) continue;
        const bool attached = lies(path, "/media/") ||
                              (!user.empty() && lies(path, "/run/media/" + user + "/")) ||
                              lies(path, home.string());
        // `path` refers into `mount` and must not be used after this move.
        if (attached) found.push_back(std::move(mount));
    }
    return found;
}

std::optional<std::string> ExternalVolumes::System::physicalDisk(const fs::path& volume) const {
    // Both sides are normalized as text only, so "/media/a/../b" equals "/media/b", but links are
    // not resolved.
    const std::string wanted = volume.lexically_normal().string();
    std::optional<std::uint64_t> device;
    for (const Mounts::Mount& mount : Mounts::parse(mountinfo)) {
        // No early exit: of two mounts on the same point the later one covers the earlier and is
        // the one seen there.
        if (fs::path(mount.mountPoint).lexically_normal().string() == wanted)
            device = mount.device; // the last wins
    }
    if (!device) return std::nullopt;
    return devices.wholeDisk(*device);
}

std::vector<ExternalVolume> ExternalVolumes::list(const System& system) {
    std::vector<ExternalVolume> volumes;
    for (const Mounts::Mount& mount : system.browsable()) {
        const auto disk = system.devices.wholeDisk(mount.device);
        // A mount with no known disk stays in the list, since nothing shows it to be internal.
        if (mount.mountPoint == "/" || (disk && system.devices.isInternal(*disk))) continue;
        ExternalVolume volume{mount.mountPoint, nameOf(mount.mountPoint), std::nullopt, std::nullopt};
        // When the space cannot be read, the volume is still listed, with both numbers absent.
        if (const auto space = SystemProbe::disk(mount.mountPoint)) {
            volume.total = space->total;
            volume.available = space->available;
        }
        volumes.push_back(std::move(volume));
    }
    std::stable_sort(volumes.begin(), volumes.end(), [](const ExternalVolume& a, const ExternalVolume& b) {
        return UnicodeText::compareAsFileNames(a.name, b.name) < 0;
    });
    return volumes;
}

std::optional<std::vector<ExternalVolumes::OtherVolume>> ExternalVolumes::othersOnDisk(const fs::path& volume,
                                                                                       const System& system) {
    const auto disk = system.physicalDisk(volume);
    // Absent means the disk is unknown; an empty list means the volume is alone on it. ejectPlan()
    // treats the two differently.
    if (!disk) return std::nullopt;
    const fs::path own = volume.lexically_normal();
    std::vector<OtherVolume> others;
    for (const Mounts::Mount& mount : system.browsable()) {
        const fs::path url = fs::path(mount.mountPoint).lexically_normal();
        // `disk` has a value here, so a mount without a known disk can never equal it.
        if (url == own || system.devices.wholeDisk(mount.device) != disk) continue;
        others.push_back({url, nameOf(url)});
    }
    // Equal names are ordered by path, so the same volumes give the same list whatever the order
    // of their mounts.
    std::stable_sort(others.begin(), others.end(), [](const OtherVolume& a, const OtherVolume& b) {
        return a.name != b.name ? a.name < b.name : a.url.string() < b.url.string();
    });
    return others;
}

std::vector<fs::path> ExternalVolumes::mountsOnDisk(const fs::path& volume, const System& system) {
    // The volume itself comes first, as the caller wrote it, and is the only answer when its disk
    // is unknown.
    std::vector<fs::path> mounts{volume};
    const auto disk = system.physicalDisk(volume);
    if (!disk) return mounts;
    const fs::path own = volume.lexically_normal();
    // Reads the whole table, unlike othersOnDisk(), so mounts in hidden or system places on this
    // disk are included.
    for (const Mounts::Mount& mount : Mounts::parse(system.mountinfo)) {
        if (fs::path(mount.mountPoint).lexically_normal() == own) continue;
        if (system.devices.wholeDisk(mount.device) == disk) mounts.emplace_back(mount.mountPoint);
    }
    return mounts;
}

ExternalVolumes::EjectPlan
ExternalVolumes::ejectPlan(const std::optional<std::vector<OtherVolume>>& others,
                           const std::optional<std::vector<OtherVolume>>& confirmed) {
    // With the disk unknown, nothing can be said about other volumes, so the plan stays with this
    // one.
    if (!others) return VolumeOnly{};
    const std::vector<OtherVolume> agreed = confirmed.value_or(std::vector<OtherVolume>{});
    // Each volume there now must have been confirmed; confirmed ones that have since gone do no
    // harm. With others {A, B} and only A confirmed, the answer is AskFirst with both. With no
    // others the test holds at once and the whole disk may go.
    const bool allAgreed = std::all_of(others->begin(), others->end(), [&](const OtherVolume& other) {
        return std::find(agreed.begin(), agreed.end(), other) != agreed.end();
    });
    if (allAgreed) return WholeDisk{};
    return AskFirst{*others};
}

std::optional<std::vector<std::int32_t>> ExternalVolumes::users(const fs::path& volume,
                                                                const Processes& table) {
    const auto status = FileStatus::typeOf(volume.c_str());
    const auto pids = table.pids();
    // Absent says that the question could not be answered, an empty list that no process is known
    // to use the volume.
    if (!status || !pids) return std::nullopt;
    std::vector<std::int32_t> users;
    for (const std::int32_t pid : *pids) {
        // A process whose files cannot be read is not known to use the volume.
        const auto held = table.heldDevices(pid);
        // The search relies on the held devices being in ascending order. Device numbers are
        // compared, not paths, so one held file anywhere on the file system is enough.
        if (held && std::binary_search(held->begin(), held->end(), status->device)) users.push_back(pid);
    }
    return users;
}

} // namespace kestrane
