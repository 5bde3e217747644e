#include "engine/foundation/CanonicalPath.h"

#include "engine/foundation/UnicodeText.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view dataVolumePrefix = "/System/Volumes/Data/";
constexpr std::size_t dataVolumeStemLength = 20; // "/System/Volumes/Data"

// /home/ is left out: on Linux the local home folders live there.
constexpr std::array<std::string_view, 3> networkPrefixes = {"/network/", "/net/",
                                                             "/system/volumes/data/home/"};
constexpr std::string_view volumesPrefix = "/volumes/";

// File systems whose calls may wait on a server or on a user-space process.
constexpr std::array<std::string_view, 19> networkTypes = {
    "nfs",  "nfs4",  "cifs",   "smb3", "smbfs",  "ncpfs",    "9p",    "afs",  "ceph",  "glusterfs",
    "coda", "davfs", "lustre", "gpfs", "beegfs", "orangefs", "pvfs2", "fuse", "autofs"};

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool isNetworkType(std::string_view type) {
    if (startsWith(type, "fuse.")) return true;
    for (auto known : networkTypes)
        if (type == known) return true;
    return false;
}

// mountinfo writes space, tab, newline and backslash as three-digit octal escapes.
std::string decodeOctal(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto d = field.substr(i + 1, 3);
            if (d[0] >= '0' && d[0] <= '3' && d[1] >= '0' && d[1] <= '7' && d[2] >= '0' && d[2] <= '7') {
                out.push_back(static_cast<char>((d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<std::string_view> splitSpaces(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto next = line.find(' ', pos);
        const auto end = next == std::string_view::npos ? line.size() : next;
        if (end > pos) fields.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return fields;
}

struct MountEntry {
    std::string mountPoint;
    std::string type;
    std::string source;
};

std::vector<MountEntry> parseMountinfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto nl = text.find('\n', pos);
        const auto line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        const auto fields = splitSpaces(line);
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (fields.size() < 5 || dash + 1 >= fields.size()) continue;
        entries.push_back({decodeOctal(fields[4]), std::string(fields[dash + 1]),
                           dash + 2 < fields.size() ? decodeOctal(fields[dash + 2]) : std::string()});
    }
    return entries;
}

std::string readLiveMountinfo() {
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lower-cased mount points, compared like the fixed prefixes.
struct MountTable {
    std::mutex lock;
    std::shared_ptr<const std::vector<std::string>> points;
};

MountTable& mountTable() {
    static MountTable table;
    return table;
}

std::shared_ptr<const std::vector<std::string>> lowerCased(std::vector<std::string> points) {
    for (auto& p : points)
        p = UnicodeText::lower(p);
    return std::make_shared<const std::vector<std::string>>(std::move(points));
}

std::shared_ptr<const std::vector<std::string>> currentNetworkMounts() {
    auto& table = mountTable();
    std::lock_guard guard(table.lock);
    if (!table.points) table.points = lowerCased(CanonicalPath::networkMountPoints(readLiveMountinfo()));
    return table.points;
}

bool isInside(std::string_view path, std::string_view root) {
    if (path == root) return true;
    if (root == "/") return false;
    return path.size() > root.size() && startsWith(path, root) && path[root.size()] == '/';
}

// udev writes unusual label bytes as \xNN.
std::string decodeUdevLabel(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            const std::string hex(name.substr(i + 2, 2));
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return out;
}

std::string readBootVolumeName() {
    struct stat root {};
    if (::stat("/", &root) != 0) return {};
    std::string rootSource;
    for (const auto& entry : parseMountinfo(readLiveMountinfo()))
        if (entry.mountPoint == "/") rootSource = entry.source; // the last one is on top
    std::error_code ec;
    const auto resolvedSource = rootSource.empty() ? fs::path() : fs::canonical(rootSource, ec);
    for (fs::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
        struct stat device {};
        if (::stat(it->path().c_str(), &device) != 0 || !S_ISBLK(device.st_mode)) continue;
        std::error_code resolveError;
        const bool sameSource =
            !resolvedSource.empty() && fs::canonical(it->path(), resolveError) == resolvedSource;
        if (device.st_rdev == root.st_dev || sameSource)
            return decodeUdevLabel(it->path().filename().string());
    }
    return {};
}

} // namespace

std::string CanonicalPath::of(const fs::path& given) {
    std::error_code ec;
    fs::path path = given.empty() ? fs::current_path(ec) : fs::absolute(given, ec);
    if (path.empty()) path = given;
    path = path.lexically_normal();
    std::string current = path.string();
    while (current.size() > 1 && current.back() == '/')
        current.pop_back();

    std::vector<std::string> missing;
    while (true) {
        struct stat info {};
        if (::stat(current.c_str(), &info) == 0 || current == "/") break;
        const auto slash = current.rfind('/');
        missing.insert(missing.begin(), current.substr(slash + 1));
        current = slash == 0 ? std::string("/") : current.substr(0, slash);
    }

    if (char* resolved = ::realpath(current.c_str(), nullptr)) {
        current = resolved;
        std::free(resolved);
    }
    std::string result = withoutDataVolume(current);
    for (const auto& component : missing) {
        if (result.back() != '/') result.push_back('/');
        result += component;
    }
    return result;
}

std::string CanonicalPath::withoutDataVolume(const std::string& path) {
    if (!startsWith(path, dataVolumePrefix)) return path;
    const std::string candidate = path.substr(dataVolumeStemLength);
    struct stat a {};
    struct stat b {};
    if (::lstat(path.c_str(), &a) != 0 || ::lstat(candidate.c_str(), &b) != 0) return path;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? candidate : path;
}

bool CanonicalPath::mayWaitOnNetwork(std::string_view path, const std::vector<std::string>& localRoots) {
    const std::string lowered = UnicodeText::lower(path);
    for (const auto& root : localRoots) {
        const std::string lowRoot = UnicodeText::lower(root);
        if (lowered == lowRoot || (startsWith(lowered, lowRoot) && lowered.size() > lowRoot.size() &&
                                   lowered[lowRoot.size()] == '/'))
            return false;
    }
    for (auto prefix : networkPrefixes)
        if (startsWith(lowered, prefix)) return true;
    for (const auto& mountPoint : *currentNetworkMounts())
        if (isInside(lowered, mountPoint)) return true;
    if (startsWith(lowered, volumesPrefix)) {
        const std::string bootPrefix =
            std::string(volumesPrefix) + UnicodeText::lower(bootVolumeName()) + "/";
        return !startsWith(lowered, bootPrefix);
    }
    return false;
}

const std::string& CanonicalPath::bootVolumeName() {
    static const std::string name = readBootVolumeName();
    return name;
}

std::vector<std::string> CanonicalPath::networkMountPoints(std::string_view mountinfo) {
    std::vector<std::string> points;
    for (auto& entry : parseMountinfo(mountinfo))
        if (isNetworkType(entry.type) && entry.mountPoint != "/")
            points.push_back(std::move(entry.mountPoint));
    return points;
}

void CanonicalPath::useMountTableForTests(std::optional<std::string> mountinfo) {
    auto& table = mountTable();
    std::lock_guard guard(table.lock);
    table.points = mountinfo ? lowerCased(networkMountPoints(*mountinfo)) : nullptr;
}

} // namespace kestrane
