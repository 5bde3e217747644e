#include "engine/duplicates/DuplicateReading.h"
#include "engine/duplicates/DuplicateScanSteps.h"
#include "platform/Error.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

namespace kestrane::duplicatescan {

namespace {

// Longest read of the comparing stage from the page cache, and what the reads of one candidate
// set may hold at once. Every worker keeps its buffer from set to set: short pieces keep the
// scan's memory small, and a copy from the page cache costs the same in any length.
constexpr std::size_t setBufferBudget = 2 << 20;
constexpr std::size_t cachedPiece = 64 << 10;
constexpr std::size_t smallestPiece = 64 << 10;
// On a spinning disk the one reader takes longer pieces, so that the heads move between the files
// of a set less often.
constexpr std::size_t spinningSetBudget = 16 << 20;
constexpr std::size_t spinningPiece = 8 << 20;
// Sets larger than this are hashed member by member instead of read side by side, unless each
// member fits the buffer whole (short files: one read each, compared by their bytes).
constexpr std::size_t sideBySideLimit = 16;

bool fitsWhole(std::int64_t size, std::size_t members) {
    const std::size_t length = (static_cast<std::size_t>(size) + 4095) & ~std::size_t{4095};
    return length <= smallestPiece && length * members <= setBufferBudget;
}

// Runs one job at a time beside its owner on the worker pool: hashing a piece while the owner
// reads the next. A job no thread of the pool has begun yet when the owner waits for it is run by
// the owner itself, so an owner never waits on a pool whose threads all wait too.
class Hasher {
public:
    explicit Hasher(WorkerPool& pool) : pool_(pool) {}
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    ~Hasher() { wait(); }

    // Runs the job beside the owner; the one before has ended first.
    void start(std::function<void()> job) {
        wait();
        auto running = std::make_shared<Job>();
        running->work = std::move(job);
        current_ = running;
        pool_.post([running] { running->runUnlessTaken(); });
    }

    // Returns once no job runs.
    void wait() {
        if (!current_) return;
        current_->runUnlessTaken();
        std::unique_lock held(current_->lock);
        current_->finished.wait(held, [&] { return current_->done; });
        if (current_->failed) failed_ = true;
        held.unlock();
        current_.reset();
    }
    // Whether a job threw.
    bool failed() const { return failed_; }

private:
    struct Job {
        std::function<void()> work;
        std::atomic<bool> taken = false;
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        bool failed = false;

        void runUnlessTaken() {
            if (taken.exchange(true)) return;
            bool threw = false;
            try {
                work();
            } catch (...) {
                threw = true; // the owner reports it
            }
            std::lock_guard guard(lock);
            failed = threw;
            done = true;
            finished.notify_all();
        }
    };

    WorkerPool& pool_;
    std::shared_ptr<Job> current_;
    bool failed_ = false;
};

// Compares the members of one candidate set (one length, one first-block hash) in full. Up to
// sixteen members, or any number of short files that fit the buffer whole, are read side by side
// piece by piece and told apart by their bytes; only one SHA-256 runs for each set of equal files
// (the group's id, from the bytes already read), and a member that parts from all others stops
// being read. Larger sets of longer files get one SHA-256 per member. Members that cannot be opened or read,
// or that change while read, drop out uncounted. The digests of what comes from a spinning disk run on a
// second thread, a piece behind the reading, so that the reader goes on to the next piece or the
// next set meanwhile.
class SetComparer {
public:
    SetComparer(const WalkedRecords& files, std::vector<std::uint32_t>& links, const Crew& crew,
                StageCount& count, DiskTurn& turn, FolderAnchors& folders)
        : files_(files), links_(links), crew_(crew), count_(count), turn_(turn), parents_(folders),
          hasher_(crew.pool()) {}

    // False when the crew was halted meanwhile.
    bool compare(const std::vector<std::uint32_t>& set) {
        auto comparison = std::make_shared<Comparison>();
        for (const std::uint32_t index : set) {
            if (crew_.halted()) return false;
            // Each is looked at once, after its last piece: a file changed since the walk drops out
            // then, before its digest counts.
            if (auto file = OpenedFile::openToCheckAfterwards(files_, index, parents_)) {
                comparison->members.push_back(index);
                comparison->opened.push_back(std::move(*file));
            }
        }
        if (comparison->members.size() < 2) {
            // Its partners could not be opened: nothing to compare it with, so it is done unread.
            if (!comparison->members.empty()) count_.add();
            return !crew_.halted();
        }
        // A set the page cache holds is compared beside the other readers; one that must come
        // from a spinning disk reads each piece of its members in the disk's turn, and longer
        // pieces, so that the heads move between files seldom; it compares and hashes outside the
        // turn.
        const std::int64_t size = files_.size(comparison->members.front());
        const bool fromDisk =
            std::any_of(comparison->opened.begin(), comparison->opened.end(), [&](const OpenedFile& file) {
                return turn_.needed(file.descriptor(), 0, static_cast<std::uint64_t>(size));
            });
        std::optional<DiskTurn::Seat> seat;
        if (fromDisk) {
            seat.emplace(turn_);
            for (const OpenedFile& file : comparison->opened)
                FileReading::adviseSequential(file.descriptor());
        }
        const bool going =
            comparison->members.size() <= sideBySideLimit || fitsWhole(size, comparison->members.size())
                ? sideBySide(comparison, fromDisk)
                : wholeDigests(*comparison, fromDisk);
        // The long pieces of a disk's set are not kept once its seat is given up.
        if (halfLength_ > setBufferBudget) makeRoom(0, true);
        return going;
    }

