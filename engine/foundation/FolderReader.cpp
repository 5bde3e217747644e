#include "engine/foundation/FolderReader.h"

#include "platform/DirectoryEntries.h"
#include "platform/FileStatus.h"

#include <algorithm>
#include <fcntl.h>
#include <optional>

namespace kestrane {

namespace {

FolderEntry::Kind kindOfType(unsigned char type) {
    if (type == DT_DIR) return FolderEntry::Kind::folder;
    if (type == DT_REG) return FolderEntry::Kind::file;
    return FolderEntry::Kind::other;
}

// Decodes one status. parentDevice, when known, marks a mount point on kernels that do not
// report the mount-root attribute.
FolderEntry parse(const FileStatus& status, const char* name, std::optional<std::uint64_t> parentDevice) {
    FolderEntry entry;
    entry.device = status.device;
    if (status.hasInode) entry.inode = status.inode;
    if (status.type == FileStatus::Type::folder)
        entry.kind = FolderEntry::Kind::folder;
    else if (status.type == FileStatus::Type::file)
        entry.kind = FolderEntry::Kind::file;
    else if (status.type == FileStatus::Type::unknown)
        entry.isUnreadable = true;
    if (entry.kind != FolderEntry::Kind::folder) {
        if (status.hasLinkCount) entry.linkCount = status.linkCount;
        if (status.hasBlocks) entry.allocatedSize = status.allocatedSize();
    }
    if (status.knowsMountRoot) {
        entry.isMountPoint = status.isMountRoot || status.isAutomount;
    } else {
        entry.isMountPoint = status.isAutomount || (parentDevice && *parentDevice != entry.device);
    }
    entry.extFlags = status.attributes;
    if (entry.isUnreadable || entry.kind == FolderEntry::Kind::folder) entry.name = name;
    return entry;
}

} // namespace

FolderReader::FolderReader(std::size_t bufferSize, bool sharing)
    : size_(std::max<std::size_t>(bufferSize, 4096)), buffer_(new char[size_]), sharing_(sharing) {}

std::optional<FolderEntry> FolderReader::entry(const std::filesystem::path& path) const {
    const auto status = FileStatus::of(AT_FDCWD, path.c_str());
    if (!status) return std::nullopt;
    std::optional<std::uint64_t> parentDevice;
    if (!status->knowsMountRoot) {
        const auto parent = path.has_relative_path() ? path.parent_path() : path;
        if (const auto up = FileStatus::typeOf(parent.empty() ? "." : parent.c_str()))
            parentDevice = up->device;
    }
    return parse(*status, path.filename().c_str(), parentDevice);
}

bool FolderReader::read(int folderFd, const std::function<void(const FolderEntry&)>& visit) {
    std::optional<std::uint64_t> folderDevice;
    if (const auto self = FileStatus::ofOpen(folderFd)) folderDevice = self->device;
    return DirectoryEntries::read(folderFd, buffer_.get(), size_, [&](const char* name, unsigned char type) {
        const auto status = FileStatus::of(folderFd, name);
        if (!status) {
            FolderEntry unreadable;
            unreadable.name = name;
            unreadable.kind = kindOfType(type);
            unreadable.isUnreadable = true;
            visit(unreadable);
            return;
        }
        visit(parse(*status, name, folderDevice));
    });
}

} // namespace kestrane
