#include "shared/suitefiles/SuiteFile.h"

#include "platform/AtomicReplace.h"
#include "platform/DedicatedThread.h"
#include "platform/DirectoryEntries.h"
#include "platform/ExclusiveRename.h"
#include "platform/FullRead.h"
#include "platform/MemoryPages.h"
#include "platform/WriteBack.h"
#include "shared/suitefiles/JsonText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <sys/uio.h>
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

int holdReplaced(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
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

// A writer's new file is ".<name>.<suffix>.tmp" beside the file, the suffix drawn from this
// alphabet at this length.
constexpr std::string_view suffixAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t suffixLength = 10;
constexpr std::string_view temporaryEnding = ".tmp";

std::string randomSuffix() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::string out(suffixLength, 'x');
    for (char& c : out)
        c = suffixAlphabet[engine() % suffixAlphabet.size()];
    return out;
}

std::string temporaryNameOf(std::string_view name) {
    std::string temporary;
    temporary.reserve(name.size() + suffixLength + temporaryEnding.size() + 2);
    temporary.append(".").append(name).append(".").append(randomSuffix()).append(temporaryEnding);
    return temporary;
}

bool isTemporaryNameOf(std::string_view candidate, std::string_view name) {
    const std::size_t head = name.size() + 2;
    if (candidate.size() != head + suffixLength + temporaryEnding.size()) return false;
    if (candidate[0] != '.' || candidate.substr(1, name.size()) != name || candidate[head - 1] != '.' ||
        !candidate.ends_with(temporaryEnding))
        return false;
    const std::string_view suffix = candidate.substr(head, suffixLength);
    return std::all_of(suffix.begin(), suffix.end(),
                       [](char c) { return suffixAlphabet.find(c) != std::string_view::npos; });
}

// Writes the pieces in order, as many at once as the system takes.
bool writeAll(int fd, std::span<const std::string_view> pieces) {
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const auto piece : pieces)
        if (!piece.empty()) vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
    std::size_t next = 0;
    while (next < vectors.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - next, IOV_MAX));
        const ssize_t written = ::writev(fd, vectors.data() + next, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Past the pieces written whole, into the one written in part.
        auto left = static_cast<std::size_t>(written);
        while (next < vectors.size() && left >= vectors[next].iov_len)
            left -= vectors[next++].iov_len;
        if (left > 0) {
            vectors[next].iov_base = static_cast<char*>(vectors[next].iov_base) + left;
            vectors[next].iov_len -= left;
        }
    }
    return true;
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

SuiteFile::AtomicWriter::AtomicWriter(const std::filesystem::path& file, unsigned mode)
    : file_(file), folder_(file.parent_path().empty() ? "." : file.parent_path()) {
    const std::string name = file.filename().string();
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temporary_ = folder_ / temporaryNameOf(name);
        // Under the umask, as any other file the user's programs create.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd_ < 0 && (errno != EEXIST || attempt > 100)) writeFailed(file, errno);
    }
}

SuiteFile::AtomicWriter::~AtomicWriter() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temporary_.c_str());
}

void SuiteFile::AtomicWriter::write(std::span<const std::string_view> pieces) {
    if (fd_ < 0) writeFailed(file_, EBADF);
    if (!writeAll(fd_, pieces)) writeFailed(file_, errno);
    for (const auto piece : pieces)
        written_ += piece.size();
    // The disk is handed what was written in steps of a few megabytes, without waiting for it:
    // the final fsync then finds most of the file on its way already. A system that cannot start
    // the write-back early still writes it all at the fsync.
    constexpr std::uint64_t step = 4 << 20;
    if (written_ - started_ >= step) {
        startWriteBack(fd_, started_, written_ - started_);
        started_ = written_;
    }
}