    // The groups found, once every digest has ended.
    std::vector<Found> found() {
        hasher_.wait();
        if (hasher_.failed()) throw Error("Eine Prüfsumme konnte nicht berechnet werden.");
        return std::move(found_);
    }

private:
    struct Kin {
        std::vector<std::size_t> slots; // into the set's opened files
        Digest digest;
    };
    // One set's files and where their comparison stands, shared with the digests still running.
    struct Comparison {
        std::vector<std::uint32_t> members;
        std::vector<OpenedFile> opened;
        std::vector<Kin> kins;
    };

    // Room for two halves of at least `half` bytes each, or none when `release`. The digest still
    // running must be done with its bytes before they move.
    void makeRoom(std::size_t half, bool release = false) {
        if (!release && half <= halfLength_) return;
        hasher_.wait();
        buffer_.reset();
        halfLength_ = 0;
        if (release) return;
        buffer_ = std::make_unique_for_overwrite<unsigned char[]>(2 * half);
        halfLength_ = half;
    }

    bool sideBySide(const std::shared_ptr<Comparison>& comparison, bool fromDisk) {
        const std::size_t budget = fromDisk ? spinningSetBudget : setBufferBudget;
        const std::size_t largestPiece = fromDisk ? spinningPiece : cachedPiece;
        const std::vector<std::uint32_t>& members = comparison->members;
        std::vector<OpenedFile>& opened = comparison->opened;
        std::vector<Kin>& kins = comparison->kins;
        const std::int64_t size = files_.size(members.front());
        // No piece longer than the file: short files need no room for long pieces.
        const std::size_t fileLength = (static_cast<std::size_t>(size) + 4095) & ~std::size_t{4095};
        const std::size_t piece =
            std::min(std::clamp(budget / members.size(), smallestPiece, largestPiece), fileLength);
        // Two halves: one is hashed on the second thread while the next piece is read into the
        // other.
        makeRoom(piece * members.size());
        unsigned char* const buffer = buffer_.get();
        const std::size_t stride = halfLength_;
        const auto bytesOf = [buffer, stride, piece](std::size_t slot, std::size_t half) {
            return buffer + half * stride + slot * piece;
        };

        kins.resize(1);
        for (std::size_t slot = 0; slot < members.size(); ++slot)
            kins[0].slots.push_back(slot);
        std::int64_t offset = 0;
        while (offset < size && !kins.empty()) {
            const std::size_t half = half_;
            half_ ^= 1;
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(size - offset, piece));
            std::vector<std::vector<std::vector<std::size_t>>> partsOfKins;
            partsOfKins.reserve(kins.size());
            std::unique_lock<std::mutex> turn;
            if (fromDisk) turn = turn_.take();
            for (const Kin& kin : kins) {
                std::vector<std::vector<std::size_t>>& parts = partsOfKins.emplace_back();
                for (const std::size_t slot : kin.slots) {
                    if (crew_.halted()) return false;
                    const ssize_t got =
                        readUpTo(opened[slot].descriptor(), bytesOf(slot, half), wanted, crew_.stop());
                    if (got != static_cast<ssize_t>(wanted)) continue; // failed or cut short: dropped
                    const auto same = std::find_if(parts.begin(), parts.end(), [&](const auto& part) {
                        return std::memcmp(bytesOf(part.front(), half), bytesOf(slot, half), wanted) == 0;
                    });
                    if (same != parts.end())
                        same->push_back(slot);
                    else
                        parts.push_back({slot});
                }
            }
            if (turn.owns_lock()) turn.unlock();
            // Every part continues from the digest of the bytes its members shared until here, so
            // the digests must have taken the piece before.
            hasher_.wait();
            std::vector<Kin> next;
            for (std::size_t k = 0; k < kins.size(); ++k) {
                auto& parts = partsOfKins[k];
                if (parts.size() == 1 && parts.front().size() == kins[k].slots.size()) {
                    next.push_back(std::move(kins[k])); // nobody parted: the kin goes on as it is
                    continue;
                }
                for (auto& part : parts) {
                    if (part.size() < 2) {
                        count_.add(); // no other file has this content: done with it
                        continue;
                    }
                    next.push_back(Kin{std::move(part), Digest(kins[k].digest)});
                }
            }
            kins = std::move(next);
            offset += static_cast<std::int64_t>(wanted);
            const bool last = offset >= size;
            // The digests take this piece; the last piece's job also settles the set. Pieces from
            // the disk are hashed on the second thread, so that the reader is free for the next
            // read meanwhile; pieces from the page cache are hashed here at once, as every other
            // worker reads beside this one and a hand-over would only cost a wake-up.
            auto digests = [this, comparison, bytesOf, half, wanted, last] {
                for (Kin& kin : comparison->kins)
                    kin.digest.add(bytesOf(kin.slots.front(), half), wanted);
                if (last) settle(*comparison);
            };
            if (fromDisk)
                hasher_.start(std::move(digests));
            else
                digests();
        }
        return !crew_.halted();
    }

