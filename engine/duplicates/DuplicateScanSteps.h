#pragma once

#include "engine/duplicates/DuplicateFinder.h"
#include "engine/duplicates/DuplicateGroup.h"
#include "engine/duplicates/DuplicateReading.h"
#include "engine/duplicates/DuplicateRecords.h"
#include "engine/foundation/CloneInfo.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/storage/WalkedFile.h"
#include "platform/FileReading.h"
#include "platform/WorkerPool.h"

#include <array>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

// The phases of a duplicate scan, in the order `DuplicateFinder::scan` runs them: collect the
// candidates, compare their beginnings, compare the contents of those that still agree, and make
// the groups. What the phases share is declared here.
namespace kestrane::duplicatescan {

using Phase = DuplicateScanProgress::Phase;

class FolderAnchors;

struct Reporter {
    const DuplicateFinder::Progress& progress;
    void operator()(Phase phase, std::int64_t done, std::int64_t total) const {
        if (progress) progress(DuplicateScanProgress{phase, done, total});
    }
};

// The count of one digest stage, shared by its workers: each report goes out under the lock, so
// the callback never runs twice at once and the counts it sees only grow.
class StageCount {
public:
    StageCount(const Reporter& report, Phase phase, std::int64_t total)
        : report_(report), phase_(phase), total_(total) {}

    void add() {
        std::lock_guard guard(lock_);
        ++done_;
        if (done_ % 100 == 0 || done_ == total_) report_(phase_, done_, total_);
    }

private:
    const Reporter& report_;
    const Phase phase_;
    const std::int64_t total_;
    std::mutex lock_;
    std::int64_t done_ = 0;
};

// Runs `work` once on each of `workers` threads of the pool, the caller one of them, and returns
// when every one has ended. The work takes its units itself and stops early when the crew is
// halted; with fewer threads free, the ones running take every unit. A work that throws halts the
// crew and makes the answer false.
class Crew {
public:
    Crew(int workers, std::stop_token stop, WorkerPool& pool)
        : workers_(static_cast<std::size_t>(std::max(workers, 1))), stop_(std::move(stop)), pool_(pool) {}

    bool halted() const { return failed_.load(std::memory_order_relaxed) || stop_.stop_requested(); }
    const std::stop_token& stop() const { return stop_; }
    WorkerPool& pool() const { return pool_; }

    template <class Work> bool run(const Work& work) {
        pool_.forEach(
            workers_,
            [&](std::size_t) {
                try {
                    work();
                } catch (...) {
                    failed_ = true;
                }
            },
            {}, workers_);
        return !halted();
    }

private:
    const std::size_t workers_;
    std::stop_token stop_;
    WorkerPool& pool_;
    std::atomic<bool> failed_ = false;
};

// The one reader's turn at a disk whose heads move: reads that go to such a disk take turns, so
// the heads stay on one file at a time. Bytes the page cache holds never reach the disk, so their
// reads need no turn and run side by side. Off a spinning disk no read waits for a turn.
class DiskTurn {
public:
    explicit DiskTurn(bool spinning) : spinning_(spinning) {}

    // Whether reading [offset, offset + length) of the open file would go to a spinning disk.
    bool needed(int descriptor, std::uint64_t offset, std::uint64_t length) const {
        return spinning_ && !FileReading::isCached(descriptor, offset, length);
    }
    std::unique_lock<std::mutex> take() { return std::unique_lock(lock_); }

    // A seat among the few comparers of sets that come from the disk. Two keep the disk busy,
    // one comparing and hashing what it read while the other reads; more would only hold more
    // long pieces in memory.
    class Seat {
    public:
        explicit Seat(DiskTurn& turn) : turn_(turn) { turn_.seats_.acquire(); }
        Seat(const Seat&) = delete;
        Seat& operator=(const Seat&) = delete;
        ~Seat() { turn_.seats_.release(); }

