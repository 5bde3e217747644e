#include "shared/suitefiles/SuiteFile.h"

#include "platform/AtomicFile.h"
#include "platform/DedicatedThread.h"
#include "platform/ExclusiveRename.h"
#include "platform/FullRead.h"
#include "platform/MemoryPages.h"
#include "platform/PrivateFolder.h"
#include "platform/WriteBack.h"
#include "shared/suitefiles/JsonText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace kestrane {

namespace {

// Replacing a file frees its blocks when its last reference goes, which for a file of many
// megabytes costs tens of milliseconds inside the rename. A large file about to be replaced is
// held open over the rename, and that last reference dropped on a thread of its own. Only a
// regular file at the name itself, never one behind a link; -1 for anything else.
constexpr off_t largeReplaced = off_t{8} << 20;

int holdReplaced(int folder, const std::string& name) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < largeReplaced) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void dropLater(int fd) {
    if (fd < 0) return;
    try {
        DedicatedThread::detached(DedicatedThread::Why::blockingClose, [fd] { ::close(fd); });
    } catch (const std::system_error&) {
        ::close(fd);
    }
}

std::string quoted(const std::filesystem::path& file) {
    return "„" + file.filename().string() + "“";
}

[[noreturn]] void writeFailed(const std::filesystem::path& file, int error) {
    throw SuiteFile::IoError(
        "Die Datei " + quoted(file) + " konnte nicht gesichert werden: " + std::strerror(error), error);
}

