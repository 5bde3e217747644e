#include "platform/FileReading.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

namespace kestrane {

namespace {

// The access time of a file opened without the flag, and which file it was.
struct Before {
    dev_t device;
    ino_t inode;
    timespec accessed;
};

// The descriptors opened without the flag, until they are closed.
struct Noted {
    std::mutex lock;
    std::unordered_map<int, Before> times;
};

Noted& noted() {
    static Noted shared;
    return shared;
}

} // namespace

int FileReading::openWith(const Step& step, int flags) {
    int descriptor = step(flags | O_NOATIME);
    std::optional<Before> before;
    if (descriptor < 0 && errno == EPERM) {
        descriptor = step(flags);
        if (descriptor < 0) return -1;
        struct stat info {};
        if (::fstat(descriptor, &info) == 0) before = Before{info.st_dev, info.st_ino, info.st_atim};
    }
    if (descriptor < 0) return -1;
    auto& shared = noted();
    std::lock_guard guard(shared.lock);
    // A number left behind by a descriptor closed elsewhere must not restore this file.
    shared.times.erase(descriptor);
    if (before) shared.times.emplace(descriptor, *before);
    return descriptor;
}

int FileReading::open(const char* path, int flags) {
    return openWith([path](int withFlags) { return ::open(path, withFlags); }, flags);
}

int FileReading::openAt(int folder, const char* name, int flags) {
    return openWith([folder, name](int withFlags) { return ::openat(folder, name, withFlags); }, flags);
}

int FileReading::openFolderAnchor(const char* path) {
    return ::open(path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void FileReading::adviseSequential(int descriptor) {
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL); // only advice: a refusal changes nothing
}

void FileReading::adviseWillNeed(int descriptor, std::uint64_t length) {
    // only advice: a refusal changes nothing
    ::posix_fadvise(descriptor, 0, static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

namespace {

// cachestat(2), newer than the system headers: one number on every architecture.
constexpr long cachestatCall = 451;

struct CacheRange {
    std::uint64_t offset;
    std::uint64_t length;
};

struct CacheCounts {
    std::uint64_t cached;
    std::uint64_t dirty;
    std::uint64_t writeback;
    std::uint64_t evicted;
    std::uint64_t recentlyEvicted;
};

} // namespace

bool FileReading::isCached(int descriptor, std::uint64_t offset, std::uint64_t length) {
    if (length == 0) return true;
    static const std::uint64_t page = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
    }();
    const CacheRange range{offset, length};
    CacheCounts counts{};
    if (::syscall(cachestatCall, descriptor, &range, &counts, 0) != 0) return false;
    const std::uint64_t pages = (offset + length - 1) / page - offset / page + 1;
    return counts.cached >= pages;
}

void FileReading::close(int descriptor) {
    if (descriptor < 0) return;
    std::optional<Before> before;
    {
        auto& shared = noted();
        std::lock_guard guard(shared.lock);
        if (const auto found = shared.times.find(descriptor); found != shared.times.end()) {
            before = found->second;
            shared.times.erase(found);
        }
    }
    struct stat info {};
    // Only the very file noted: a number closed elsewhere may have been reused meanwhile.
    if (before && ::fstat(descriptor, &info) == 0 && info.st_dev == before->device &&
        info.st_ino == before->inode &&
        (info.st_atim.tv_sec != before->accessed.tv_sec ||
         info.st_atim.tv_nsec != before->accessed.tv_nsec)) {
        const timespec times[2] = {before->accessed, {0, UTIME_OMIT}};
        ::futimens(descriptor, times); // refused for a file of another owner; nothing else to do
    }
    ::close(descriptor);
}

} // namespace kestrane
