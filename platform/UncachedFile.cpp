/*
 * Wraps one descriptor for timing transfers against the device. Both ways of opening go through
 * openMaybeDirect, whose answer is kept in direct_; allowTransfer consults it before each read or
 * write and clears it for good at the first unaligned transfer. A failed open still yields an
 * object, so callers check isOpen or openError before they transfer. The lock taken in create is
 * what removeLeftovers tests to tell a file in use from an abandoned one.
 */
#include "platform/UncachedFile.h"

#include "platform/DirectoryEntries.h"
#include "platform/RandomBytes.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace kestrane {

namespace {

// Opens plainly, then asks for O_DIRECT: a file system that refuses it says so (EINVAL) without
// the open having failed, so an exclusive create never leaves a file it does not report.
std::pair<int, bool> openMaybeDirect(const char* path, int flags, mode_t mode) {
    const int fd = ::open(path, flags | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return {-1, false};
    const int current = ::fcntl(fd, F_GETFL);
    const bool direct = current >= 0 && ::fcntl(fd, F_SETFL, current | O_DIRECT) == 0;
    return {fd, direct};
}

} // namespace

// aligned_alloc wants a size that is a multiple of the alignment, so 10000 becomes 3 * 4096 =
// 12288 while size() still answers 10000. A size of 0 gets one full block, so data() points at
// real memory.
UncachedFile::Buffer::Buffer(std::size_t size) : size_(size) {
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    void* bytes = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    if (!bytes) throw std::bad_alloc();
    data_.reset(static_cast<std::uint8_t*>(bytes));
}

// Memory from aligned_alloc goes back through free; the default deleter would call delete on it.
void UncachedFile::Buffer::Free::operator()(std::uint8_t* bytes) const {
    std::free(bytes);
}

void UncachedFile::Buffer::randomize() {
    randomBytes({data_.get(), size_});
}

UncachedFile UncachedFile::create(const std::filesystem::path& path) {
    const auto [fd, direct] = openMaybeDirect(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    // Saved at once, before another call can overwrite errno.
    const int error = fd < 0 ? errno : 0;
    // Nobody but a sweep can hold a file made a moment ago; where the file system keeps no such
    // locks the run goes on unmarked.
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
    return UncachedFile(fd, error, direct);
}

// Names are gathered first and removed afterwards, so the folder does not change while it is being
// read. A folder that cannot be opened counts as 0 removed.
std::size_t UncachedFile::removeLeftovers(const std::filesystem::path& folder,
                                          const std::function<bool(std::string_view name)>& isLeftover) {
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return 0;
    std::vector<std::string> names;
    std::vector<char> buffer(32 * 1024);
    DirectoryEntries::read(directory, buffer.data(), buffer.size(), [&](const char* name, unsigned char) {
        if (isLeftover(name)) names.emplace_back(name);
    });
    std::size_t removed = 0;
    for (const std::string& name : names) {
        // O_NONBLOCK keeps the open from waiting on a FIFO with a matching name; the fstat below
        // then rejects it as not a regular file.
        const int fd =
            ::openat(directory, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;
        struct stat held {};
        struct stat named {};
        // The lock is taken before the look at the name: a run that holds its file is never judged
        // by a name that moved meanwhile.
        const bool leftover = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
                              held.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                              ::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                              named.st_dev == held.st_dev && named.st_ino == held.st_ino;
        // The comparison of device and inode above ties the name to the file that was opened and
        // locked. Closing the descriptor also gives up the lock.
        if (leftover && ::unlinkat(directory, name.c_str(), 0) == 0) ++removed;
        ::close(fd);
    }
    ::close(directory);
    return removed;
}

// Without O_DIRECT, pages left in memory by earlier use would answer the reads, so they are
// dropped before the first one.
UncachedFile UncachedFile::openForReading(const std::filesystem::path& path) {
    const auto [fd, direct] = openMaybeDirect(path.c_str(), O_RDONLY, 0);
    UncachedFile file(fd, fd < 0 ? errno : 0, direct);
    if (file.isOpen() && !direct) file.dropCachedPages();
    return file;
}

// The source gives up its descriptor, else both destructors would close the same number.
UncachedFile::UncachedFile(UncachedFile&& other) noexcept
    : fd_(other.fd_), openError_(other.openError_), direct_(other.direct_) {
    other.fd_ = -1;
}

UncachedFile::~UncachedFile() {
    close();
}

// O_DIRECT needs both the address and the length in multiples of 4096. Once switched off it stays
// off, because an odd length also leaves the file offset unaligned for what follows.
void UncachedFile::allowTransfer(const std::uint8_t* bytes, std::size_t size) {
    if (!direct_) return;
    if (size % alignment == 0 && reinterpret_cast<std::uintptr_t>(bytes) % alignment == 0) return;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT);
    direct_ = false;
}

int UncachedFile::write(const std::uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // Checked again on each round, since a short write can spoil the alignment: 1000 of 8192
        // bytes written leaves 7192 at an address 1000 further on.
        allowTransfer(bytes + done, size - done);
        const ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Only an interrupted call is repeated; a short count goes to the caller, who must call again for
// the rest.
ssize_t UncachedFile::read(std::uint8_t* bytes, std::size_t size) {
    allowTransfer(bytes, size);
    for (;;) {
        const ssize_t n = ::read(fd_, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

int UncachedFile::flush() {
    // The order matters: dropping skips pages not yet written out, so they must reach the device
    // first.
    if (::fsync(fd_) != 0) return errno;
    dropCachedPages();
    return 0;
}

void UncachedFile::dropCachedPages() const {
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
}

int UncachedFile::close() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    // Cleared even when close failed, because Linux has released the number by then and a second
    // close could hit another file. It also makes later calls, the destructor's included,
    // harmless.
    fd_ = -1;
    return result == 0 ? 0 : errno;
}

bool UncachedFile::isInMemory(const std::filesystem::path& folder) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) return false;
    return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
}

} // namespace kestrane
