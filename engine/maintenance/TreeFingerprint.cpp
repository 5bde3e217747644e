/*
 * Writes a folder tree down as a list of texts that can be compared with a later one. of() notes
 * the root's device and starts Walk, whose entry() describes one entry and calls itself for the
 * children, with all levels appending to the same vector. A false result ends the loops of every
 * level above.
 */
#include "engine/maintenance/TreeFingerprint.h"

#include "platform/DirectoryEntries.h"

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace {

constexpr std::size_t bufferSize = 64 * 1024;

class Walk {
public:
    explicit Walk(std::vector<std::string>& out) : out_(out) {}

    // Adds the entry `name` of the folder `parentFd` (the root itself with AT_FDCWD); false ends.
    bool entry(int parentFd, const char* name, const std::string& path, dev_t rootDevice, bool isRoot) {
        struct stat info {};
        if (::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return failed(path);
        out_.push_back(path + ":" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
                       std::to_string(info.st_size) + ":" + std::to_string(info.st_ctim.tv_sec) + "." +
                       std::to_string(info.st_ctim.tv_nsec));
        // A mount point inside the tree gets its own line but is not entered.
        if (!S_ISDIR(info.st_mode) || (!isRoot && info.st_dev != rootDevice)) return true;
        // O_NOFOLLOW makes the open fail if the folder was swapped for a link since the fstatat
        // above.
        const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return failed(path);
        std::unique_ptr<char[]> buffer(new char[bufferSize]);
        std::vector<std::string> names;
        const bool listed =
            DirectoryEntries::read(fd, buffer.get(), bufferSize,
                                   [&](const char* child, unsigned char) { names.emplace_back(child); });
        // Names are collected first and the buffer freed before descending; otherwise each nested
        // level would hold its own 64 KiB.
        buffer.reset();
        bool going = listed;
        // Children are looked up relative to fd, so it stays open until the last one is done: one
        // descriptor per level of depth.
        for (std::size_t i = 0; going && i < names.size(); ++i)
            going = entry(fd, names[i].c_str(), path + "/" + names[i], rootDevice, false);
        ::close(fd);
        if (!listed && going) return failed(path);
        return going;
    }

private:
    bool failed(const std::string& path) {
        out_.push_back(path + ":-");
        return false;
    }

    std::vector<std::string>& out_;
};

} // namespace

std::vector<std::string> TreeFingerprint::of(const std::filesystem::path& root) {
    std::vector<std::string> out;
    struct stat top {};
    if (::lstat(root.c_str(), &top) != 0) return {root.string() + ":-"};
    Walk(out).entry(AT_FDCWD, root.c_str(), root.string(), top.st_dev, true);
    return out;
}

} // namespace kestrane
