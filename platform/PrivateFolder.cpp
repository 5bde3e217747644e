#include "platform/PrivateFolder.h"

#include "platform/EntryName.h"
#include "platform/TextSplit.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Links followed in one walk before it gives up, as the kernel's own limit.
constexpr int linkLimit = 40;
// A name that changes kind between its look and its open is looked at again, a few times.
constexpr int swapLimit = 8;

std::deque<std::string> namesOf(std::string_view path) {
    std::deque<std::string> names;
    for (const std::string_view name : TextSplit::pieces(path, '/', TextSplit::Empty::dropped))
        if (name != ".") names.emplace_back(name);
    return names;
}

bool ownerTrusted(const struct stat& info) {
    return info.st_uid == ::geteuid() || info.st_uid == 0;
}

// Only its owner may change a folder's names; a sticky folder of root (/tmp) lets nobody take or
// replace a name another account made in it.
bool closedToOthers(const struct stat& info) {
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || ((info.st_mode & S_ISVTX) != 0 && info.st_uid == 0);
}

std::string quoted(const fs::path& path) {
    return "„" + path.string() + "“";
}

} // namespace

PrivateFolder PrivateFolder::hold(const fs::path& folder, bool create) {
    PrivateFolder held;
    held.path_ = folder;
    walk(held, folder, create);
    return held;
}