    private:
        DiskTurn& turn_;
    };

private:
    const bool spinning_;
    std::mutex lock_;
    std::counting_semaphore<2> seats_{2};
};

// What the first stage learnt of one candidate read by its beginning: for a file of at most
// `partialLength` bytes the XXH3 of its whole content, for a longer one that of its first block
// and, off a spinning disk, its last one. It only splits candidates: a file is compared in full
// against those whose heads agree.
struct Head {
    std::int64_t size = 0;
    std::array<unsigned char, 16> key{};
    std::uint32_t index = 0; // in walk order
    bool sameContentAs(const Head& other) const { return size == other.size && key == other.key; }
};

// A group found: its digest and its members by their index in walk order.
struct Found {
    std::string id;
    std::vector<std::uint32_t> members;
};

// The order of two files by device and inode: the order a spinning disk reads them best in.
inline auto inodeOrder(const WalkedRecords& files) {
    return [&files](std::uint32_t a, std::uint32_t b) { return identityOf(files, a) < identityOf(files, b); };
}

// Whether each volume met can share extents between files at all, asked once a volume: on one
// that cannot (ext4, tmpfs) no file has clone facts to read.
class SharingVolumes {
public:
    bool mayShare(std::uint64_t device, const std::filesystem::path& file);

private:
    std::mutex lock_;
    std::map<std::uint64_t, bool> volumes_;
};

// Collect: the files below the root of at least the minimum size, one per inode, in walk order,
// and the candidates among them: those whose length occurs more than once. Nothing when stopped.
struct Collected {
    WalkedRecords files;
    std::vector<std::uint32_t> candidates;
    std::set<std::uint64_t> devices;
};
std::optional<Collected> collect(const std::filesystem::path& home,
                                 const std::optional<std::filesystem::path>& root, std::int64_t minimumSize,
                                 const Reporter& report, const std::stop_token& stop);

// Partial digest: the beginnings of the candidates compared. Short files of one length that fit a
// worker's buffer together are read once, whole, and compared by their bytes: their groups are
// found already (`found`). The others' heads are read, and files whose heads agree are `sets` to
// compare in full. The names each file had when read are kept for its group. Nothing when the
// crew was halted.
struct Beginnings {
    std::vector<Found> found;
    std::vector<std::vector<std::uint32_t>> sets;
    std::int64_t setMembers = 0;
    std::vector<std::uint32_t> links; // by walk index
};
std::optional<Beginnings> compareBeginnings(const WalkedRecords& files,
                                            const std::vector<std::uint32_t>& candidates, Crew& crew,
                                            DiskTurn& turn, bool spinning, FolderAnchors& folders,
                                            const Reporter& report);

// The records narrowed to the files still in play once the beginnings are compared (members of
// the groups found and of the sets to compare), the indices in `beginnings` renumbered alike: a
// scan need not hold the others while it compares and makes its groups.
void keepOnlyInPlay(WalkedRecords& files, Beginnings& beginnings);

// Full digest: the sets in the order they are best compared in, then compared in full, the names
// each file had when found unchanged put into `links` (by walk index). Nothing when the crew was
// halted.
void orderSets(const WalkedRecords& files, std::vector<std::vector<std::uint32_t>>& sets, bool spinning);
std::optional<std::vector<Found>> compareContents(const WalkedRecords& files,
                                                  const std::vector<std::vector<std::uint32_t>>& sets,
                                                  std::int64_t members, std::vector<std::uint32_t>& links,
                                                  Crew& crew, DiskTurn& turn, FolderAnchors& folders,
                                                  const Reporter& report);

// A member as the group is made of it: the file walked and the names it had when read (0 when
// it was not read). The group takes the file's path over.
struct Member {
    WalkedFile* file = nullptr;
    std::uint32_t links = 0;
};

// One group: its members in keep order, each with its clone facts and links, and the removable ones
// but the first preselected. The folder memo serves the policy's judgements of one thread.
DuplicateGroup groupOf(std::string id, std::vector<Member> members, const SafetyPolicy& policy,
                       const CloneInfo::Reader& clones, SafetyPolicy::Folders& folders,
                       SharingVolumes* volumes);

// Grouping: the groups in keep order, made side by side: each reads its members' clone facts and
// links, and each worker keeps what the policy learnt of the folders it met.
class Grouping {
public:
    Grouping(const WalkedRecords& files, const std::vector<std::uint32_t>& links, const SafetyPolicy& policy,
             const CloneInfo::Reader& clones, SharingVolumes* volumes, Crew& crew)
        : files_(files), links_(links), policy_(policy), clones_(clones), volumes_(volumes), crew_(crew) {}

    // One worker's share: groups of `found` from `next` on, until none is left or the crew halts.
    void makeFrom(std::vector<Found>& found, std::vector<DuplicateGroup>& made,
                  std::atomic<std::size_t>& next) const;
    // Every group of `found`, made by the crew; nothing when it was halted.
    std::optional<std::vector<DuplicateGroup>> makeAll(std::vector<Found>& found) const;

private:
    const WalkedRecords& files_;
    const std::vector<std::uint32_t>& links_;
    const SafetyPolicy& policy_;
    const CloneInfo::Reader& clones_;
    SharingVolumes* volumes_;
    Crew& crew_;
};

// The groups made, largest waste first, equal waste by digest: put in order where they stand, as a
// second list of every group would double what the scan holds at its end.
std::vector<DuplicateGroup> ranked(std::vector<DuplicateGroup> made);

} // namespace kestrane::duplicatescan
