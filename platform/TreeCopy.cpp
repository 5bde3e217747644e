/*
 * Copies one entry at a time by recursion, working on names inside held folder descriptors.
 * copyTree notes the device of the top entry, and copyEntry picks the link, file or folder branch
 * and calls itself for the children. Error numbers pass straight up, so the first failure ends the
 * whole walk and leaves what was made so far in place.
 */
#include "platform/TreeCopy.h"

#include "platform/DirectoryEntries.h"
#include "platform/FileMetadata.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrane {

namespace {

constexpr std::size_t listBuffer = 64 * 1024;

struct Fd {
    int fd = -1;
    explicit Fd(int opened) : fd(opened) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Both descriptors must stand at offset 0. A clone that succeeds covers the whole file; when it
// fails for whatever reason, the loop copies the bytes instead.
int copyBytes(int from, int to) {
    if (::ioctl(to, FICLONE, from) == 0) return 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        // A write may take fewer bytes than offered: of 65536 read, a write of 40000 leaves 25536
        // to go from offset 40000.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            // A write of nothing sets no errno, so it becomes EIO rather than a loop without end.
            if (put <= 0) return put < 0 ? errno : EIO;
            done += put;
        }
    }
}

int copyEntry(int fromFolder, const char* fromName, int toFolder, const char* toName, dev_t device) {
    struct stat info {};
    if (::fstatat(fromFolder, fromName, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (info.st_dev != device) return EXDEV;
    if (S_ISLNK(info.st_mode)) {
        // Room for the target and its terminator, as readlinkat adds none: a target of 5 bytes
        // gets 7, at most 6 are read, and the zero goes to index 5.
        std::vector<char> target(static_cast<std::size_t>(info.st_size) + 2);
        const ssize_t length = ::readlinkat(fromFolder, fromName, target.data(), target.size() - 1);
        if (length < 0) return errno;
        target[static_cast<std::size_t>(length)] = '\0';
        if (::symlinkat(target.data(), toFolder, toName) != 0) return errno;
        if (::fchownat(toFolder, toName, info.st_uid, info.st_gid, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        const timespec times[2] = {info.st_atim, info.st_mtim};
        return ::utimensat(toFolder, toName, times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    }
    if (S_ISREG(info.st_mode)) {
        const Fd from(::openat(fromFolder, fromName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (from.fd < 0) return errno;
        // Mode 0600 keeps the contents from other users until FileMetadata::copy runs on the
        // finished file.
        const Fd to(::openat(toFolder, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (to.fd < 0) return errno;
        if (const int error = copyBytes(from.fd, to.fd); error != 0) return error;
        return FileMetadata::copy(from.fd, to.fd);
    }
    if (!S_ISDIR(info.st_mode)) return EINVAL;
    const Fd from(::openat(fromFolder, fromName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (from.fd < 0) return errno;
    // The owner needs write access to create the children, even when the source folder is
    // read-only.
    if (::mkdirat(toFolder, toName, 0700) != 0) return errno;
    const Fd to(::openat(toFolder, toName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (to.fd < 0) return errno;
    std::vector<std::string> names;
    {
        std::unique_ptr<char[]> buffer(new char[listBuffer]);
        if (!DirectoryEntries::read(from.fd, buffer.get(), listBuffer,
                                    [&](const char* name, unsigned char) { names.emplace_back(name); }))
            return errno != 0 ? errno : EIO;
    }
    // Each folder level keeps its two descriptors open until its children are done; the list
    // buffer is already freed by then.
    for (const std::string& name : names)
        if (const int error = copyEntry(from.fd, name.c_str(), to.fd, name.c_str(), device); error != 0)
            return error;
    // Last, so that creating the children does not change the folder's times afterwards.
    return FileMetadata::copy(from.fd, to.fd);
}

} // namespace

// lstat makes a link given as the source arrive as a link, not as what it points to.
int copyTree(const std::filesystem::path& source, int targetFolderFd, const std::string& name) {
    struct stat top {};
    if (::lstat(source.c_str(), &top) != 0) return errno;
    return copyEntry(AT_FDCWD, source.c_str(), targetFolderFd, name.c_str(), top.st_dev);
}

} // namespace kestrane
