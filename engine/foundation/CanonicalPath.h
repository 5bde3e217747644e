#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The one written form of a path that the engine compares, and whether a path lies where a
// file-system call might block on a network or automounted volume.
class CanonicalPath {
public:
    // Existing paths come back fully resolved; a path whose last components do not exist yet
    // comes back as its resolved existing ancestor followed by the missing components as written.
    static std::string of(const std::filesystem::path& path);
    // The path as written, with nothing resolved: "." and ".." folded lexically and no trailing
    // slash (but "/" itself).
    static std::string lexical(const std::filesystem::path& path);

    // Lexical only: never touches the path. A path equal to or inside one of the local roots is
    // never reported.
    // The network mounts are those of this process's mount table, read once.
    static bool mayWaitOnNetwork(std::string_view path, const std::vector<std::string>& localRoots);
    // The same over the given network mount points (as networkMountPoints lists them).
    static bool mayWaitOnNetwork(std::string_view path, const std::vector<std::string>& localRoots,
                                 const std::vector<std::string>& networkMounts);

    // The label of the file system mounted at "/", empty when it has none. Read once.
    static const std::string& bootVolumeName();

    // Mount points of network, FUSE and automount file systems in a /proc/self/mountinfo text
    // ("/" itself excluded), decoded and in the order listed.
    static std::vector<std::string> networkMountPoints(std::string_view mountinfo);

private:
    static std::string withoutDataVolume(const std::string& path);
    static bool waitsOnNetwork(std::string_view path, const std::vector<std::string>& localRoots,
                               const std::vector<std::string>& loweredMounts);
};

} // namespace kestrane
