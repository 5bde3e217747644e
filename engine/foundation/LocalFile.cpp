/*
 * Opens or examines a file only after checking that it is regular and that its content is local.
 * Path-based calls first split the path and reach its parent folder, then work on the single name
 * inside that folder. Opening checks the entry by name, opens it, and checks the descriptor again,
 * so a file swapped in between is refused. open and contents wrap the resulting descriptor in a
 * Handle, while the openDescriptor calls hand it to the caller to close.
 */
#include "engine/foundation/LocalFile.h"

#include "platform/BoundedRead.h"
#include "platform/DatalessFiles.h"
#include "platform/EntryName.h"
#include "platform/FileReading.h"
#include "platform/RootedFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace kestrane {

LocalFile::Handle& LocalFile::Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before the new one is taken over. Without the
        // self-assignment test this would close the very descriptor being kept.
        FileReading::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

LocalFile::Handle::~Handle() {
    FileReading::close(descriptor_);
}

int LocalFile::systemOpen(int folder, const char* name, int flags) {
    return ::openat(folder, name, flags);
}

namespace {

// The folder holding `file` and the file's name in it, or why the way there was refused.
struct Place {
    RootedFolder folder;
    std::string name;
    int error = 0;
};

Place placeOf(const std::filesystem::path& file) {
    Place place;
    // Lexically, as the walk below will never resolve ".." through a link either.
    std::error_code failed;
    const std::filesystem::path full = std::filesystem::absolute(file, failed).lexically_normal();
    std::string parent;
    if (file.empty() || failed || !RootedFolder::split(full.native(), parent, place.name)) {
        // "/" has no name within a parent folder and is reported as a directory; the other paths
        // that cannot be split count as not existing.
        place.error = full.native() == "/" ? EISDIR : ENOENT;
        return place;
    }
    place.folder = RootedFolder::reachPastSystemLinks(parent);
    // Callers recognise a failure by a nonzero error, so a folder that is not held but reports no
    // error still needs one, here EACCES.
    if (!place.folder.held()) place.error = place.folder.error() != 0 ? place.folder.error() : EACCES;
    return place;
}

} // namespace

std::variant<int, LocalFile::Refusal> LocalFile::openDescriptor(const std::filesystem::path& file,
                                                                std::int64_t maximumSize) {
    return openDescriptor(file, maximumSize, &systemOpen, &DatalessFiles::isDataless);
}

std::variant<int, LocalFile::Refusal> LocalFile::openDescriptor(const std::filesystem::path& file,
                                                                std::int64_t maximumSize,
                                                                const OpenStep& open,
                                                                const DatalessTest& isDataless) {
    const Place place = placeOf(file);
    if (place.error != 0) return Refusal::cannotOpen(place.error);
    return openDescriptorAt(place.folder.fd(), place.name, maximumSize, std::nullopt, open, isDataless);
}

std::variant<int, LocalFile::Refusal> LocalFile::openDescriptorAt(int folder, const std::string& name,
                                                                  std::int64_t maximumSize,
                                                                  const std::optional<FileID>& expected) {
    return openDescriptorAt(folder, name, maximumSize, expected, &systemOpen, &DatalessFiles::isDataless);
}

std::variant<int, LocalFile::Refusal> LocalFile::openDescriptorAt(int folder, const std::string& name,
                                                                  std::int64_t maximumSize,
                                                                  const std::optional<FileID>& expected,
                                                                  const OpenStep& open,
                                                                  const DatalessTest& isDataless) {
    // A name with more than one component would let openat walk through folders nobody checked.
    if (!EntryName::isSingle(name)) return Refusal::cannotOpen(EINVAL);
    struct stat checked {};
    // Looks at the entry itself, so a link shows up as a link and not as its target.
    if (::fstatat(folder, name.c_str(), &checked, AT_SYMLINK_NOFOLLOW) != 0)
        return Refusal::cannotOpen(errno);
    // The dataless test runs for regular files only. A link gives ELOOP; folders, FIFOs and
    // devices give notLocal.
    if (!S_ISREG(checked.st_mode) || isDataless(checked.st_dev, checked.st_ino))
        return S_ISLNK(checked.st_mode) ? Refusal::cannotOpen(ELOOP) : Refusal::notLocal();
    // Non-blocking: a FIFO swapped in after the check must not hold the caller.
    const int fd = FileReading::openWith([&](int flags) { return open(folder, name.c_str(), flags); },
                                         O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Refusal::cannotOpen(errno);
    struct stat opened {};
    // Reads `opened` by reference, so it may be called only once fstat has filled it; its place at
    // the end of the condition below ensures that.
    const auto isExpected = [&] { return !expected || FileID::ofStatus(opened) == *expected; };
    // Repeats the checks on what was really opened. Device and inode must both match the first
    // look, because an inode number is unique only within its device.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || isDataless(opened.st_dev, opened.st_ino) ||
        opened.st_dev != checked.st_dev || opened.st_ino != checked.st_ino || !isExpected()) {
        FileReading::close(fd);
        return Refusal::notLocal();
    }
    // Measured on the open descriptor, not on the earlier look by name. A file of exactly
    // `maximumSize` bytes is accepted.
    if (opened.st_size > maximumSize) {
        FileReading::close(fd);
        return Refusal::tooLarge();
    }
    // Reads block as usual from here on: the descriptor is a regular file.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::optional<LocalFile::Status> LocalFile::status(const std::filesystem::path& file) {
    return status(file, &DatalessFiles::isDataless);
}

// Opens nothing but the folders on the way: the stamp comes from the directory entry, and a link
// is refused because the entry is then not a regular file.
std::optional<LocalFile::Status> LocalFile::status(const std::filesystem::path& file,
                                                   const DatalessTest& isDataless) {
    const Place place = placeOf(file);
    if (place.error != 0) return std::nullopt;
    struct stat info {};
    if (::fstatat(place.folder.fd(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || isDataless(info.st_dev, info.st_ino))
        return std::nullopt;
    return FileStamp::ofStatus(info);
}

std::optional<LocalFile::Handle> LocalFile::open(const std::filesystem::path& file) {
    const auto opened = openDescriptor(file, noLimit);
    if (const int* fd = std::get_if<int>(&opened)) return Handle(*fd);
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> LocalFile::contents(const std::filesystem::path& file,
                                                             std::int64_t maximumSize) {
    const auto opened = openDescriptor(file, maximumSize);
    const int* fd = std::get_if<int>(&opened);
    if (!fd) return std::nullopt;
    // Takes ownership at once, so the descriptor is closed on every return below.
    const Handle handle(*fd);
    // The limit is passed again because the file can grow after its size was checked. A negative
    // limit never gets as far as this cast, since any file size exceeds it.
    const auto bytes = BoundedRead::ofDescriptor(handle.descriptor(), static_cast<std::size_t>(maximumSize));
    if (!bytes || bytes->empty()) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

} // namespace kestrane
