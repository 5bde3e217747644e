/*
 * Opens folders once for all workers, reads files in stoppable pieces and turns a file's status or
 * first bytes into values that can be compared. The first worker to need a folder publishes its
 * descriptor in that folder's atomic slot, where later callers find it without a lock. Past the
 * limit on held folders, `of` turns to the calling worker's own `HeldParent`.
 */
#include "engine/duplicates/DuplicateReading.h"

#include "engine/duplicates/DuplicateFinder.h"
#include "engine/foundation/LocalFile.h"
#include "platform/FullRead.h"
#include "platform/Processes.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace fs = std::filesystem;

namespace kestrane::duplicatescan {

ssize_t readUpTo(int fd, unsigned char* into, std::size_t wanted, const std::stop_token& stop) {
    // A stop is seen only before the read starts, so `digestOf` asks piece by piece.
    if (stop.stop_requested()) return -1;
    return readFully(fd, into, wanted);
}

std::optional<FileStamp> stateOf(const std::optional<FileStatus>& status) {
    // A status lacking any of these gives no state, so `open` refuses the file and `unchanged`
    // answers false.
    if (!status || !status->hasInode || !status->hasSize || !status->modified) return std::nullopt;
    return FileStamp{status->identity(), static_cast<std::int64_t>(status->size),
                     FileStamp::time(status->modified->seconds, status->modified->nanoseconds), std::nullopt};
}

// A limit of 1024 descriptors lets 256 folders be held; one of 40 would give 10 and is raised to
// 16.
FolderAnchors::FolderAnchors(const WalkedRecords& files)
    : anchors_(std::make_unique<std::atomic<int>[]>(files.folderCount())), count_(files.folderCount()),
      // A quarter of the descriptors: the rest stay for the files read and for the rest of the
      // process.
      mostHeld_(std::clamp<std::size_t>(Processes::descriptorLimit() / 4, 16, 1 << 16)) {
    for (std::uint32_t folder = 0; folder < count_; ++folder)
        anchors_[folder].store(unopened, std::memory_order_relaxed);
}

FolderAnchors::~FolderAnchors() {
    for (std::uint32_t folder = 0; folder < count_; ++folder)
        if (const int fd = anchors_[folder].load(std::memory_order_relaxed); fd >= 0) ::close(fd);
}

int FolderAnchors::of(const WalkedRecords& files, std::uint32_t index, HeldParent& spare) {
    std::atomic<int>& anchor = anchors_[files.folderNumber(index)];
    int known = anchor.load(std::memory_order_acquire);
    if (known != unopened) return known;
    // The slot stays unopened here, and the descriptor belongs to `spare`: it lasts only until
    // that `HeldParent` is asked for another folder.
    if (held_.load(std::memory_order_relaxed) >= mostHeld_) return spare.at(files.folder(index));
    const std::string path(files.folder(index));
    const int opened = FileReading::openFolderAnchor(path.c_str());
    if (opened < 0) return -1; // tried again for the next file: the refusal may pass
    // Another worker may have opened it meanwhile: its descriptor is the one held.
    if (!anchor.compare_exchange_strong(known, opened, std::memory_order_acq_rel)) {
        ::close(opened);
        // The failed exchange has loaded the other worker's descriptor into `known`.
        return known;
    }
    held_.fetch_add(1, std::memory_order_relaxed);
    return opened;
}

std::optional<std::string> digestOf(const fs::path& file, std::int64_t limit, const std::stop_token& stop) {
    std::optional<LocalFile::Handle> handle = LocalFile::open(file);
    if (!handle) return std::nullopt;
    Digest digest;
    std::vector<unsigned char> piece(DuplicateFinder::pieceLength);
    std::int64_t remaining = limit;
    while (remaining > 0) {
        if (stop.stop_requested()) return std::nullopt;
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(remaining, static_cast<std::int64_t>(piece.size())));
        const ssize_t got = readUpTo(handle->descriptor(), piece.data(), wanted, stop);
        if (got < 0) return std::nullopt;
        digest.add(piece.data(), static_cast<std::size_t>(got));
        remaining -= got;
        // A short read means the end of the file: a limit of 10 on a file of 4 bytes digests those
        // 4.
        if (static_cast<std::size_t>(got) < wanted) break;
    }
    const auto bytes = digest.finish();
    if (!bytes) return std::nullopt;
    return bytes->hex();
}

} // namespace kestrane::duplicatescan
