/*
 * Turns file statuses into FolderEntry records, for one path or for a whole open folder. Both ways
 * fetch a status, detailed only when times are asked for, and pass it to decoded together with the
 * parent's device where that is needed and known. decoded then adds clone facts and the name as
 * the reader's settings demand. Bulk reads share one buffer, so two reads must not overlap on the
 * same reader.
 */
#include "engine/foundation/FolderReader.h"

#include "platform/DirectoryEntries.h"
#include "platform/FileStatus.h"

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <optional>

namespace kestrane {

namespace {

FolderEntry::Kind kindOfType(unsigned char type) {
    if (type == DT_DIR) return FolderEntry::Kind::folder;
    if (type == DT_REG) return FolderEntry::Kind::file;
    return FolderEntry::Kind::other;
}

std::optional<FolderEntry::Date> dateOf(const std::optional<FileStatus::Time>& time) {
    if (!time) return std::nullopt;
    // Seconds and nanoseconds are summed before the cast, so the fraction survives as far as the
    // clock's own tick allows: 1 s and 500000000 ns give 1.5 s.
    return FolderEntry::Date(std::chrono::duration_cast<FolderEntry::Date::duration>(
        std::chrono::seconds(time->seconds) + std::chrono::nanoseconds(time->nanoseconds)));
}

} // namespace

// Sizes below 4096 are raised to it, so 1000 allocates 4096 bytes. size_ must stay declared before
// buffer_, whose allocation reads it.
FolderReader::FolderReader(std::size_t bufferSize, bool sharing, Details details)
    : size_(std::max<std::size_t>(bufferSize, 4096)), buffer_(new char[size_]), sharing_(sharing),
      clones_(sharing ? CloneInfo::Reader(&CloneInfo::readAt) : CloneInfo::Reader()), details_(details) {}

FolderReader::FolderReader(std::size_t bufferSize, CloneInfo::Reader clones, Details details)
    : size_(std::max<std::size_t>(bufferSize, 4096)), buffer_(new char[size_]), sharing_(true),
      clones_(std::move(clones)), details_(details) {}

// Decodes one status. parentDevice, when known, marks a mount point on kernels that do not
// report the mount-root attribute.
FolderEntry FolderReader::decoded(int folderFd, const char* name, const FileStatus& status,
                                  std::optional<std::uint64_t> parentDevice) const {
    FolderEntry entry;
    entry.device = status.device;
    if (status.hasInode) entry.inode = status.inode;
    if (status.type == FileStatus::Type::folder)
        entry.kind = FolderEntry::Kind::folder;
    else if (status.type == FileStatus::Type::file)
        entry.kind = FolderEntry::Kind::file;
    else if (status.type == FileStatus::Type::unknown)
        entry.isUnreadable = true;
    // Folders keep the defaults, link count 1 and size 0, whatever the status reports.
    if (entry.kind != FolderEntry::Kind::folder) {
        if (status.hasLinkCount) entry.linkCount = status.linkCount;
        if (status.hasBlocks) entry.allocatedSize = status.allocatedSize();
    }
    if (status.knowsMountRoot) {
        entry.isMountPoint = status.isMountRoot || status.isAutomount;
    } else {
        // Without the mount-root attribute a change of device stands in for it: an entry on device
        // 5 in a folder on device 3 is a mount point. An unknown parent device proves nothing, so
        // only the automount flag counts then.
        entry.isMountPoint = status.isAutomount || (parentDevice && *parentDevice != entry.device);
    }
    // Assigned before the clone facts are read, because the sharing bit is merged into this word
    // further down.
    entry.extFlags = status.attributes;
    if (details_.times) {
        // The unsigned length is capped at the largest signed value, so that a huge one cannot
        // turn negative.
        if (status.hasSize)
            entry.logicalSize = static_cast<std::int64_t>(
                std::min<std::uint64_t>(status.size, std::numeric_limits<std::int64_t>::max()));
        entry.modified = dateOf(status.modified);
        entry.accessed = dateOf(status.accessed);
        entry.created = dateOf(status.created);
    }
    if (sharing_ && clones_ && entry.kind == FolderEntry::Kind::file) {
        if (const auto facts = clones_(folderFd, name)) {
            entry.privateSize = facts->privateSize;
            entry.cloneID = facts->cloneID;
            entry.cloneCount = facts->referenceCount;
            entry.extFlags |= facts->flags & CloneInfo::mayShareBlocks;
        }
    }
    if (details_.names || entry.isUnreadable || entry.kind == FolderEntry::Kind::folder) entry.name = name;
    return entry;
}

std::optional<FolderEntry> FolderReader::entry(const std::filesystem::path& path) const {
    const auto status = details_.times ? FileStatus::detailed(AT_FDCWD, path.c_str())
                                       : FileStatus::of(AT_FDCWD, path.c_str());
    if (!status) return std::nullopt;
    std::optional<std::uint64_t> parentDevice;
    if (!status->knowsMountRoot) {
        // A bare root has no parent and is compared with itself, so its device never differs. A
        // plain name such as "a" has an empty parent path, which is read as the current folder.
        const auto parent = path.has_relative_path() ? path.parent_path() : path;
        if (const auto up = FileStatus::typeOf(parent.empty() ? "." : parent.c_str()))
            parentDevice = up->device;
    }
    auto entry = decoded(AT_FDCWD, path.c_str(), *status, parentDevice);
    // decoded was given the whole path as the name, so a kept name is cut to its last component.
    // An empty one stays empty, as the settings did not ask for it.
    if (!entry.name.empty()) entry.name = path.filename().string();
    return entry;
}

bool FolderReader::read(int folderFd, const std::function<void(const FolderEntry&)>& visit) {
    std::optional<std::uint64_t> folderDevice;
    // Read once for all entries; if it fails, the listing still runs, only without the device
    // comparison.
    if (const auto self = FileStatus::ofOpen(folderFd)) folderDevice = self->device;
    return DirectoryEntries::read(folderFd, buffer_.get(), size_, [&](const char* name, unsigned char type) {
        const auto status =
            details_.times ? FileStatus::detailed(folderFd, name) : FileStatus::of(folderFd, name);
        if (!status) {
            // The directory's own type byte still tells the kind here, while sizes, identity and
            // link count keep their defaults.
            FolderEntry unreadable;
            unreadable.name = name;
            unreadable.kind = kindOfType(type);
            unreadable.isUnreadable = true;
            visit(unreadable);
            return;
        }
        visit(decoded(folderFd, name, *status, folderDevice));
    });
}

} // namespace kestrane