void PrivateFolder::walk(PrivateFolder& held, const fs::path& folder, bool create) {
    const auto refuse = [&](Refusal why, const fs::path& at, int error = 0, bool isLink = false) {
        held.refusal_ = why;
        held.refused_ = at;
        held.error_ = error;
        held.refusedLink_ = isLink;
    };
    std::error_code absoluteError;
    const fs::path absolute = fs::absolute(folder, absoluteError);
    std::deque<std::string> names = namesOf(absolute.string());
    if (absoluteError || names.empty() || names.back() == "..")
        return refuse(Refusal::failed, folder, EINVAL);
    const std::string own = names.back();
    names.pop_back();

    // The folders on the way are held by path descriptors: passing through needs the right to
    // search them, not to read them, as for any path.
    fs::path shown = "/";
    // The folder the walk stands in; each step closes the one before.
    FdGuard current;
    // Every folder on the way is judged on its descriptor, so the folder judged is the one walked.
    const auto enter = [&](int fd, const fs::path& at) -> bool {
        struct stat info {};
        const bool ok = ::fstat(fd, &info) == 0;
        const int error = errno;
        current.reset(fd);
        if (!ok) {
            refuse(Refusal::failed, at, error);
            return false;
        }
        if (!ownerTrusted(info)) {
            refuse(Refusal::foreign, at);
            return false;
        }
        if (!closedToOthers(info)) {
            refuse(Refusal::openToOthers, at);
            return false;
        }
        shown = at;
        return true;
    };
    {
        const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) return refuse(Refusal::failed, shown, errno);
        if (!enter(root, shown)) return;
    }

    int links = 0;
    int swaps = 0;
    while (!names.empty()) {
        const std::string name = names.front();
        names.pop_front();
        if (name == "..") {
            const int parent = ::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (parent < 0) return refuse(Refusal::failed, shown.parent_path(), errno);
            if (!enter(parent, shown.parent_path())) return;
            continue;
        }
        const fs::path at = shown / name;
        struct stat entry {};
        if (::fstatat(current.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return refuse(Refusal::failed, at, errno);
            if (!create) {
                held.missing_ = true;
                return;
            }
            if (::mkdirat(current.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
                return refuse(Refusal::failed, at, errno);
            names.push_front(name); // looked at again, whoever made it
            continue;
        }
        if (S_ISLNK(entry.st_mode)) {
            // The user's own link (a dotfile manager's ~/.config) or one of the system's layout.
            if (!ownerTrusted(entry)) return refuse(Refusal::foreign, at, 0, true);
            if (++links > linkLimit) return refuse(Refusal::failed, at, ELOOP);
            std::vector<char> target(static_cast<std::size_t>(entry.st_size > 0 ? entry.st_size : 255) + 2);
            const ssize_t length = ::readlinkat(current.get(), name.c_str(), target.data(), target.size());
            if (length < 0) return refuse(Refusal::failed, at, errno);
            if (static_cast<std::size_t>(length) >= target.size()) {
                names.push_front(name); // grew meanwhile: read again
                continue;
            }
            const std::string_view text(target.data(), static_cast<std::size_t>(length));
            std::deque<std::string> through = namesOf(text);
            names.insert(names.begin(), through.begin(), through.end());
            if (text.starts_with('/')) {
                const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (root < 0) return refuse(Refusal::failed, "/", errno);
                if (!enter(root, "/")) return;
            }
            continue;
        }
        if (!S_ISDIR(entry.st_mode)) return refuse(Refusal::notFolder, at);
        const int next = ::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Swapped since it was looked at: looked at again.
            if ((errno == ELOOP || errno == ENOTDIR || errno == ENOENT) && ++swaps < swapLimit) {
                names.push_front(name);
                continue;
            }
            return refuse(Refusal::failed, at, errno);
        }
        if (!enter(next, at)) return;
    }

    takeOwn(held, current.get(), shown / own, own, create);
}

// The suite's own folder, in the held folder `way`: no link, this user's, closed to everybody else.
void PrivateFolder::takeOwn(PrivateFolder& held, int way, const fs::path& at, const std::string& own,
                            bool create) {
    const auto refuse = [&](Refusal why, int error = 0) {
        held.refusal_ = why;
        held.refused_ = at;
        held.error_ = error;
    };
    for (int swaps = 0;;) {
        struct stat entry {};
        if (::fstatat(way, own.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return refuse(Refusal::failed, errno);
            if (!create) {
                held.missing_ = true;
                return;
            }
            if (::mkdirat(way, own.c_str(), 0700) != 0 && errno != EEXIST)
                return refuse(Refusal::failed, errno);
            continue;
        }
        if (S_ISLNK(entry.st_mode)) return refuse(Refusal::link);
        if (!S_ISDIR(entry.st_mode)) return refuse(Refusal::notFolder);
        FdGuard opened(::openat(way, own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (opened.get() < 0) {
            if ((errno == ELOOP || errno == ENOTDIR || errno == ENOENT) && ++swaps < swapLimit) continue;
            return refuse(Refusal::failed, errno);
        }
        // Judged on the descriptor: the folder judged is the one used, however the name is swapped.
        struct stat info {};
        if (::fstat(opened.get(), &info) != 0) return refuse(Refusal::failed, errno);
        if (info.st_uid != ::geteuid()) return refuse(Refusal::foreign);
        if ((info.st_mode & 077) != 0) {
            if (const int error = closeToOthers(opened.get())) return refuse(Refusal::failed, error);
            if (::fstat(opened.get(), &info) != 0 || (info.st_mode & 077) != 0)
                return refuse(Refusal::openToOthers);
        }
        held.fd_ = std::move(opened);
        return;
    }
}

std::string PrivateFolder::message() const {
    const std::string what = (refusedLink_ ? "Der Verweis " : "Der Ordner ") + quoted(refused_);
    switch (refusal_) {
    case Refusal::none:
        return {};
    case Refusal::foreign:
        return what + " wird nicht verwendet: Er gehört einem anderen Benutzer.";
    case Refusal::openToOthers:
        return what + " wird nicht verwendet: Andere Benutzer dürfen darin schreiben.";
    case Refusal::link:
        return what + " wird nicht verwendet: Er ist ein Verweis auf einen anderen Ort.";
    case Refusal::notFolder:
        return what + " wird nicht verwendet: An seiner Stelle liegt kein Ordner.";
    case Refusal::failed:
        return what + " konnte nicht geöffnet werden: " + std::strerror(error_);
    }
    return {};
}

int PrivateFolder::openFile(int folder, const std::string& name, int flags) {
    if (!EntryName::isSingle(name)) return -EINVAL;
    // Never waiting at a FIFO: the type is judged once the name is open.
    const int fd =
        ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return -errno;
    struct stat info {};
    int refusal = 0;
    if (::fstat(fd, &info) != 0)
        refusal = errno;
    else if (!S_ISREG(info.st_mode))
        refusal = EINVAL;
    else if (info.st_uid != ::geteuid())
        refusal = EPERM;
    if (refusal != 0) {
        ::close(fd);
        return -refusal;
    }
    return fd;
}

int PrivateFolder::closeToOthers(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) == 0) return 0;
    return ::fchmod(fd, info.st_mode & 07700) == 0 ? 0 : errno;
}

} // namespace kestrane
