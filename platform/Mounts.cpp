/*
 * Turns the kernel's mount table into entries, reports volume space, and finds the label of the
 * volume behind "/". Text flows one way: liveTable reads it, parse splits and unescapes it, and
 * rootVolumeLabel runs both to learn the source mounted at "/". That method then matches udev's
 * label links against the root's device number and source path. Nothing is cached, so each call
 * sees the system as it is at that moment.
 */
#include "platform/Mounts.h"

#include "platform/TextSplit.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <system_error>

namespace kestrane {

namespace {

// File systems whose calls may wait on a server or on a user-space process.
constexpr std::array<std::string_view, 19> networkTypes = {
    "nfs",  "nfs4",  "cifs",   "smb3", "smbfs",  "ncpfs",    "9p",    "afs",  "ceph",  "glusterfs",
    "coda", "davfs", "lustre", "gpfs", "beegfs", "orangefs", "pvfs2", "fuse", "autofs"};

// mountinfo writes space, tab, newline and backslash as three-digit octal escapes.
std::string decodeOctal(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // An escape needs three characters after the backslash; a shorter tail or other digits are
        // copied as they stand. The first digit stops at 3 so that the value fits one byte (\377
        // is 255). For example, \040 gives 0*64 + 4*8 + 0 = 32, a space.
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

// "major:minor" as a dev_t; 0 when malformed.
std::uint64_t deviceOf(std::string_view field) {
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) return 0;
    unsigned major = 0, minor = 0;
    const auto majorText = field.substr(0, colon), minorText = field.substr(colon + 1);
    if (std::from_chars(majorText.data(), majorText.data() + majorText.size(), major).ec != std::errc() ||
        std::from_chars(minorText.data(), minorText.data() + minorText.size(), minor).ec != std::errc())
        return 0;
    return makedev(major, minor);
}

// udev writes unusual label bytes as \xNN.
std::string decodeUdevLabel(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            const std::string hex(name.substr(i + 2, 2));
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            // Both characters must have been consumed as hex, otherwise the backslash is kept
            // literally. "\x20" yields 32, a space, and the loop skips the three characters after
            // the backslash.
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

} // namespace

std::string Mounts::liveTable() {
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    // Files in /proc report a size of 0, so the text is drained through the stream instead of
    // being sized first.
    text << in.rdbuf();
    return text.str();
}

std::vector<Mounts::Mount> Mounts::parse(std::string_view text) {
    std::vector<Mount> entries;
    for (const std::string_view line : TextSplit::lines(text)) {
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        const auto fields = TextSplit::pieces(line, ' ', TextSplit::Empty::dropped);
        // Six fixed fields come first (0 to 5), and the number of optional fields after them
        // varies, possibly none. The type and source can therefore only be found relative to the
        // lone "-", not at a fixed position.
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (fields.size() < 5 || dash + 1 >= fields.size()) continue;
        Mount mount{decodeOctal(fields[4]), std::string(fields[dash + 1]),
                    dash + 2 < fields.size() ? decodeOctal(fields[dash + 2]) : std::string()};
        mount.device = deviceOf(fields[2]);
        mount.root = decodeOctal(fields[3]);
        entries.push_back(std::move(mount));
    }
    return entries;
}

bool Mounts::mayWaitOnServer(std::string_view type) {
    // FUSE mounts usually carry a subtype, as in "fuse.sshfs", so the prefix is tested. The list
    // below needs an exact match: "nfs4" is found, "nfsd" is not.
    if (type.starts_with("fuse.")) return true;
    for (auto known : networkTypes)
        if (type == known) return true;
    return false;
}

std::optional<Mounts::Space> Mounts::space(const std::filesystem::path& onVolume) {
    struct statvfs volume {};
    // This call can itself block on an unresponsive server, and the type is not checked here. A
    // caller that must not wait has to ask mayWaitOnServer first.
    if (::statvfs(onVolume.c_str(), &volume) != 0) return std::nullopt;
    // Both block counts are in units of f_frsize, so bytes are a product: 1000 available blocks of
    // 4096 are 4096000 bytes.
    return Space{volume.f_frsize, volume.f_blocks, volume.f_bavail, (volume.f_flag & ST_RDONLY) != 0};
}

std::string Mounts::rootVolumeLabel() {
    namespace fs = std::filesystem;
    struct stat root {};
    if (::stat("/", &root) != 0) return {};
    std::string rootSource;
    for (const auto& entry : parse(liveTable()))
        if (entry.mountPoint == "/") rootSource = entry.source; // the last one is on top
    std::error_code ec;
    // A source that is no path, such as "overlay", normally fails to resolve and leaves this
    // empty; the device number is then the only test left.
    const auto resolvedSource = rootSource.empty() ? fs::path() : fs::canonical(rootSource, ec);
    for (fs::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
        struct stat device {};
        // stat follows the udev link, so st_rdev is the number of the block device it points to.
        // Dangling links are skipped.
        if (::stat(it->path().c_str(), &device) != 0 || !S_ISBLK(device.st_mode)) continue;
        std::error_code resolveError;
        // Some file systems, btrfs among them, give files an st_dev that differs from the number
        // of the disk below, so the resolved paths are compared too. The emptiness check matters:
        // two failed resolutions would both be empty and compare equal.
        const bool sameSource =
            !resolvedSource.empty() && fs::canonical(it->path(), resolveError) == resolvedSource;
        if (device.st_rdev == root.st_dev || sameSource)
            return decodeUdevLabel(it->path().filename().string());
    }
    return {};
}

} // namespace kestrane
