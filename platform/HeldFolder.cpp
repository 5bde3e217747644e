/*
 * Keeps a folder open and does lookups, reads and listings through its descriptor, so they stay
 * with that folder even if it is renamed. Opening a path gives the first folder, and each step
 * down gives another object with a descriptor of its own. The path is only carried along and
 * extended by each name; it is not used for lookups after the first open. Names are checked to be
 * single components before use, and failures come back as an empty optional or false.
 */
#include "platform/HeldFolder.h"

#include "platform/BoundedRead.h"
#include "platform/EntryName.h"
#include "platform/FileReading.h"

#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// O_RDONLY rather than O_PATH, because listing needs a descriptor that can be read.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// One getdents64 call fills this much; large enough that most folders take one call.
constexpr std::size_t listingBufferSize = 32768;

HeldFolder::Kind kindOfMode(mode_t mode) {
    if (S_ISDIR(mode)) return HeldFolder::Kind::folder;
    if (S_ISREG(mode)) return HeldFolder::Kind::file;
    if (S_ISLNK(mode)) return HeldFolder::Kind::link;
    return HeldFolder::Kind::other;
}

} // namespace

std::optional<HeldFolder> HeldFolder::open(const fs::path& path) {
    // Listing a folder counts as reading it, so folders are opened like the files scans read.
    const int descriptor = FileReading::open(path.c_str(), folderFlags);
    if (descriptor < 0) return std::nullopt;
    return HeldFolder(descriptor, path);
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : descriptor_(other.descriptor_), path_(std::move(other.path_)) {
    // Ownership has passed on; without this both destructors would close the same descriptor.
    other.descriptor_ = -1;
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    // Moving onto itself would otherwise close the folder and leave the object at -1.
    if (this != &other) {
        FileReading::close(descriptor_);
        descriptor_ = other.descriptor_;
        path_ = std::move(other.path_);
        other.descriptor_ = -1;
    }
    return *this;
}

HeldFolder::~HeldFolder() {
    FileReading::close(descriptor_);
}

std::optional<HeldFolder> HeldFolder::child(const std::string& name) const {
    // O_NOFOLLOW guards only the last component, so a name with a slash could still pass through a
    // link.
    if (!EntryName::isSingle(name)) return std::nullopt;
    // O_NOFOLLOW refuses a link as the last name, O_DIRECTORY anything but a folder.
    const int descriptor = FileReading::openAt(descriptor_, name.c_str(), folderFlags | O_NOFOLLOW);
    if (descriptor < 0) return std::nullopt;
    return HeldFolder(descriptor, path_ / name);
}

std::optional<std::string> HeldFolder::readFile(const std::string& name, std::size_t limit) const {
    if (!EntryName::isSingle(name)) return std::nullopt;
    // Until fstat has answered, this may be anything: O_NONBLOCK keeps a FIFO without a writer
    // from blocking the open, and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int file = FileReading::openAt(descriptor_, name.c_str(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    std::optional<std::string> bytes;
    struct stat info {};
    // With a limit of 4096, a file of 4096 bytes is read and one of 4097 is refused unread. The
    // limit goes to the read as well, because the file can grow after fstat.
    if (::fstat(file, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) <= limit)
        bytes = BoundedRead::ofDescriptor(file, limit);
    FileReading::close(file);
    return bytes;
}

std::optional<HeldFolder> HeldFolder::descend(const fs::path& relative) const {
    std::optional<HeldFolder> current;
    for (const auto& part : relative) {
        const std::string name = part.string();
        // A trailing slash yields an empty last part: "a/b/" gives "a", "b" and "".
        if (name.empty()) continue;
        // The first step starts from this folder, later ones from the folder just reached. The
        // child is opened before the assignment below closes its parent.
        auto next = (current ? *current : *this).child(name);
        if (!next) return std::nullopt;
        current = std::move(next);
    }
    if (current) return current;
    // No names at all: the same folder once more, on a descriptor of its own.
    const int descriptor = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) return std::nullopt;
    // A duplicate shares the listing position; listing rewinds before it reads, so that is harmless.
    return HeldFolder(descriptor, path_);
}

// A link is described itself, not its target, so kindOf can report it as a link.
std::optional<struct stat> HeldFolder::status(const std::string& name) const {
    if (!EntryName::isSingle(name)) return std::nullopt;
    struct stat info {};
    if (::fstatat(descriptor_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return info;
}

std::optional<struct stat> HeldFolder::ownStatus() const {
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0) return std::nullopt;
    return info;
}

std::optional<HeldFolder::Kind> HeldFolder::kindOf(const std::string& name) const {
    const auto info = status(name);
    if (!info) return std::nullopt;
    return kindOfMode(info->st_mode);
}

bool HeldFolder::list(const std::function<void(const std::string& name, Kind kind)>& visit) const {
    // The position belongs to the open folder and is left at the end by a full listing. For the
    // same reason `visit` must not list this folder again: the outer listing would go on from
    // where the inner one stopped.
    if (::lseek(descriptor_, 0, SEEK_SET) != 0) return false;
    const auto buffer = std::make_unique<char[]>(listingBufferSize);
    std::string name;
    while (true) {
        const ssize_t got = ::getdents64(descriptor_, buffer.get(), listingBufferSize);
        if (got == 0) return true;
        // Entries from earlier rounds have already been visited by then, so false can follow a
        // partial listing.
        if (got < 0) return false;
        for (ssize_t offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.get() + offset);
            // Records vary in length. Advancing here, before either `continue`, keeps a skipped
            // entry from being met again for ever.
            offset += entry->d_reclen;
            name.assign(entry->d_name);
            if (name == "." || name == "..") continue;
            Kind kind;
            switch (entry->d_type) {
            case DT_DIR:
                kind = Kind::folder;
                break;
            case DT_REG:
                kind = Kind::file;
                break;
            case DT_LNK:
                kind = Kind::link;
                break;
            // Some file systems do not give the type with the name, so it is asked for separately.
            // An entry that cannot be looked up, for instance because it has just been removed, is
            // left out.
            case DT_UNKNOWN: {
                const auto asked = kindOf(name);
                if (!asked) continue;
                kind = *asked;
                break;
            }
            default:
                kind = Kind::other;
            }
            visit(name, kind);
        }
    }
}

std::vector<std::string> HeldFolder::folderNames() const {
    std::vector<std::string> names;
    list([&](const std::string& name, Kind kind) {
        // Links to folders are not included, since their kind is link.
        if (kind == Kind::folder) names.push_back(name);
    });
    return names;
}

} // namespace kestrane
