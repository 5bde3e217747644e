#include "engine/storage/VolumeBoundary.h"

#include <map>
#include <string_view>
#include <sys/stat.h>

namespace kestrane {

namespace {

// Whether `path` is `folder` or lies below it.
bool within(std::string_view path, std::string_view folder) {
    if (folder == "/") return true;
    return path == folder ||
           (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// Appended piece by piece: GCC 12 reports a false overlap for a literal joined with a string.
std::string joined(const std::string& base, std::string_view rest) {
    if (rest.empty()) return base;
    std::string path = base;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(rest);
    return path;
}

} // namespace

VolumeBoundary VolumeBoundary::live(const std::string& root) {
    struct stat info {};
    if (::lstat(root.c_str(), &info) != 0) return {};
    return of(root, static_cast<std::uint64_t>(info.st_dev), Mounts::parse(Mounts::liveTable()));
}

VolumeBoundary VolumeBoundary::of(const std::string& root, std::uint64_t rootDevice,
                                  const std::vector<Mounts::Mount>& mounts) {
    // A mount point listed twice shows what was mounted last.
    std::map<std::string, const Mounts::Mount*> top;
    for (const auto& mount : mounts)
        top[mount.mountPoint] = &mount;
    // The walked tree as a folder of its file system: the root's mount shows its own root folder.
    const Mounts::Mount* rootMount = nullptr;
    for (const auto& [point, mount] : top)
        if (within(root, point) && (!rootMount || point.size() > rootMount->mountPoint.size()))
            rootMount = mount;
    if (!rootMount) return {};
    const std::string_view below =
        std::string_view(root).substr(rootMount->mountPoint == "/" ? 1 : rootMount->mountPoint.size());
    const std::string tree = joined(rootMount->root, below.starts_with("/") ? below.substr(1) : below);

    VolumeBoundary boundary;
    for (const auto& [point, mount] : top) {
        if (mount == rootMount || mount->device != rootDevice) continue;
        if (within(mount->root, tree) || within(tree, mount->root))
            boundary.overlappingMounts.insert(point);
        else
            boundary.sameDeviceMounts.insert(point);
    }
    return boundary;
}

std::vector<std::pair<std::string, std::uint64_t>> VolumeBoundary::mounts() {
    std::vector<std::pair<std::string, std::uint64_t>> list;
    for (const auto& mount : Mounts::parse(Mounts::liveTable()))
        list.emplace_back(mount.mountPoint, mount.device);
    return list;
}

} // namespace kestrane
