/*
 * Walks an absolute path from "/" by opening each name relative to the descriptor of the folder
 * before it, then closing the previous one, so a walk ends holding one descriptor or none. names()
 * rejects unsuitable paths before anything is opened, and openBelow() does the single steps. Each
 * folder reached is examined through its open descriptor, and that result also decides whether a
 * missing name is final and whether a link may be followed. When a name does not open as a folder,
 * entry() looks at it to choose the status, or the link's target is put in front of the names
 * still to go. entry() and readFile() later work from the descriptor that was kept.
 */
#include "platform/RootedFolder.h"

#include "platform/BoundedRead.h"
#include "platform/FileReading.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace kestrane {

namespace {

constexpr int walkFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Once the kernel or a seccomp filter has refused openat2, the walk stops asking.
std::atomic<bool> openat2Refused{false};

int openat2Below(int dirfd, const std::string& name, int flags) {
    // Zeroed because openat2 refuses a mode without a creating flag.
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    // EAGAIN: a rename elsewhere in the system raced the look-up; a name without a separator
    // cannot be misled by that, so after a while the plain openat answers instead.
    for (int attempt = 0; attempt < 64; ++attempt) {
        // Interrupted and raced calls share the 64 attempts; any other error is returned at once.
        const long fd = ::syscall(SYS_openat2, dirfd, name.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno != EINTR && errno != EAGAIN) return -errno;
    }
    return -EAGAIN;
}

// As many links as the kernel follows in one look-up.
constexpr int maximumLinks = 40;

// ".." needs its own call: RESOLVE_BENEATH refuses to leave the starting folder. At "/" the kernel
// answers with "/" again.
int openParent(int dirfd) {
    for (;;) {
        const int fd = ::openat(dirfd, "..", walkFlags);
        if (fd >= 0) return fd;
        if (errno != EINTR) return -errno;
    }
}

// The target of the link `name` in `dirfd`, whose status is `info`; false when it cannot be read
// whole or is empty.
bool linkTarget(int dirfd, const std::string& name, const struct stat& info, std::string& target) {
    // One byte more than the reported size shows a target that grew meanwhile: for size 7 the
    // buffer holds 8, and a result of 8 is rejected as possibly cut short. Some file systems,
    // /proc among them, report size 0 for links, hence PATH_MAX.
    target.assign(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
    const ssize_t got = ::readlinkat(dirfd, name.c_str(), target.data(), target.size());
    if (got <= 0 || static_cast<std::size_t>(got) >= target.size()) return false;
    target.resize(static_cast<std::size_t>(got));
    return true;
}

// The names of a link's target in order, "." and ".." kept, empty ones left out.
std::vector<std::string> pathNames(std::string_view path) {
    // Unlike names(), this takes relative paths too: "../a//b" gives "..", "a" and "b".
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        if (end > at) parts.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

} // namespace

RootedFolder::~RootedFolder() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so just one of the two objects closes the descriptor.
RootedFolder::RootedFolder(RootedFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(other.status_), error_(other.error_),
      missingIsFinal_(other.missingIsFinal_) {}

RootedFolder& RootedFolder::operator=(RootedFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        status_ = other.status_;
        error_ = other.error_;
        missingIsFinal_ = other.missingIsFinal_;
    }
    return *this;
}

// "/a//b/" gives "a" and "b", and "/" succeeds with no names. On a refusal `into` may hold the
// names before the bad one: "/a/../b" leaves "a".
bool RootedFolder::names(std::string_view path, std::vector<std::string>& into) {
    into.clear();
    if (path.empty() || path.front() != '/') return false;
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        if (end > at) {
            const std::string_view name = path.substr(at, end - at);
            if (name == "." || name == "..") return false;
            into.emplace_back(name);
        }
        at = end + 1;
    }
    return true;
}

// For "/a" the loop adds nothing and the folder becomes "/". On false both outputs keep their old
// values.
bool RootedFolder::split(std::string_view path, std::string& folder, std::string& name) {
    std::vector<std::string> parts;
    if (!names(path, parts) || parts.empty()) return false;
    folder.clear();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        folder += "/" + parts[i];
    // Appending rather than assigning a literal: GCC 12's optimiser reports a false overlap for
    // the assignment, and the release build keeps warnings as errors.
    if (folder.empty()) folder.push_back('/');
    name = std::move(parts.back());
    return true;
}

int RootedFolder::openBelow(int dirfd, const std::string& name, int flags) {
    if (!openat2Refused.load(std::memory_order_relaxed)) {
        const int fd = openat2Below(dirfd, name, flags);
        // ENOSYS: an older kernel; EPERM: a seccomp filter; E2BIG/EINVAL: a kernel that does not
        // know the structure or a flag. Anything else is the kernel's answer about the name.
        if (fd >= 0 || (fd != -ENOSYS && fd != -EPERM && fd != -EINVAL && fd != -E2BIG && fd != -EAGAIN))
            return fd;
        // The flag covers the whole process, so only answers about the kernel itself set it. After
        // EPERM or EAGAIN this call falls back to openat, but the next one tries openat2 again.
        if (fd != -EPERM && fd != -EAGAIN) openat2Refused.store(true, std::memory_order_relaxed);
    }
    for (;;) {
        // O_NOFOLLOW guards only the last component, which is enough while `name` has no
        // separator.
        const int fd = ::openat(dirfd, name.c_str(), flags | O_NOFOLLOW);
        if (fd >= 0) return fd;
        if (errno != EINTR) return -errno;
    }
}

int RootedFolder::openFolderBelow(int dirfd, const std::string& name) {
    return openBelow(dirfd, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The sticky bit excuses shared write access because others then cannot rename or remove entries
// they do not own: a listed owner's folder passes with mode 1777 or 0755 and fails with 0775.
bool RootedFolder::trusted(const struct stat& info, const std::set<std::uint32_t>& trustedOwners) {
    if (!trustedOwners.contains(static_cast<std::uint32_t>(info.st_uid))) return false;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

// Stricter than trusted(): the sticky bit does not stop others from creating names, so 1777 is
// refused here.
bool RootedFolder::closedToOthers(const struct stat& info) {
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

RootedFolder::Entry RootedFolder::entry(const std::string& name) const {
    Entry found;
    if (fd_ < 0) {
        found.error = EBADF;
        return found;
    }
    // A link is described itself, not its target. `error` is filled for a missing name too, with
    // ENOENT.
    if (::fstatat(fd_, name.c_str(), &found.info, AT_SYMLINK_NOFOLLOW) != 0) {
        found.error = errno;
        found.kind = errno == ENOENT ? Entry::Kind::missing : Entry::Kind::unreadable;
        return found;
    }
    found.kind = S_ISLNK(found.info.st_mode)   ? Entry::Kind::link
                 : S_ISDIR(found.info.st_mode) ? Entry::Kind::folder
                                               : Entry::Kind::other;
    return found;
}

std::optional<std::string> RootedFolder::readFile(const std::string& name, std::size_t limit,
                                                  const std::set<std::uint32_t>& trustedOwners) const {
    if (fd_ < 0) return std::nullopt;
    // Turns openBelow's -errno into the convention of open(2), -1 with errno set.
    const auto below = [&](int flags) {
        const int opened = openBelow(fd_, name, flags);
        if (opened < 0) errno = -opened;
        return opened < 0 ? -1 : opened;
    };
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the type can be
    // checked only afterwards.
    const int file = FileReading::openWith(below, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return std::nullopt;
    std::optional<std::string> bytes;
    struct stat info {};
    // The checks use the open descriptor, so swapping the name now cannot change which file is
    // judged and read. The limit is passed on to the read as well, since the file may grow after
    // this look.
    if (::fstat(file, &info) == 0 && S_ISREG(info.st_mode) &&
        trustedOwners.contains(static_cast<std::uint32_t>(info.st_uid)) &&
        static_cast<std::uint64_t>(info.st_size) <= limit) {
        bytes = BoundedRead::ofDescriptor(file, limit);
    }
    FileReading::close(file);
    return bytes;
}

RootedFolder RootedFolder::open(std::string_view path, const std::set<std::uint32_t>& trustedOwners) {
    return walk(path, &trustedOwners, false);
}

RootedFolder RootedFolder::reach(std::string_view path) {
    return walk(path, nullptr, false);
}

RootedFolder RootedFolder::reachPastSystemLinks(std::string_view path) {
    return walk(path, nullptr, true);
}

// Null `trustedOwners` skips the owner rule, while an empty set fails already at "/".
RootedFolder RootedFolder::walk(std::string_view path, const std::set<std::uint32_t>* trustedOwners,
                                bool followSystemLinks) {
    RootedFolder folder;
    std::vector<std::string> parts;
    if (!names(path, parts)) {
        folder.error_ = EINVAL;
        return folder;
    }
    folder.fd_ = ::open("/", walkFlags);
    if (folder.fd_ < 0) {
        folder.error_ = errno;
        return folder;
    }
    // Describes the folder currently held, refreshed by each judge(). The decisions about missing
    // names and links below rely on it.
    struct stat info {};
    const auto judge = [&]() -> bool {
        if (::fstat(folder.fd_, &info) != 0) {
            folder.error_ = errno;
            folder.status_ = Status::unreadable;
            return false;
        }
        if (trustedOwners != nullptr && !trusted(info, *trustedOwners)) {
            folder.status_ = Status::untrusted;
            return false;
        }
        return true;
    };
    const auto stop = [&](Status status) {
        folder.status_ = status;
        ::close(folder.fd_);
        folder.fd_ = -1;
        return std::move(folder);
    };
    // The next folder is already open when the old one is closed, as it was looked up through the
    // old descriptor.
    const auto moveTo = [&](int next) {
        ::close(folder.fd_);
        folder.fd_ = next;
        return judge();
    };
    if (!judge()) return stop(folder.status_);
    // Names still to go, the first at the front; a followed link puts its target's names there.
    std::deque<std::string> way(parts.begin(), parts.end());
    int linksFollowed = 0;
    while (!way.empty()) {
        const std::string name = std::move(way.front());
        way.pop_front();
        // "." and ".." come only from a followed link's target; ".." is the real parent, never a link.
        if (name == ".") continue;
        // openBelow may answer ELOOP or ENOTDIR for a link, depending on which system call served
        // it.
        const int next = name == ".." ? openParent(folder.fd_) : openBelow(folder.fd_, name, walkFlags);
        if (next >= 0) {
            if (!moveTo(next)) return stop(folder.status_);
            continue;
        }
        folder.error_ = -next;
        if (next == -ENOENT) {
            // Judged on the folder lacking the name: false for a sticky 1777 folder even if it
            // passed the owner rule.
            folder.missingIsFinal_ = closedToOthers(info);
            return stop(Status::missing);
        }
        // Other errors say nothing about the kind of name, so they end the walk with their own
        // errno.
        if (next != -ELOOP && next != -ENOTDIR) return stop(Status::unreadable);
        // Which of the two it was decides the report, so look at the name itself.
        const Entry seen = folder.entry(name);
        // No move has happened since the failed open, so `info` still describes the folder
        // containing the link. The forty-first link falls through and is reported as a link, which
        // also ends loops.
        if (seen.kind == Entry::Kind::link && followSystemLinks && linksFollowed < maximumLinks &&
            info.st_uid == 0 && closedToOthers(info)) {
            std::string target;
            if (!linkTarget(folder.fd_, name, seen.info, target)) return stop(Status::unreadable);
            ++linksFollowed;
            std::vector<std::string> targetNames = pathNames(target);
            // With "/home" linking to "var/home", the walk of "/home/u" has "u" left here and goes
            // on with "var", "home", "u". A relative target continues from the link's folder.
            way.insert(way.begin(), targetNames.begin(), targetNames.end());
            // An absolute target restarts at "/", which is judged again. linkTarget() refuses
            // empty targets, so front() has a character to read.
            if (target.front() == '/') {
                const int top = ::open("/", walkFlags);
                if (top < 0) {
                    folder.error_ = errno;
                    return stop(Status::unreadable);
                }
                if (!moveTo(top)) return stop(folder.status_);
            }
            continue;
        }
        // The errno is matched to what was seen, since ENOTDIR may have stood for a link. If the
        // name has meanwhile become a folder, the first error stays and the status is unreadable.
        if (seen.kind == Entry::Kind::link) folder.error_ = ELOOP;
        if (seen.kind == Entry::Kind::missing) folder.error_ = ENOENT;
        if (seen.kind == Entry::Kind::other) folder.error_ = ENOTDIR;
        folder.missingIsFinal_ = closedToOthers(info);
        return stop(seen.kind == Entry::Kind::link      ? Status::link
                    : seen.kind == Entry::Kind::missing ? Status::missing
                    : seen.kind == Entry::Kind::other   ? Status::notFolder
                                                        : Status::unreadable);
    }
    // Reached with the last folder open and judged; for "/" the loop never runs and the root
    // itself is held.
    folder.status_ = Status::held;
    return folder;
}

} // namespace kestrane
