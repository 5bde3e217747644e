#pragma once

#include "engine/duplicates/DuplicateGroup.h"
#include "engine/foundation/CloneInfo.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/storage/WalkedFile.h"
#include "platform/WorkerPool.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

struct DuplicateScanProgress {
    enum class Phase { collecting, partialHash, fullHash };
    Phase phase = Phase::collecting;
    std::int64_t done = 0;
    std::int64_t total = 0;
    bool operator==(const DuplicateScanProgress&) const = default;
};

// Files below the user's folders whose content is byte-for-byte identical. Candidates narrow in
// three stages (same length; then short files of one length read whole and compared by their
// bytes, longer ones split by a hash of their first and last blocks; then the bytes of those
// that still agree compared in full), so no content is read for a file whose length is unique,
// and a group's SHA-256 is made once from bytes read to compare. Hard links of one file are never
// copies of each other. Synchronous on the caller's thread, which reads and hashes beside threads
// of the worker pool; removes nothing.
class DuplicateFinder {
public:
    using Progress = std::function<void(const DuplicateScanProgress&)>;

    static constexpr std::int64_t defaultMinimumSize = 1024;
    // The longest file read whole in the first look; longer ones show their first and last blocks.
    static constexpr std::int64_t partialLength = 65536;
    static constexpr std::size_t pieceLength = 1 << 20;

    // Groups of identical files below root (the home when none), largest waste first, equal waste
    // by digest. Empty when cancelled. Never throws.
    static std::vector<DuplicateGroup> scan(const std::filesystem::path& home,
                                            const std::optional<std::filesystem::path>& root,
                                            std::int64_t minimumSize, const Progress& progress = {},
                                            std::stop_token stop = {});
    // Whether the file system of a device (its dev_t) lies on a disk whose heads move: the reads
    // that must go to such a disk take turns, in the order of the inodes.
    using OnSpinningDisk = std::function<bool(std::uint64_t device)>;
    static bool onSpinningDisk(std::uint64_t device);

    static std::vector<DuplicateGroup> scan(const std::filesystem::path& home,
                                            const std::optional<std::filesystem::path>& root,
                                            std::int64_t minimumSize, const Progress& progress,
                                            std::stop_token stop, const CloneInfo::Reader& clones,
                                            const OnSpinningDisk& spinning = &DuplicateFinder::onSpinningDisk,
                                            WorkerPool& pool = WorkerPool::process());

    // SHA-256 of the file's first `limit` bytes (all without a limit) in lower-case hex; nothing when
    // it cannot be opened as a local regular file, a read fails, or the stop is requested.
    static std::optional<std::string> sha256(const std::filesystem::path& file,
                                             std::optional<std::int64_t> limit = std::nullopt,
                                             std::stop_token stop = {});

    // One group from the walked files of one digest: members in keep order, every removable one but
    // the first preselected.
    static DuplicateGroup makeGroup(const std::string& id, std::vector<WalkedFile> files,
                                    const SafetyPolicy& policy);
    static DuplicateGroup makeGroup(const std::string& id, std::vector<WalkedFile> files,
                                    const SafetyPolicy& policy, const CloneInfo::Reader& clones);

    // Whether a ranks before b for keeping: the older first (no date: last), then the shorter path in
    // user-perceived characters, then the path in code-point order of its composed form.
    static bool keepOrder(const WalkedFile& a, const WalkedFile& b);

    DuplicateFinder() = delete;
};

} // namespace kestrane