void SuiteFile::AtomicWriter::copy(const HeldFile& from, std::uint64_t offset, std::uint64_t size) {
    if (fd_ < 0) writeFailed(file_, EBADF);
    const ssize_t copied = copyFully(from.fd_, offset, fd_, static_cast<std::size_t>(size));
    if (copied < 0) writeFailed(file_, errno);
    // Short: the file copied from is shorter than what it was taken for.
    if (static_cast<std::uint64_t>(copied) != size) writeFailed(file_, EIO);
    written_ += size;
    constexpr std::uint64_t step = 4 << 20;
    if (written_ - started_ >= step) {
        startWriteBack(fd_, started_, written_ - started_);
        started_ = written_;
    }
}

void SuiteFile::AtomicWriter::commit() {
    if (fd_ < 0) writeFailed(file_, EBADF);
    int error = 0;
    if (::fsync(fd_) != 0) error = errno;
    // The close error may be the first sign of a failed write.
    const int closeError = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    if (error == 0) error = closeError;
    const int replaced = error == 0 ? holdReplaced(file_) : -1;
    // The rename itself is made durable too.
    if (error == 0) error = replaceAtomically(temporary_, file_, FolderFlush::afterRename);
    if (error != 0) {
        if (replaced >= 0) ::close(replaced);
        ::unlink(temporary_.c_str());
        writeFailed(file_, error);
    }
    dropLater(replaced);
}

std::size_t SuiteFile::removeUnfinishedWrites(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    if (name.empty()) return 0;
    const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) return 0;
    std::vector<std::string> found;
    std::vector<char> buffer(32 * 1024);
    DirectoryEntries::read(directory.get(), buffer.data(), buffer.size(),
                           [&](const char* entry, unsigned char) {
                               if (isTemporaryNameOf(entry, name)) found.emplace_back(entry);
                           });
    std::size_t removed = 0;
    for (const std::string& entry : found) {
        struct stat info {};
        if (::fstatat(directory.get(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        removed += ::unlinkat(directory.get(), entry.c_str(), 0) == 0;
    }
    return removed;
}

std::optional<std::filesystem::path> SuiteFile::setAside(const std::filesystem::path& file) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::string stamp;
    for (const char c : JsonText::isoDate(now)) // 2025-03-01T14:05:09Z
        if (c != '-' && c != ':') stamp += c;
    const std::string base = file.stem().string() + "-unreadable-" + stamp;
    const std::string extension = file.extension().string();
    for (int n = 1;; ++n) {
        char counter[32];
        std::snprintf(counter, sizeof counter, "-%03d", n);
        const std::filesystem::path candidate = file.parent_path() / (base + counter + extension);
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) == 0) continue;
        // Never replace an earlier set-aside file, even one that appeared since the check.
        const int error = renameExclusively(file, candidate);
        if (error == 0) return candidate;
        if (error == EEXIST) continue;
        return std::nullopt;
    }
}

std::string SuiteFile::readAll(const std::filesystem::path& file) {
    Stamp ignored;
    return readAll(file, 0, ignored);
}

namespace {

SuiteFile::Stamp stampFrom(const struct stat& info) {
    constexpr std::int64_t billion = 1'000'000'000;
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * billion + info.st_mtim.tv_nsec,
            static_cast<std::int64_t>(info.st_ctim.tv_sec) * billion + info.st_ctim.tv_nsec};
}

} // namespace

std::string SuiteFile::readAll(const std::filesystem::path& file, std::size_t spare, Stamp& stamp) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) readFailed(file, errno);
    Descriptor in(fd);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) readFailed(file, errno);
    if (S_ISDIR(info.st_mode)) readFailed(file, EISDIR);
    if (!S_ISREG(info.st_mode)) readFailed(file, EINVAL);
    stamp = stampFrom(info);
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
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    Descriptor in(fd);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode) || stampFrom(info) != stamp)
        return std::nullopt;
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
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || stampFrom(info) != stamp) {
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
    return ::fstat(fd_, &info) == 0 && stampFrom(info) == stamp_;
}

std::optional<SuiteFile::Stamp> SuiteFile::stampOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return stampFrom(info);
}

} // namespace kestrane