    // Runs beside the reader once every piece is hashed.
    void settle(Comparison& comparison) {
        for (Kin& kin : comparison.kins) {
            std::vector<std::uint32_t> same;
            for (const std::size_t slot : kin.slots) {
                if (!comparison.opened[slot].unchanged()) continue;
                links_[comparison.members[slot]] = comparison.opened[slot].links();
                same.push_back(comparison.members[slot]);
                count_.add();
            }
            const auto digest = kin.digest.finish();
            if (same.size() >= 2 && digest) found_.push_back({digest->hex(), same});
        }
        // The files close here, not when the last share of the comparison goes.
        comparison.opened.clear();
    }

    bool wholeDigests(Comparison& comparison, bool fromDisk) {
        hasher_.wait(); // the buffer and the groups found are this thread's again
        makeRoom(DuplicateFinder::pieceLength / 2);
        unsigned char* const buffer = buffer_.get();
        std::map<std::array<unsigned char, 32>, std::vector<std::uint32_t>> byDigest;
        for (std::size_t slot = 0; slot < comparison.members.size(); ++slot) {
            const std::int64_t size = files_.size(comparison.members[slot]);
            Digest digest;
            std::int64_t read = 0;
            while (read < size) {
                if (crew_.halted()) return false;
                const std::size_t wanted = static_cast<std::size_t>(
                    std::min<std::int64_t>(size - read, DuplicateFinder::pieceLength));
                std::unique_lock<std::mutex> turn;
                if (fromDisk) turn = turn_.take();
                const ssize_t got =
                    readUpTo(comparison.opened[slot].descriptor(), buffer, wanted, crew_.stop());
                if (turn.owns_lock()) turn.unlock();
                if (got != static_cast<ssize_t>(wanted)) break;
                digest.add(buffer, wanted);
                read += got;
            }
            if (read != size || !comparison.opened[slot].unchanged()) continue;
            links_[comparison.members[slot]] = comparison.opened[slot].links();
            const auto bytes = digest.finish();
            if (!bytes) continue;
            byDigest[bytes->bytes].push_back(comparison.members[slot]);
            count_.add();
        }
        for (auto& [digest, same] : byDigest)
            if (same.size() >= 2)
                found_.push_back({Digest::hex(digest.data(), digest.size()), std::move(same)});
        return !crew_.halted();
    }

    const WalkedRecords& files_;
    std::vector<std::uint32_t>& links_; // by walk index, of the files found unchanged
    const Crew& crew_;
    StageCount& count_;
    DiskTurn& turn_;
    Folders parents_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t halfLength_ = 0;
    std::size_t half_ = 0;
    std::vector<Found> found_;
    Hasher hasher_; // last: its job ends before what it uses goes
};

} // namespace

void orderSets(const WalkedRecords& files, std::vector<std::vector<std::uint32_t>>& sets, bool spinning) {
    // Compare contents. The largest sets go first, so no worker is left with a long one at the end;
    // on a spinning disk the sets go in the order of their first inode.
    if (spinning) {
        for (auto& set : sets)
            std::sort(set.begin(), set.end(), inodeOrder(files));
        std::sort(sets.begin(), sets.end(),
                  [&](const auto& a, const auto& b) { return inodeOrder(files)(a.front(), b.front()); });
    } else {
        std::stable_sort(sets.begin(), sets.end(), [&](const auto& a, const auto& b) {
            const auto bytes = [&](const auto& set) {
                return files.size(set.front()) * static_cast<std::int64_t>(set.size());
            };
            return bytes(a) > bytes(b);
        });
    }
}

std::optional<std::vector<Found>> compareContents(const WalkedRecords& files,
                                                  const std::vector<std::vector<std::uint32_t>>& sets,
                                                  std::int64_t members, std::vector<std::uint32_t>& links,
                                                  Crew& crew, DiskTurn& turn, FolderAnchors& folders,
                                                  const Reporter& report) {
    std::vector<Found> compared;
    StageCount count(report, Phase::fullHash, members);
    std::atomic<std::size_t> next = 0;
    std::mutex merge;
    if (!crew.run([&] {
            SetComparer comparer(files, links, crew, count, turn, folders);
            for (std::size_t at = next++; at < sets.size(); at = next++)
                if (!comparer.compare(sets[at])) return;
            std::vector<Found> mine = comparer.found();
            std::lock_guard guard(merge);
            std::move(mine.begin(), mine.end(), std::back_inserter(compared));
        }))
        return std::nullopt;
    return compared;
}

} // namespace kestrane::duplicatescan
