/*
 * Reduces paths to one comparable spelling and judges from the text alone whether touching a path
 * could block on a network volume. `of` asks the file system: it climbs to the nearest ancestor
 * that can be reached, resolves that, then puts the missing components back. Both
 * `mayWaitOnNetwork` overloads end in `waitsOnNetwork`, which expects mount points already
 * lower-cased. The live mount list and the boot volume label are function-local statics, filled on
 * first use and kept until the process ends.
 */
#include "engine/foundation/CanonicalPath.h"

#include "engine/foundation/UnicodeText.h"
#include "platform/Mounts.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view dataVolumePrefix = "/System/Volumes/Data/";
// One less than the prefix length: the final slash stays in the remainder, so
// "/System/Volumes/Data/Users/x" is cut to "/Users/x", still absolute.
constexpr std::size_t dataVolumeStemLength = 20; // "/System/Volumes/Data"

// /home/ is left out: on Linux the local home folders live there.
constexpr std::array<std::string_view, 3> networkPrefixes = {"/network/", "/net/",
                                                             "/system/volumes/data/home/"};
constexpr std::string_view volumesPrefix = "/volumes/";

// Lower-cased mount points, compared like the fixed prefixes.
std::vector<std::string> lowerCased(std::vector<std::string> points) {
    for (auto& p : points)
        p = UnicodeText::lower(p);
    return points;
}

// The live table is read once: mounts made later are not seen.
const std::vector<std::string>& liveNetworkMounts() {
    static const std::vector<std::string> points =
        lowerCased(CanonicalPath::networkMountPoints(Mounts::liveTable()));
    return points;
}

bool isInside(std::string_view path, std::string_view root) {
    if (path == root) return true;
    if (root == "/") return false;
    // The slash check stops at component borders: "/mnt/nas2" starts with "/mnt/nas" but is not
    // inside it.
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

} // namespace

std::string CanonicalPath::lexical(const std::filesystem::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string CanonicalPath::of(const fs::path& given) {
    std::error_code ec;
    fs::path path = given.empty() ? fs::current_path(ec) : fs::absolute(given, ec);
    if (path.empty()) path = given;
    path = path.lexically_normal();
    std::string current = path.string();
    while (current.size() > 1 && current.back() == '/')
        current.pop_back();

    std::vector<std::string> missing;
    // If only "/a" exists, "/a/b/c" ends with `current` "/a" and `missing` {"b", "c"}; inserting
    // at the front keeps the path order. stat follows links, so a dangling link counts as missing
    // and keeps its name as written.
    while (true) {
        struct stat info {};
        if (::stat(current.c_str(), &info) == 0 || current == "/") break;
        const auto slash = current.rfind('/');
        missing.insert(missing.begin(), current.substr(slash + 1));
        current = slash == 0 ? std::string("/") : current.substr(0, slash);
    }

    // Given a null buffer, realpath allocates the result, which must be freed here. On failure
    // `current` stays as it was.
    if (char* resolved = ::realpath(current.c_str(), nullptr)) {
        current = resolved;
        std::free(resolved);
    }
    std::string result = withoutDataVolume(current);
    for (const auto& component : missing) {
        // A result of "/" already ends in a slash; a second one would give "//x".
        if (result.back() != '/') result.push_back('/');
        result += component;
    }
    return result;
}

std::string CanonicalPath::withoutDataVolume(const std::string& path) {
    if (!path.starts_with(dataVolumePrefix)) return path;
    const std::string candidate = path.substr(dataVolumeStemLength);
    struct stat a {};
    struct stat b {};
    // The short form is used only when both names exist and share device and inode, so two
    // different files are never merged into one path.
    if (::lstat(path.c_str(), &a) != 0 || ::lstat(candidate.c_str(), &b) != 0) return path;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? candidate : path;
}

bool CanonicalPath::mayWaitOnNetwork(std::string_view path, const std::vector<std::string>& localRoots) {
    return waitsOnNetwork(path, localRoots, liveNetworkMounts());
}

bool CanonicalPath::mayWaitOnNetwork(std::string_view path, const std::vector<std::string>& localRoots,
                                     const std::vector<std::string>& networkMounts) {
    return waitsOnNetwork(path, localRoots, lowerCased(networkMounts));
}

bool CanonicalPath::waitsOnNetwork(std::string_view path, const std::vector<std::string>& localRoots,
                                   const std::vector<std::string>& loweredMounts) {
    const std::string lowered = UnicodeText::lower(path);
    // Local roots are tested first, so one lying below a network prefix or mount still answers
    // false.
    for (const auto& root : localRoots) {
        const std::string lowRoot = UnicodeText::lower(root);
        if (lowered == lowRoot || (lowered.starts_with(lowRoot) && lowered.size() > lowRoot.size() &&
                                   lowered[lowRoot.size()] == '/'))
            return false;
    }
    for (auto prefix : networkPrefixes)
        if (lowered.starts_with(prefix)) return true;
    for (const auto& mountPoint : loweredMounts)
        if (isInside(lowered, mountPoint)) return true;
    if (lowered.starts_with(volumesPrefix)) {
        // With the label "Root", "/Volumes/Root/x" answers false and "/Volumes/USB/x" true.
        const std::string bootPrefix =
            std::string(volumesPrefix) + UnicodeText::lower(bootVolumeName()) + "/";
        return !lowered.starts_with(bootPrefix);
    }
    return false;
}

const std::string& CanonicalPath::bootVolumeName() {
    static const std::string name = Mounts::rootVolumeLabel();
    return name;
}

std::vector<std::string> CanonicalPath::networkMountPoints(std::string_view mountinfo) {
    std::vector<std::string> points;
    // The non-const reference lets the mount point be moved out of the temporary list.
    for (auto& entry : Mounts::parse(mountinfo))
        if (Mounts::mayWaitOnServer(entry.type) && entry.mountPoint != "/")
            points.push_back(std::move(entry.mountPoint));
    return points;
}

} // namespace kestrane
