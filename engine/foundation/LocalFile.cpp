#include "engine/foundation/LocalFile.h"

#include "platform/BoundedRead.h"
#include "platform/DatalessFiles.h"
#include "platform/FileReading.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace kestrane {

LocalFile::Handle& LocalFile::Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        FileReading::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

LocalFile::Handle::~Handle() {
    FileReading::close(descriptor_);
}

int LocalFile::systemOpen(const char* path, int flags) {
    return ::open(path, flags);
}

std::variant<int, LocalFile::Refusal> LocalFile::openDescriptor(const std::filesystem::path& file,
                                                                std::int64_t maximumSize) {
    return openDescriptor(file, maximumSize, &systemOpen, &DatalessFiles::isDataless);
}

std::variant<int, LocalFile::Refusal> LocalFile::openDescriptor(const std::filesystem::path& file,
                                                                std::int64_t maximumSize,
                                                                const OpenStep& open,
                                                                const DatalessTest& isDataless) {
    struct stat checked {};
    if (::lstat(file.c_str(), &checked) != 0) return Refusal::cannotOpen(errno);
    if (!S_ISREG(checked.st_mode) || isDataless(checked.st_dev, checked.st_ino))
        return S_ISLNK(checked.st_mode) ? Refusal::cannotOpen(ELOOP) : Refusal::notLocal();
    // Non-blocking: a FIFO swapped in after the check must not hold the caller.
    const int fd = FileReading::openWith([&](int flags) { return open(file.c_str(), flags); },
                                         O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Refusal::cannotOpen(errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || isDataless(opened.st_dev, opened.st_ino) ||
        opened.st_dev != checked.st_dev || opened.st_ino != checked.st_ino) {
        FileReading::close(fd);
        return Refusal::notLocal();
    }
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

std::optional<LocalFile::Status> LocalFile::status(const std::filesystem::path& file,
                                                   const DatalessTest& isDataless) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || isDataless(info.st_dev, info.st_ino))
        return std::nullopt;
    return Status{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                  static_cast<std::int64_t>(info.st_size)};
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
    const Handle handle(*fd);
    const auto bytes = BoundedRead::ofDescriptor(handle.descriptor(), static_cast<std::size_t>(maximumSize));
    if (!bytes || bytes->empty()) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

} // namespace kestrane
