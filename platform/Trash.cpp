#include "platform/Trash.h"

#include "platform/AtomicFile.h"
#include "platform/BoundedRead.h"
#include "platform/DescriptorRemoval.h"
#include "platform/ExclusiveRename.h"
#include "platform/FdGuard.h"
#include "platform/FileReading.h"
#include "platform/FileStatus.h"
#include "platform/FullRead.h"
#include "platform/Mounts.h"
#include "platform/TextSplit.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view infoSuffix = ".trashinfo";
// Bytes a name in the trash may take before the info suffix and a counter are added.
constexpr std::size_t maxTrashNameBytes = 200;
constexpr int maxNameAttempts = 10000;

std::string reasonFor(int code) {
    switch (code) {
    case EACCES:
    case EPERM:
        return "Keine Berechtigung.";
    case EROFS:
        return "Das Volume ist schreibgeschützt.";
    case EBUSY:
        return "Das Objekt wird gerade benutzt.";
    case ENOSPC:
    case EDQUOT:
        return "Nicht genug freier Speicherplatz.";
    case ENOENT:
        return "Das Objekt ist nicht mehr vorhanden.";
    case EXDEV:
        return "Auf diesem Volume gibt es keinen Papierkorb.";
    case EINVAL:
        return "Ein Ordner kann nicht in sich selbst bewegt werden.";
    case Trash::changedCode:
        return "Das Objekt hat sich seit dem Scan geändert.";
    default:
        return std::strerror(code);
    }
}

[[noreturn]] void fail(const fs::path& item, int code) {
    throw TrashError(Trash::failureText(item, code), code);
}

// A folder of the trash: created with mode 0700 when missing; it must be a real folder of this
// user, never a symbolic link somebody planted. Another removal running at once may make it
// between the look and the mkdir; what is there then is judged alike.
bool ensurePrivateFolder(const fs::path& folder, uid_t uid) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT || (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) ||
            ::lstat(folder.c_str(), &st) != 0) {
            return false;
        }
    }
    return S_ISDIR(st.st_mode) && st.st_uid == uid;
}

// Creates the missing folders above the home trash (mode 0700, as the base-directory rules ask).
bool ensureFolderChain(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    if (errno != ENOENT || folder == folder.parent_path() || !ensureFolderChain(folder.parent_path())) {
        return false;
    }
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// The device of a path, or of its nearest existing ancestor when it does not exist yet.
std::optional<dev_t> deviceOf(fs::path path) {
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            return st.st_dev;
        }
        if (errno != ENOENT || path == path.parent_path()) {
            return std::nullopt;
        }
        path = path.parent_path();
    }
}

// The top folder of the mount that holds `folder`: the highest ancestor on the same device. Empty
// when the path no longer leads to that device (an entry that is a mount point itself, a folder on
// the way swapped meanwhile): a Trash made there would lie on a volume the entry cannot go to.
fs::path mountTop(const fs::path& folder, dev_t device) {
    std::error_code error;
    fs::path top = fs::canonical(folder, error);
    struct stat start {};
    if (error || ::stat(top.c_str(), &start) != 0 || start.st_dev != device) {
        return {};
    }
    while (top != top.parent_path()) {
        struct stat st {};
        if (::stat(top.parent_path().c_str(), &st) != 0 || st.st_dev != device) {
            break;
        }
        top = top.parent_path();
    }
    return top;
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Shortens an over-long name at a UTF-8 character boundary; the info file keeps the real path.
std::string trashBaseName(const std::string& name) {
    if (name.size() <= maxTrashNameBytes) {
        return name;
    }
    std::size_t cut = maxTrashNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return name.substr(0, cut);
}

// A folder of the trash held open: a real folder of this user, never one behind a link.
int openPrivateFolder(const fs::path& folder, uid_t uid) {
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != uid) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string Trash::failureText(const fs::path& item, int code) {
    return fmt::format("„{}“ konnte nicht in den Papierkorb gelegt werden: {}", item.filename().string(),
                       reasonFor(code));
}

fs::path Trash::homeTrash(const fs::path& home) {
    return UserFolders::dataHome(home) / "Trash";
}

std::optional<fs::path> Trash::volumeTrash(const fs::path& topdir, uid_t uid) {
    const fs::path shared = topdir / ".Trash";
    struct stat st {};
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
        const fs::path own = shared / std::to_string(uid);
        if (ensurePrivateFolder(own, uid)) {
            return own;
        }
    }
    const fs::path own = topdir / (".Trash-" + std::to_string(uid));
    if (ensurePrivateFolder(own, uid)) {
        return own;
    }
    return std::nullopt;
}

