#pragma once

#include "engine/duplicates/DuplicateRecords.h"
#include "engine/foundation/Digest.h"
#include "platform/DatalessFiles.h"
#include "platform/FileReading.h"
#include "platform/FileStatus.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

// How the duplicate finder reads the files it compares: the digests, the reads and the files
// opened as walked. Shared by the phases of a scan.
namespace kestrane::duplicatescan {

// Reads up to `wanted` bytes, fewer only at the end of the file: the count, or -1 on an error or a
// stop.
ssize_t readUpTo(int fd, unsigned char* into, std::size_t wanted, const std::stop_token& stop);

// A walked file's device and inode, as the phases order and tell apart hard-linked names.
inline FileIdentity identityOf(const WalkedRecords& files, std::uint32_t at) {
    return {static_cast<std::int64_t>(files.device(at)), files.inode(at), std::nullopt};
}

// What a reader compares before and after: the same file, length and modification time (the
// change time is left out).
std::optional<FileStamp> stateOf(const std::optional<FileStatus>& status);

// The digest of a file's first `limit` bytes, opened as a local file.
std::optional<std::string> digestOf(const std::filesystem::path& file, std::int64_t limit,
                                    const std::stop_token& stop);

// One folder a worker holds while the next file lies in it too, for the folders no longer held
// for the whole scan: candidates in walk order come folder by folder, so most files then open
// relative to a folder already held.
class HeldParent {
public:
    HeldParent() = default;
    HeldParent(const HeldParent&) = delete;
    HeldParent& operator=(const HeldParent&) = delete;
    ~HeldParent() { release(); }

    // The folder open on a descriptor, or -1.
    int at(std::string_view parent) {
        if (held_ && parent == path_) return fd_;
        release();
        path_.assign(parent);
        held_ = true;
        fd_ = FileReading::openFolderAnchor(path_.c_str());
        return fd_;
    }

private:
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        held_ = false;
    }

    std::string path_;
    int fd_ = -1;
    bool held_ = false;
};

// The folders of the walked files, each opened once when a file in it is first read and held
// until the scan ends, shared by the workers: the files of one length lie in folders all over the
// tree, and opening a file's folder anew for each would cost a lookup of its whole path per file.
// A name is looked up in that very folder, never through a link. It holds no more than a share of
// the descriptors the process may have open; a folder past that is held by the worker's own
// `HeldParent` while its files are read.
class FolderAnchors {
public:
    explicit FolderAnchors(const WalkedRecords& files);
    FolderAnchors(const FolderAnchors&) = delete;
    FolderAnchors& operator=(const FolderAnchors&) = delete;
    ~FolderAnchors();

    // The folder of the file at `index` open on a descriptor, or -1.
    int of(const WalkedRecords& files, std::uint32_t index, HeldParent& spare);

private:
    static constexpr int unopened = -2;
    std::unique_ptr<std::atomic<int>[]> anchors_; // by folder number: a descriptor or unopened
    std::uint32_t count_ = 0;
    std::atomic<std::size_t> held_ = 0;
    std::size_t mostHeld_ = 0;
};

// One worker's way to the folders of the files it opens.
class Folders {
public:
    explicit Folders(FolderAnchors& anchors) : anchors_(anchors) {}
    int of(const WalkedRecords& files, std::uint32_t index) { return anchors_.of(files, index, spare_); }

private:
    FolderAnchors& anchors_;
    HeldParent spare_;
};

// A walked file open for reading: only when it is still the regular file the walk met (device and
// inode), with the length it had then, and its content is on this machine. Opened without
// following a link or waiting (a FIFO planted in its place answers at once and is refused).
class OpenedFile {
public:
    static std::optional<OpenedFile> open(const WalkedRecords& files, std::uint32_t at, Folders& parents) {
        const int fd = openIn(files, at, parents);
        if (fd < 0) return std::nullopt;
        OpenedFile opened(fd);
        const auto status = FileStatus::contentOfOpen(fd);
        const auto state = stateOf(status);
        if (!state || !(state->identity == identityOf(files, at)) || state->size != files.size(at) ||
            DatalessFiles::isDataless(status->device, status->inode))
            return std::nullopt;
        opened.state_ = *state;
        opened.links_ = status->hasLinkCount ? status->linkCount : 0;
        return opened;
    }

    // The same for a file looked at only once, by `unchanged` after its bytes were read: that look
    // compares the file with what the walk saw of it (device, inode, length, modification time),
    // so a file swapped or touched since the walk is refused before its bytes count, and the walk's
    // one statx is all the file costs before. Opened as `open` does without a modification time
    // from the walk.
    static std::optional<OpenedFile> openToCheckAfterwards(const WalkedRecords& files, std::uint32_t at,
                                                           Folders& parents) {
        const auto modified = files.modified(at);
        if (!modified) return open(files, at, parents);
        const int fd = openIn(files, at, parents);
        if (fd < 0) return std::nullopt;
        OpenedFile opened(fd);
        const auto since = modified->time_since_epoch();
        const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
        opened.state_ = FileStamp{
            identityOf(files, at), files.size(at),
            FileStamp::time(seconds.count(),
                            std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count()),
            std::nullopt};
        return opened;
    }

    OpenedFile(OpenedFile&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), state_(other.state_), links_(other.links_) {}
    OpenedFile& operator=(OpenedFile&&) = delete;
    OpenedFile(const OpenedFile&) = delete;
    ~OpenedFile() { FileReading::close(fd_); }

    int descriptor() const { return fd_; }
    // Still the same length and modification time as when it was opened (as the walk saw it, for
    // one opened to be checked afterwards).
    bool unchanged() const {
        const auto status = FileStatus::contentOfOpen(fd_);
        if (stateOf(status) != state_) return false;
        if (!links_ && status->hasLinkCount) links_ = status->linkCount;
        return true;
    }
    // The names the file had when opened or last found unchanged (0 when not reported).
    std::uint32_t links() const { return links_; }

private:
    explicit OpenedFile(int fd) : fd_(fd) {}

    static int openIn(const WalkedRecords& files, std::uint32_t at, Folders& parents) {
        const int folder = parents.of(files, at);
        if (folder < 0) return -1;
        return FileReading::openAt(folder, files.name(at), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    }

    int fd_;
    FileStamp state_;
    mutable std::uint32_t links_ = 0; // learnt by the look after the read when the open took none
};

} // namespace kestrane::duplicatescan