[[noreturn]] void readFailed(const std::filesystem::path& file, int error) {
    throw SuiteFile::IoError(
        "Die Datei " + quoted(file) + " konnte nicht gelesen werden: " + std::strerror(error), error);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The folder of a file named by its path, opened as the path names it: for the files the caller
// placed by path. The suite's own folders are held by the caller and handed over instead.
int openFolderOf(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::string nameOf(const std::filesystem::path& file) {
    return file.filename().string();
}

// A file of this user in the folder, never one behind a link at its name; the descriptor or
// -errno (ENOENT for a missing file).
int openOwn(int folder, const std::string& name) {
    return PrivateFolder::openFile(folder, name, O_RDONLY);
}

// Reads until end of file or until more than `limit` bytes arrived; false on a read error.
bool readUpTo(int fd, std::size_t limit, std::string& out) {
    char buffer[64 * 1024];
    while (out.size() <= limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

} // namespace

void SuiteFile::writeAtomically(const std::filesystem::path& file, std::string_view bytes, unsigned mode) {
    writeAtomically(file, std::span<const std::string_view>(&bytes, 1), mode);
}

void SuiteFile::writeAtomically(const std::filesystem::path& file, std::span<const std::string_view> pieces,
                                unsigned mode) {
    AtomicWriter writer(file, mode);
    writer.write(pieces);
    writer.commit();
}

void SuiteFile::writeAtomically(int folder, const std::string& name, std::string_view bytes, unsigned mode) {
    AtomicWriter writer(folder, name, mode);
    writer.write(bytes);
    writer.commit();
}

SuiteFile::AtomicWriter::AtomicWriter(const std::filesystem::path& file, unsigned mode) : file_(file) {
    const int folder = openFolderOf(file);
    if (folder < 0) writeFailed(file_, errno);
    atomic_.emplace(folder, nameOf(file), mode);
    ::close(folder);
    if (atomic_->error() != 0) writeFailed(file_, atomic_->error());
}

SuiteFile::AtomicWriter::AtomicWriter(int folder, const std::string& name, unsigned mode) : file_(name) {
    atomic_.emplace(folder, name, mode);
    if (atomic_->error() != 0) writeFailed(file_, atomic_->error());
}

SuiteFile::AtomicWriter::~AtomicWriter() = default;

void SuiteFile::AtomicWriter::write(std::span<const std::string_view> pieces) {
    if (const int error = atomic_->write(pieces)) writeFailed(file_, error);
    for (const auto piece : pieces)
        written_ += piece.size();
    startWriteBackOnce();
}

// The disk is handed what was written in steps of a few megabytes, without waiting for it: the
// final fsync then finds most of the file on its way already. A system that cannot start the
// write-back early still writes it all at the fsync.
void SuiteFile::AtomicWriter::startWriteBackOnce() {
    constexpr std::uint64_t step = 4 << 20;
    if (written_ - started_ >= step) {
        startWriteBack(atomic_->fd(), started_, written_ - started_);
        started_ = written_;
    }
}

void SuiteFile::AtomicWriter::copy(const HeldFile& from, std::uint64_t offset, std::uint64_t size) {
    if (atomic_->error() != 0) writeFailed(file_, atomic_->error());
    const ssize_t copied = copyFully(from.fd_, offset, atomic_->fd(), static_cast<std::size_t>(size));
    if (copied < 0) writeFailed(file_, errno);
    // Short: the file copied from is shorter than what it was taken for.
    if (static_cast<std::uint64_t>(copied) != size) writeFailed(file_, EIO);
    written_ += size;
    startWriteBackOnce();
}

void SuiteFile::AtomicWriter::commit() {
    if (atomic_->error() != 0) writeFailed(file_, atomic_->error());
    const int replaced = holdReplaced(atomic_->folder(), atomic_->name());
    if (const int error = atomic_->commit()) {
        if (replaced >= 0) ::close(replaced);
        writeFailed(file_, error);
    }
    dropLater(replaced);
}

std::size_t SuiteFile::removeUnfinishedWrites(const std::filesystem::path& file) {
    const std::string name = nameOf(file);
    if (name.empty()) return 0;
    const Descriptor folder(openFolderOf(file));
    if (folder.get() < 0) return 0;
    return removeUnfinishedWrites(folder.get(), name);
}

std::size_t SuiteFile::removeUnfinishedWrites(int folder, const std::string& name) {
    return AtomicFile::removeUnfinished(folder, name);
}

std::optional<std::filesystem::path> SuiteFile::setAside(const std::filesystem::path& file) {
    const Descriptor folder(openFolderOf(file));
    if (folder.get() < 0) return std::nullopt;
    auto moved = setAside(folder.get(), nameOf(file));
    if (!moved) return std::nullopt;
    return file.parent_path() / *moved;
}

std::optional<std::string> SuiteFile::setAside(int folder, const std::string& name) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::string stamp;
    for (const char c : JsonText::isoDate(now)) // 2025-03-01T14:05:09Z
        if (c != '-' && c != ':') stamp += c;
    const std::filesystem::path file(name);
    const std::string base = file.stem().string() + "-unreadable-" + stamp;
    const std::string extension = file.extension().string();
    for (int n = 1;; ++n) {
        char counter[32];
        std::snprintf(counter, sizeof counter, "-%03d", n);
        const std::string candidate = base + counter + extension;
        struct stat info {};
        if (::fstatat(folder, candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) continue;
        // Never replace an earlier set-aside file, even one that appeared since the check.
        const int error = renameExclusivelyAt(folder, name, folder, candidate);
        if (error == 0) return candidate;
        if (error == EEXIST) continue;
        errno = error;
        return std::nullopt;
    }
}

std::string SuiteFile::readAll(const std::filesystem::path& file) {
    Stamp ignored;
    return readAll(file, 0, ignored);
}

namespace {

// The file at a path, opened in its folder as openOwn opens it: the descriptor or -errno.
int openOwnAt(const std::filesystem::path& file) {
    const int folder = openFolderOf(file);
    if (folder < 0) return -errno;
    const int fd = openOwn(folder, nameOf(file));
    ::close(folder);
    return fd;
}

} // namespace

std::string SuiteFile::readAll(const std::filesystem::path& file, std::size_t spare, Stamp& stamp) {
    const int fd = openOwnAt(file);
    if (fd < 0) readFailed(file, -fd);
    return readOpened(fd, file, spare, stamp);
}

std::string SuiteFile::readAll(int folder, const std::string& name, std::size_t spare, Stamp& stamp) {
    const int fd = openOwn(folder, name);
    if (fd < 0) readFailed(name, -fd);
    return readOpened(fd, name, spare, stamp);
}

std::string SuiteFile::readOpened(int fd, const std::filesystem::path& file, std::size_t spare,
                                  Stamp& stamp) {
    Descriptor in(fd);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) readFailed(file, errno);
    stamp = FileStamp::ofStatus(info);
    // Straight into the string, with no buffer between: a history can be large.
    std::string out;
    const std::size_t expected = static_cast<std::size_t>(info.st_size);
    reserveResident(out, expected + spare);
    out.resize(expected);
    const ssize_t got = readFully(in.get(), out.data(), out.size());
    if (got < 0) readFailed(file, errno);
    const auto filled = static_cast<std::size_t>(got);
    out.resize(filled);
    // A file that grew since fstat is read to its end as well.
    if (filled == expected && !readUpTo(in.get(), static_cast<std::size_t>(-2), out)) readFailed(file, errno);
    if (out.capacity() < out.size() + spare) out.reserve(out.size() + spare);
    return out;
}

std::optional<std::string> SuiteFile::readRange(const std::filesystem::path& file, const Stamp& stamp,
                                                std::uint64_t offset, std::size_t size) {
    const int fd = openOwnAt(file);
    if (fd < 0) return std::nullopt;
    Descriptor in(fd);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0 || FileStamp::ofStatus(info) != stamp) return std::nullopt;
    if (offset > static_cast<std::uint64_t>(info.st_size) ||
        size > static_cast<std::uint64_t>(info.st_size) - offset)
        return std::nullopt;
    std::string out;
    reserveResident(out, size);
    out.resize(size);
    if (preadFully(in.get(), out.data(), size, offset) != static_cast<ssize_t>(size)) return std::nullopt;
    return out;
}

SuiteFile::HeldFile::HeldFile(std::filesystem::path path, int fd, const Stamp& stamp)
    : path_(std::move(path)), fd_(fd), stamp_(stamp) {}

SuiteFile::HeldFile::~HeldFile() {
    // Held while its file was replaced, it may be the last reference to a large file's blocks.
    if (stamp_.size >= largeReplaced)
        dropLater(fd_);
    else
        ::close(fd_);
}

std::shared_ptr<const SuiteFile::HeldFile> SuiteFile::HeldFile::open(const std::filesystem::path& file,
                                                                     const Stamp& stamp) {
    const int fd = openOwnAt(file);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || FileStamp::ofStatus(info) != stamp) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<const HeldFile>(new HeldFile(file, fd, stamp));
}

std::optional<std::string> SuiteFile::HeldFile::read(std::uint64_t offset, std::size_t size) const {
    std::string out(size, '\0');
    if (preadFully(fd_, out.data(), size, offset) != static_cast<ssize_t>(size)) return std::nullopt;
    return out;
}

bool SuiteFile::HeldFile::unchanged() const {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 && FileStamp::ofStatus(info) == stamp_;
}

std::optional<SuiteFile::Stamp> SuiteFile::stampOf(const std::filesystem::path& file) {
    // The entry at the name itself: a link there is no file of the suite.
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileStamp::ofStatus(info);
}

} // namespace kestrane