std::vector<Trash::Bin> Trash::bins(const fs::path& home, std::string_view mountinfo, uid_t uid) {
    std::vector<Bin> found{Bin{homeTrash(home), std::nullopt}};

    std::vector<Mounts::Mount> mounts;
    for (Mounts::Mount& mount : Mounts::parse(mountinfo)) {
        // A stacked mount appears twice; a server file system could keep the caller waiting.
        if (mount.mountPoint == "/" || !mount.mountPoint.starts_with('/') ||
            Mounts::mayWaitOnServer(mount.type)) {
            continue;
        }
        const bool seen = std::ranges::any_of(
            mounts, [&](const Mounts::Mount& other) { return other.mountPoint == mount.mountPoint; });
        if (!seen) mounts.push_back(std::move(mount));
    }
    const auto name = [](const Mounts::Mount& mount) {
        return fs::path(mount.mountPoint).filename().string();
    };
    std::ranges::stable_sort(mounts, [&](const Mounts::Mount& a, const Mounts::Mount& b) {
        const std::string left = name(a);
        const std::string right = name(b);
        return left != right ? left < right : a.mountPoint < b.mountPoint;
    });

    // Present and a real folder; a planted link is never measured or emptied through.
    const auto realFolder = [](const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    // A bin that cannot be examined (no search right on the way, an i/o error) is listed all the
    // same, so that it reads as of unknown size rather than as absent; only a place that is
    // certainly no folder is left out.
    const auto listed = [](const fs::path& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
        return errno != ENOENT && errno != ENOTDIR;
    };
    const std::string id = std::to_string(uid);
    for (const Mounts::Mount& mount : mounts) {
        const fs::path top = mount.mountPoint;
        if (!realFolder(top)) continue;
        const fs::path shared = top / ".Trash";
        struct stat st {};
        if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 &&
            listed(shared / id)) {
            found.push_back(Bin{shared / id, name(mount)});
        }
        const fs::path own = top / (".Trash-" + id);
        if (listed(own)) found.push_back(Bin{own, name(mount)});
    }
    return found;
}

std::string Trash::encodePath(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                          byte == '~' || byte == '/';
        if (keep) {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

fs::path Trash::moveToTrash(const fs::path& given, const fs::path& home) {
    fs::path item = fs::absolute(given).lexically_normal();
    if (!item.has_filename() && item.has_parent_path() && item != item.root_path()) {
        item = item.parent_path(); // "folder/" names the folder itself
    }
    const std::string name = item.filename().string();
    if (name.empty() || name == "." || name == "..") {
        fail(given, EINVAL);
    }
    auto reached = HeldEntry::reach(item.parent_path(), {name});
    if (const auto* failure = std::get_if<HeldEntry::Failure>(&reached)) fail(item, failure->error);
    return moveToTrash(std::get<HeldEntry>(reached), home);
}

fs::path Trash::moveToTrash(const HeldEntry& entry, const fs::path& home) {
    const fs::path& item = entry.path();
    const struct stat& itemStat = entry.status();

    const uid_t uid = ::getuid();
    const fs::path homeTrashFolder = homeTrash(home);
    std::optional<fs::path> trash;
    if (deviceOf(homeTrashFolder) == itemStat.st_dev) {
        if (ensureFolderChain(homeTrashFolder.parent_path()) && ensurePrivateFolder(homeTrashFolder, uid)) {
            trash = homeTrashFolder;
        }
    } else if (const fs::path top = mountTop(item.parent_path(), itemStat.st_dev); !top.empty()) {
        trash = volumeTrash(top, uid);
    }
    if (!trash) {
        fail(item, EXDEV);
    }
    const fs::path files = *trash / "files";
    const fs::path info = *trash / "info";
    if (!ensurePrivateFolder(files, uid) || !ensurePrivateFolder(info, uid)) {
        fail(item, EACCES);
    }
    // Both held from here on: what lands in the trash lands in these very folders.
    const FdGuard filesFolder(openPrivateFolder(files, uid));
    const FdGuard infoFolder(openPrivateFolder(info, uid));
    if (filesFolder.get() < 0 || infoFolder.get() < 0) {
        fail(item, EACCES);
    }

    const std::string content =
        fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", encodePath(item.string()), deletionDate());
    const std::string base = trashBaseName(entry.name());
    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        const std::string candidate = attempt == 1 ? base : fmt::format("{}.{}", base, attempt);
        const std::string infoName = candidate + ".trashinfo";

        // The info file comes first and exclusively: it reserves the name in this trash.
        const int fd = ::openat(infoFolder.get(), infoName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            fail(item, errno);
        }
        const bool written = writeFully(fd, content.data(), content.size()) && ::fsync(fd) == 0;
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlinkat(infoFolder.get(), infoName.c_str(), 0);
            fail(item, writeError);
        }
        if (!entry.unchanged()) {
            ::unlinkat(infoFolder.get(), infoName.c_str(), 0);
            fail(item, changedCode);
        }
        const int moveError = renameExclusivelyAt(entry.folder(), entry.name(), filesFolder.get(), candidate);
        if (moveError == 0) {
            // Swapped in the very moment between the look and the rename: the entry that moved is
            // not the one that was checked, so it goes back where it was.
            const auto moved = FileIdentity::at(filesFolder.get(), candidate);
            if (moved && !(*moved == entry.identity())) {
                if (renameExclusivelyAt(filesFolder.get(), candidate, entry.folder(), entry.name()) == 0)
                    ::unlinkat(infoFolder.get(), infoName.c_str(), 0);
                fail(item, changedCode);
            }
            return files / candidate;
        }
        ::unlinkat(infoFolder.get(), infoName.c_str(), 0);
        if (moveError != EEXIST && moveError != ENOTEMPTY) {
            fail(item, moveError);
        }
        // A stray file under that name in files/: try the next name.
    }
    fail(item, EEXIST);
}

namespace {

// The names in a folder open on `fd` ("." and ".." left out); the descriptor stays open.
std::vector<std::string> namesIn(int fd) {
    std::vector<std::string> names;
    const int copy = ::dup(fd);
    if (copy < 0) return names;
    DIR* folder = ::fdopendir(copy);
    if (!folder) {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(folder);
    return names;
}

bool present(int fd, const std::string& name) {
    struct stat info {};
    return ::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

fs::path Trash::itemsFolder(const fs::path& bin) {
    return bin / itemsFolderName;
}

std::optional<fs::path> Trash::infoFileOf(const fs::path& trashed) {
    const fs::path items = trashed.parent_path();
    if (items.filename() != itemsFolderName || trashed.filename().empty()) return std::nullopt;
    return items.parent_path() / infoFolderName / (trashed.filename().string() + std::string(infoSuffix));
}

namespace {

// Removes `name`'s info file from the bin open as `bin`; an info folder that is a link is left.
void removeInfoIn(int bin, const std::string& name) {
    const FdGuard info(::openat(bin, std::string(Trash::infoFolderName).c_str(),
                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (info.get() >= 0) ::unlinkat(info.get(), (name + std::string(infoSuffix)).c_str(), 0);
}

} // namespace

std::optional<std::string> Trash::recordedPath(const HeldEntry& trashed) {
    // An info file is a few lines; one far larger is none of ours.
    constexpr std::size_t largestInfoFile = 64 * 1024;
    if (trashed.path().parent_path().filename() != itemsFolderName) return std::nullopt;
    const FdGuard bin(::openat(trashed.folder(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (bin.get() < 0) return std::nullopt;
    const FdGuard info(::openat(bin.get(), std::string(infoFolderName).c_str(),
                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (info.get() < 0) return std::nullopt;
    const int file = FileReading::openAt(info.get(), (trashed.name() + std::string(infoSuffix)).c_str(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    struct stat status {};
    std::optional<std::string> text;
    if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode))
        text = BoundedRead::ofDescriptor(file, largestInfoFile);
    FileReading::close(file);
    if (!text) return std::nullopt;
    // The "Path" key of the "[Trash Info]" group.
    bool inGroup = false;
    for (const std::string_view line : TextSplit::lines(*text)) {
        if (line.starts_with('[')) {
            inGroup = line == "[Trash Info]";
        } else if (inGroup && line.starts_with("Path=")) {
            return std::string(line.substr(5));
        }
    }
    return std::nullopt;
}

void Trash::forgetInfo(const fs::path& trashed) {
    if (!infoFileOf(trashed)) return;
    const FdGuard bin(::open(trashed.parent_path().parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (bin.get() >= 0) removeInfoIn(bin.get(), trashed.filename().string());
}

int Trash::restore(const HeldEntry& trashed, const HeldEntry& place) {
    const int error = renameExclusivelyAt(trashed.folder(), trashed.name(), place.folder(), place.name());
    if (error != 0) return error;
    // The item left its bin; its info file would now describe nothing. The bin is the parent of the
    // very folder the item was taken from, however its path was changed meanwhile.
    if (trashed.path().parent_path().filename() != itemsFolderName) return 0;
    const FdGuard bin(::openat(trashed.folder(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (bin.get() >= 0) removeInfoIn(bin.get(), trashed.name());
    return 0;
}

Trash::Emptied Trash::empty(const Bin& bin) {
    Emptied emptied;
    const int binFd = ::open(bin.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (binFd < 0) {
        // A bin that is there but cannot be opened stays full; that is not an emptied bin.
        if (errno != ENOENT && errno != ENOTDIR) ++emptied.failed;
        return emptied;
    }
    const int filesFd = ::openat(binFd, "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (filesFd < 0 && errno != ENOENT) {
        // Items that cannot be reached stay, and their info files and sizes stay with them.
        ++emptied.failed;
        ::close(binFd);
        return emptied;
    }
    if (filesFd >= 0) {
        for (const std::string& name : namesIn(filesFd)) {
            const auto result = DescriptorRemoval::removeEntry(filesFd, name);
            if (result.outcome == DescriptorRemoval::Outcome::failed)
                ++emptied.failed;
            else
                ++emptied.removed;
        }
    }
    const int infoFd = ::openat(binFd, "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (infoFd >= 0) {
        constexpr std::string_view suffix = ".trashinfo";
        for (const std::string& name : namesIn(infoFd)) {
            if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
            const std::string item = name.substr(0, name.size() - suffix.size());
            if (filesFd < 0 || !present(filesFd, item)) ::unlinkat(infoFd, name.c_str(), 0);
        }
        ::close(infoFd);
    }
    // The size cache names items by their percent-encoded name; lines of removed items go.
    const int sizesFd = ::openat(binFd, "directorysizes", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (sizesFd >= 0) {
        struct stat info {};
        std::string text;
        if (::fstat(sizesFd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < (1 << 24)) {
            char buffer[65536];
            ssize_t n = 0;
            while ((n = ::read(sizesFd, buffer, sizeof buffer)) > 0)
                text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(sizesFd);
        std::string kept;
        for (const std::string_view piece : TextSplit::lines(text)) {
            const std::string line(piece);
            // "<size> <mtime> <percent-encoded name>"
            const auto second = line.find(' ', line.find(' ') + 1);
            if (second == std::string::npos) continue;
            std::string name;
            const std::string encoded = line.substr(second + 1);
            for (std::size_t i = 0; i < encoded.size(); ++i) {
                if (encoded[i] == '%' && i + 2 < encoded.size()) {
                    name.push_back(
                        static_cast<char>(std::strtol(encoded.substr(i + 1, 2).c_str(), nullptr, 16)));
                    i += 2;
                } else {
                    name.push_back(encoded[i]);
                }
            }
            if (filesFd >= 0 && present(filesFd, name)) kept += line + "\n";
        }
        if (kept.empty()) {
            ::unlinkat(binFd, "directorysizes", 0);
        } else {
            // Replaced through a new file renamed over it, never written through a planted link.
            AtomicFile::replace(binFd, "directorysizes", kept, 0600);
        }
    }
    if (filesFd >= 0) ::close(filesFd);
    ::close(binFd);
    return emptied;
}

} // namespace kestrane
