#include "engine/duplicates/DuplicateFinder.h"

#include "engine/foundation/LocalFile.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/storage/UserFileWalker.h"
#include "platform/BlockDevices.h"
#include "platform/DatalessFiles.h"
#include "platform/Error.h"
#include "platform/FileExtents.h"
#include "platform/FileReading.h"
#include "platform/FileStatus.h"
#include "platform/FullRead.h"
#include "platform/Machine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <semaphore>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#include <xxhash.h>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

using Phase = DuplicateScanProgress::Phase;

std::string hexOf(const unsigned char* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0xf]);
    }
    return text;
}

// A running SHA-256. A copy continues from the same point, so files that agree up to a place and
// part there need the bytes before it hashed only once.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new()) {
        ok_ = context_ && EVP_DigestInit_ex(context_.get(), method(), nullptr) == 1;
    }
    Sha256(const Sha256& other) : context_(EVP_MD_CTX_new()) {
        ok_ = other.ok_ && context_ && EVP_MD_CTX_copy_ex(context_.get(), other.context_.get()) == 1;
    }
    Sha256(Sha256&&) noexcept = default;
    Sha256& operator=(const Sha256&) = delete;
    Sha256& operator=(Sha256&&) noexcept = default;

    void add(const unsigned char* bytes, std::size_t count) {
        if (ok_ && count > 0 && EVP_DigestUpdate(context_.get(), bytes, count) != 1) ok_ = false;
    }
    // The 32 bytes of the digest; nothing when the library failed on the way.
    std::optional<std::array<unsigned char, 32>> finish() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> bytes{};
        unsigned int count = 0;
        if (!ok_ || EVP_DigestFinal_ex(context_.get(), bytes.data(), &count) != 1 || count != 32)
            return std::nullopt;
        std::array<unsigned char, 32> digest{};
        std::copy_n(bytes.begin(), 32, digest.begin());
        return digest;
    }

private:
    // Fetched once: a digest started from EVP_sha256() looks its implementation up at every start,
    // which costs more than hashing a short file.
    static const EVP_MD* method() {
        static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched ? fetched : EVP_sha256();
    }
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context_;
    bool ok_ = false;
};

// Reads up to `wanted` bytes, fewer only at the end of the file: the count, or -1 on an error or a
// stop.
ssize_t readUpTo(int fd, unsigned char* into, std::size_t wanted, const std::stop_token& stop) {
    if (stop.stop_requested()) return -1;
    return readFully(fd, into, wanted);
}

// What a reader compares before and after: the same file, length and modification time.
struct ContentState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    bool operator==(const ContentState&) const = default;
};

std::optional<ContentState> stateOf(const std::optional<FileStatus>& status) {
    if (!status || !status->hasInode || !status->hasSize || !status->modified) return std::nullopt;
    return ContentState{status->device, status->inode, status->size, status->modified->seconds,
                        status->modified->nanoseconds};
}

// The digest of a file's first `limit` bytes, opened as a local file.
std::optional<std::string> digestOf(const fs::path& file, std::int64_t limit, const std::stop_token& stop) {
    std::optional<LocalFile::Handle> handle = LocalFile::open(file);
    if (!handle) return std::nullopt;
    Sha256 digest;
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
        if (static_cast<std::size_t>(got) < wanted) break;
    }
    const auto bytes = digest.finish();
    if (!bytes) return std::nullopt;
    return hexOf(bytes->data(), bytes->size());
}

// The folder of the files a worker reads, held while the next file lies in it too: candidates in
// walk order come folder by folder, so most files open relative to a folder already held, and a
// name is looked up in that very folder, never through a link.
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

// A walked file open for reading: only when it is still the regular file the walk met (device and
// inode), with the length it had then, and its content is on this machine. Opened without
// following a link or waiting (a FIFO planted in its place answers at once and is refused).
class OpenedFile {
public:
    static std::optional<OpenedFile> open(const WalkedFile& file, HeldParent& parents) {
        const std::string& path = file.url.native();
        const auto slash = path.rfind('/');
        if (slash == std::string::npos || slash + 1 == path.size()) return std::nullopt;
        const int folder =
            parents.at(slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash));
        if (folder < 0) return std::nullopt;
        const int fd = FileReading::openAt(folder, path.c_str() + slash + 1,
                                           O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        OpenedFile opened(fd);
        const auto status = FileStatus::detailedOfOpen(fd);
        const auto state = stateOf(status);
        if (!state || state->device != file.device || state->inode != file.inode ||
            state->size != static_cast<std::uint64_t>(file.logicalSize) ||
            DatalessFiles::isDataless(state->device, state->inode))
            return std::nullopt;
        opened.state_ = *state;
        opened.links_ = status->hasLinkCount ? status->linkCount : 0;
        return opened;
    }

    OpenedFile(OpenedFile&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), state_(other.state_), links_(other.links_) {}
    OpenedFile& operator=(OpenedFile&&) = delete;
    OpenedFile(const OpenedFile&) = delete;
    ~OpenedFile() { FileReading::close(fd_); }

    int descriptor() const { return fd_; }
    // Still the same length and modification time as when it was opened.
    bool unchanged() const { return stateOf(FileStatus::detailedOfOpen(fd_)) == state_; }
    // The names the file had when opened (0 when not reported).
    std::uint32_t links() const { return links_; }

private:
    explicit OpenedFile(int fd) : fd_(fd) {}

    int fd_;
    ContentState state_;
    std::uint32_t links_ = 0;
};

struct InodeKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const InodeKey&) const = default;
};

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

// Runs `work` once on each of `workers` threads, the caller one of them, and returns when every
// one has ended: no thread outlives the call. The work takes its units itself and stops early when
// the crew is halted. A work that throws halts the crew and makes the answer false.
class Crew {
public:
    Crew(int workers, std::stop_token stop) : workers_(std::max(workers, 1)), stop_(std::move(stop)) {}

    bool halted() const { return failed_.load(std::memory_order_relaxed) || stop_.stop_requested(); }
    const std::stop_token& stop() const { return stop_; }

    template <class Work> bool run(const Work& work) {
        const auto guarded = [&] {
            try {
                work();
            } catch (...) {
                failed_ = true;
            }
        };
        {
            std::vector<std::jthread> helpers;
            try {
                for (int k = 1; k < workers_; ++k)
                    helpers.emplace_back(guarded);
            } catch (...) {
                // Fewer threads than asked for: the ones running take every unit.
            }
            guarded();
        }
        return !halted();
    }

private:
    const int workers_;
    std::stop_token stop_;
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

// What the first stage learnt of one candidate: for a file of at most `partialLength` bytes the
// SHA-256 of its whole content, read once; for a longer one the XXH3 of its first block, which
// only splits candidates (a file is compared in full against those whose first block hashes alike).
struct Head {
    std::int64_t size = 0;
    std::array<unsigned char, 32> key{};
    bool whole = false;
    std::uint32_t index = 0; // in walk order
    bool sameContentAs(const Head& other) const { return size == other.size && key == other.key; }
};

// A group found: its digest and its members by their index in walk order.
struct Found {
    std::string id;
    std::vector<std::uint32_t> members;
};

// Longest read of the comparing stage, and what the reads of one candidate set may hold at once.
constexpr std::size_t setBufferBudget = 8 << 20;
constexpr std::size_t smallestPiece = 64 << 10;
// On a spinning disk the one reader takes longer pieces, so that the heads move between the files
// of a set less often.
constexpr std::size_t spinningSetBudget = 16 << 20;
constexpr std::size_t spinningPiece = 8 << 20;
// Sets larger than this are hashed member by member instead of read side by side.
constexpr std::size_t sideBySideLimit = 16;

// A second thread that runs one job at a time beside its owner: hashing a piece while the owner
// reads the next. The thread starts at the first job.
class Hasher {
public:
    Hasher() = default;
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    ~Hasher() {
        wait();
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }

    // Runs the job on the thread; the one before has ended first.
    void start(std::function<void()> job) {
        wait();
        if (!thread_.joinable()) thread_ = std::jthread([this](const std::stop_token& stop) { loop(stop); });
        {
            std::lock_guard guard(lock_);
            job_ = std::move(job);
        }
        changed_.notify_all();
    }

    // Returns once no job runs.
    void wait() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return !job_; });
    }
    // Whether a job threw.
    bool failed() const { return failed_; }

private:
    void loop(const std::stop_token& stop) {
        std::unique_lock guard(lock_);
        while (changed_.wait(guard, stop, [&] { return static_cast<bool>(job_); })) {
            guard.unlock();
            try {
                job_();
            } catch (...) {
                failed_ = true; // the owner reports it
            }
            guard.lock();
            job_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable_any changed_;
    std::function<void()> job_;
    std::atomic<bool> failed_ = false;
    std::jthread thread_; // last: it ends before what it uses goes
};

// Compares the members of one candidate set (one length, one first-block hash) in full. Up to
// sixteen members are read side by side piece by piece and told apart by their bytes; only one
// SHA-256 runs for each set of equal files, and a member that parts from all others stops being
// read. Larger sets get one SHA-256 per member. Members that cannot be opened or read, or that
// change while read, drop out uncounted. The digests of what comes from a spinning disk run on a
// second thread, a piece behind the reading, so that the reader goes on to the next piece or the
// next set meanwhile.
class SetComparer {
public:
    SetComparer(const std::vector<WalkedFile>& files, const Crew& crew, StageCount& count, DiskTurn& turn)
        : files_(files), crew_(crew), count_(count), turn_(turn) {}

    // False when the crew was halted meanwhile.
    bool compare(const std::vector<std::uint32_t>& set) {
        auto comparison = std::make_shared<Comparison>();
        for (const std::uint32_t index : set) {
            if (crew_.halted()) return false;
            if (auto file = OpenedFile::open(files_[index], parents_)) {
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
        const std::int64_t size = files_[comparison->members.front()].logicalSize;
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
        const bool going = comparison->members.size() <= sideBySideLimit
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
        Sha256 digest;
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
        const std::size_t largestPiece = fromDisk ? spinningPiece : DuplicateFinder::pieceLength;
        const std::vector<std::uint32_t>& members = comparison->members;
        std::vector<OpenedFile>& opened = comparison->opened;
        std::vector<Kin>& kins = comparison->kins;
        const std::int64_t size = files_[members.front()].logicalSize;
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
                    next.push_back(Kin{std::move(part), Sha256(kins[k].digest)});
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

    // Runs on the second thread once every piece is hashed.
    void settle(Comparison& comparison) {
        for (Kin& kin : comparison.kins) {
            std::vector<std::uint32_t> same;
            for (const std::size_t slot : kin.slots) {
                if (!comparison.opened[slot].unchanged()) continue;
                same.push_back(comparison.members[slot]);
                count_.add();
            }
            const auto digest = kin.digest.finish();
            if (same.size() >= 2 && digest) found_.push_back({hexOf(digest->data(), digest->size()), same});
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
            const std::int64_t size = files_[comparison.members[slot]].logicalSize;
            Sha256 digest;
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
            const auto bytes = digest.finish();
            if (!bytes) continue;
            byDigest[*bytes].push_back(comparison.members[slot]);
            count_.add();
        }
        for (auto& [digest, same] : byDigest)
            if (same.size() >= 2) found_.push_back({hexOf(digest.data(), digest.size()), std::move(same)});
        return !crew_.halted();
    }

    const std::vector<WalkedFile>& files_;
    const Crew& crew_;
    StageCount& count_;
    DiskTurn& turn_;
    HeldParent parents_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t halfLength_ = 0;
    std::size_t half_ = 0;
    std::vector<Found> found_;
    Hasher hasher_; // last: its thread ends before what its jobs use goes
};

// The length of a candidate's first look: the whole of a short file, the first block of a long one.
std::size_t beginningLength(const WalkedFile& file) {
    return static_cast<std::size_t>(std::min<std::int64_t>(file.logicalSize, DuplicateFinder::partialLength));
}

// The first look at one candidate opened as walked, read into `block`. False when it cannot be
// read as walked.
bool readBeginning(const WalkedFile& file, const OpenedFile& opened, unsigned char* block,
                   const std::stop_token& stop) {
    const std::size_t wanted = beginningLength(file);
    if (readUpTo(opened.descriptor(), block, wanted, stop) != static_cast<ssize_t>(wanted)) return false;
    // A short file is read once: one changed while read is no copy of anything.
    return file.logicalSize > DuplicateFinder::partialLength || opened.unchanged();
}

// What the beginning read tells: a short file's SHA-256, a long one's XXH3 of its first block.
std::optional<Head> headOf(const WalkedFile& file, std::uint32_t index, const unsigned char* block,
                           std::size_t length) {
    const bool whole = file.logicalSize <= DuplicateFinder::partialLength;
    Head head{file.logicalSize, {}, whole, index};
    if (whole) {
        Sha256 digest;
        digest.add(block, length);
        const auto bytes = digest.finish();
        if (!bytes) return std::nullopt;
        head.key = *bytes;
    } else {
        const XXH128_hash_t hash = XXH3_128bits(block, length);
        std::memcpy(head.key.data(), &hash.low64, 8);
        std::memcpy(head.key.data() + 8, &hash.high64, 8);
    }
    return head;
}

// One group: its members in keep order, each with its clone facts and links, and the removable ones
// but the first preselected. The folder memo serves the policy's judgements of one thread.
// Whether each volume met can share extents between files at all, asked once a volume: on one
// that cannot (ext4, tmpfs) no file has clone facts to read.
class SharingVolumes {
public:
    bool mayShare(std::uint64_t device, const fs::path& file) {
        std::lock_guard guard(lock_);
        const auto known = volumes_.find(device);
        if (known != volumes_.end()) return known->second;
        return volumes_.emplace(device, FileExtents::mayShare(AT_FDCWD, file.c_str())).first->second;
    }

private:
    std::mutex lock_;
    std::map<std::uint64_t, bool> volumes_;
};

// A member as the group is made of it: the file walked and the names it had when read (0 when
// it was not read).
struct Member {
    const WalkedFile* file = nullptr;
    std::uint32_t links = 0;
};

DuplicateGroup groupOf(const std::string& id, std::vector<Member> members, const SafetyPolicy& policy,
                       const CloneInfo::Reader& clones, SafetyPolicy::Folders& folders,
                       SharingVolumes* volumes) {
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        return DuplicateFinder::keepOrder(*a.file, *b.file);
    });
    DuplicateGroup group{id, {}, KeepSelection({}, {}, true)};
    group.files.reserve(members.size());
    std::vector<fs::path> urls;
    urls.reserve(members.size());
    std::vector<bool> removable;
    removable.reserve(members.size());
    for (const auto& [file, links] : members) {
        DuplicateFile member{ScanItem(file->url, file->allocatedSize, file->modified)
                                 .withIdentity(ItemIdentity::ofEntry(file->device, file->inode)),
                             file->created, std::nullopt, false};
        const bool mayShare = !volumes || volumes->mayShare(file->device, file->url);
        if (const auto facts = mayShare ? clones(AT_FDCWD, file->url.c_str()) : std::nullopt) {
            if (facts->referenceCount >= 2)
                member.clone =
                    CloneShare{CloneShare::Family{file->device, facts->cloneID},
                               static_cast<std::int64_t>(facts->referenceCount), facts->privateSize};
            else if (facts->flags & CloneInfo::mayShareBlocks)
                member.clone = CloneShare{std::nullopt, 1, facts->privateSize};
        }
        if (links > 0) {
            member.linkedElsewhere = links > 1;
        } else {
            const auto status = FileStatus::of(AT_FDCWD, file->url.c_str());
            member.linkedElsewhere = status && status->hasLinkCount && status->linkCount > 1;
        }
        removable.push_back(policy.canRemove(file->url, folders));
        urls.push_back(file->url);
        group.files.push_back(std::move(member));
    }
    group.selection = KeepSelection::byPlace(std::move(urls), removable, true);
    return group;
}

// The clone facts of a file, where its file system can share extents at all: elsewhere the
// extent map would only tell that nothing is shared, which is no clone share either.
std::optional<CloneInfo> cloneFactsAt(int folderFd, const char* name) {
    if (!FileExtents::mayShare(folderFd, name)) return std::nullopt;
    return CloneInfo::readAt(folderFd, name);
}

std::vector<DuplicateGroup> scanWith(const fs::path& home, const std::optional<fs::path>& root,
                                     std::int64_t minimumSize, const DuplicateFinder::Progress& progress,
                                     std::stop_token stop, const CloneInfo::Reader& clones,
                                     SharingVolumes* volumes,
                                     const DuplicateFinder::OnSpinningDisk& onSpinning);

} // namespace

std::optional<std::string> DuplicateFinder::sha256(const fs::path& file, std::optional<std::int64_t> limit,
                                                   std::stop_token stop) {
    return digestOf(file, limit.value_or(LocalFile::noLimit), stop);
}

bool DuplicateFinder::onSpinningDisk(std::uint64_t device) {
    const BlockDevices disks;
    const auto disk = disks.wholeDisk(device);
    return disk && disks.isRotational(*disk);
}

std::vector<DuplicateGroup> DuplicateFinder::scan(const fs::path& home, const std::optional<fs::path>& root,
                                                  std::int64_t minimumSize, const Progress& progress,
                                                  std::stop_token stop) {
    SharingVolumes volumes;
    return scanWith(home, root, minimumSize, progress, std::move(stop), &CloneInfo::readAt, &volumes,
                    &DuplicateFinder::onSpinningDisk);
}

std::vector<DuplicateGroup> DuplicateFinder::scan(const fs::path& home, const std::optional<fs::path>& root,
                                                  std::int64_t minimumSize, const Progress& progress,
                                                  std::stop_token stop, const CloneInfo::Reader& clones,
                                                  const OnSpinningDisk& spinning) {
    return scanWith(home, root, minimumSize, progress, std::move(stop), clones, nullptr, spinning);
}

namespace {

// A scan whose clone facts come from `clones`, asked only for files on volumes that may share
// extents when `volumes` tells which.
std::vector<DuplicateGroup> scanWith(const fs::path& home, const std::optional<fs::path>& root,
                                     std::int64_t minimumSize, const DuplicateFinder::Progress& progress,
                                     std::stop_token stop, const CloneInfo::Reader& clones,
                                     SharingVolumes* volumes,
                                     const DuplicateFinder::OnSpinningDisk& onSpinning) {
    constexpr std::int64_t partialLength = DuplicateFinder::partialLength;
    const Reporter report{progress};
    const SafetyPolicy policy(home, std::nullopt, std::nullopt, {});

    // Collect: one candidate per inode, in walk order.
    std::set<InodeKey> seen;
    std::vector<WalkedFile> files;
    std::int64_t collected = 0;
    const std::int64_t floor = std::max<std::int64_t>(minimumSize, 1);
    const bool walked = UserFileWalker::walk(
        root.value_or(home), home,
        [&](const WalkedFile& file) {
            if (file.logicalSize < floor || file.isManaged) return;
            if (++collected % 5000 == 0) report(Phase::collecting, collected, 0);
            if (!seen.insert(InodeKey{file.device, file.inode}).second) return;
            files.push_back(file);
        },
        stop);
    if (!walked || stop.stop_requested()) return {};
    report(Phase::collecting, collected, collected);
    seen.clear();

    // Only lengths that occur more than once are read at all.
    std::map<std::int64_t, std::uint32_t> lengths;
    for (const WalkedFile& file : files)
        ++lengths[file.logicalSize];
    std::vector<std::uint32_t> candidates;
    std::set<std::uint64_t> devices;
    for (std::uint32_t index = 0; index < files.size(); ++index)
        if (lengths[files[index].logicalSize] > 1) {
            candidates.push_back(index);
            devices.insert(files[index].device);
        }
    lengths.clear();

    // On a disk whose heads move the reads that go to the disk take turns, in the order of the
    // inodes, which keeps the heads still; what the page cache holds, and everything elsewhere, is
    // read side by side on the processors this process may use (in walk order off such a disk,
    // which keeps each folder's files together). Hashing runs side by side on either.
    const bool spinning = std::any_of(devices.begin(), devices.end(), onSpinning);
    DiskTurn diskTurn(spinning);
    const auto inodeOrder = [&](std::uint32_t a, std::uint32_t b) {
        return InodeKey{files[a].device, files[a].inode} < InodeKey{files[b].device, files[b].inode};
    };
    if (spinning) std::sort(candidates.begin(), candidates.end(), inodeOrder);
    const int width = std::min(Machine::usableProcessors(), 8);
    Crew crew(width, stop);

    // Compare beginnings: whole short files, the first block of long ones. The names each file had
    // when read are kept for its group.
    std::vector<Head> heads;
    std::vector<std::uint32_t> links(files.size(), 0);
    {
        StageCount count(report, Phase::partialHash, static_cast<std::int64_t>(candidates.size()));
        std::atomic<std::size_t> next = 0;
        std::mutex merge;
        // Units of neighbours: on a spinning disk those not cached are read in one turn, in order.
        constexpr std::size_t unit = 32;
        if (!crew.run([&] {
                HeldParent parents;
                const auto block = std::make_unique_for_overwrite<unsigned char[]>(unit * partialLength);
                std::vector<Head> mine;
                std::vector<std::pair<std::uint32_t, OpenedFile>> fromDisk;
                const auto take = [&](std::uint32_t index, const OpenedFile& opened,
                                      const unsigned char* bytes) {
                    links[index] = opened.links();
                    if (auto head = headOf(files[index], index, bytes, beginningLength(files[index])))
                        mine.push_back(*head);
                    count.add();
                };
                for (;;) {
                    const std::size_t from = next.fetch_add(unit);
                    if (from >= candidates.size()) break;
                    fromDisk.clear();
                    for (std::size_t at = from; at < std::min(from + unit, candidates.size()); ++at) {
                        if (crew.halted()) return;
                        const std::uint32_t index = candidates[at];
                        auto opened = OpenedFile::open(files[index], parents);
                        if (opened &&
                            diskTurn.needed(opened->descriptor(), 0, beginningLength(files[index]))) {
                            fromDisk.emplace_back(index, std::move(*opened));
                            continue;
                        }
                        if (opened && readBeginning(files[index], *opened, block.get(), crew.stop()))
                            take(index, *opened, block.get());
                        else
                            count.add();
                    }
                    if (fromDisk.empty()) continue;
                    std::vector<bool> read(fromDisk.size());
                    {
                        const auto turn = diskTurn.take();
                        // Asked for together, the reads queue at once and the disk serves them in
                        // the order of its blocks rather than one turn of the platter each.
                        for (const auto& [index, opened] : fromDisk)
                            FileReading::adviseWillNeed(opened.descriptor(), beginningLength(files[index]));
                        for (std::size_t k = 0; k < fromDisk.size(); ++k) {
                            if (crew.halted()) return;
                            const auto& [index, opened] = fromDisk[k];
                            read[k] = readBeginning(files[index], opened, block.get() + k * partialLength,
                                                    crew.stop());
                        }
                    }
                    for (std::size_t k = 0; k < fromDisk.size(); ++k) {
                        if (read[k])
                            take(fromDisk[k].first, fromDisk[k].second, block.get() + k * partialLength);
                        else
                            count.add();
                    }
                }
                std::lock_guard guard(merge);
                heads.insert(heads.end(), mine.begin(), mine.end());
            }))
            return {};
    }
    std::sort(heads.begin(), heads.end(), [](const Head& a, const Head& b) {
        if (a.size != b.size) return a.size < b.size;
        if (a.key != b.key) return a.key < b.key;
        return a.index < b.index;
    });

    // Short files whose whole digests agree are groups already; long ones whose first blocks agree
    // are compared in full.
    std::vector<Found> found;
    std::vector<std::vector<std::uint32_t>> sets;
    std::int64_t fullTotal = 0;
    for (std::size_t start = 0, end = 0; start < heads.size(); start = end) {
        end = start + 1;
        while (end < heads.size() && heads[end].sameContentAs(heads[start]))
            ++end;
        if (end - start < 2) continue;
        std::vector<std::uint32_t> members;
        for (std::size_t at = start; at < end; ++at)
            members.push_back(heads[at].index);
        if (heads[start].whole) {
            found.push_back({hexOf(heads[start].key.data(), heads[start].key.size()), std::move(members)});
        } else {
            fullTotal += static_cast<std::int64_t>(members.size());
            sets.push_back(std::move(members));
        }
    }
    heads.clear();
    heads.shrink_to_fit();

    // Compare contents. The largest sets go first, so no worker is left with a long one at the end;
    // on a spinning disk the sets go in the order of their first inode.
    if (spinning) {
        for (auto& set : sets)
            std::sort(set.begin(), set.end(), inodeOrder);
        std::sort(sets.begin(), sets.end(),
                  [&](const auto& a, const auto& b) { return inodeOrder(a.front(), b.front()); });
    } else {
        std::stable_sort(sets.begin(), sets.end(), [&](const auto& a, const auto& b) {
            const auto bytes = [&](const auto& set) {
                return files[set.front()].logicalSize * static_cast<std::int64_t>(set.size());
            };
            return bytes(a) > bytes(b);
        });
    }
    // Groups in keep order, made side by side: each reads its members' clone facts and links, and
    // each worker keeps what the policy learnt of the folders it met. The groups of short files
    // are made by each worker once the sets to compare run out, while others still compare.
    const auto makeGroups = [&](std::vector<Found>& groups, std::vector<std::optional<DuplicateGroup>>& made,
                                std::atomic<std::size_t>& next, SafetyPolicy::Folders& folders) {
        for (std::size_t at = next++; at < groups.size(); at = next++) {
            if (crew.halted()) return;
            std::vector<std::uint32_t>& members = groups[at].members;
            std::sort(members.begin(), members.end()); // walk order, as the keep order's ties expect
            std::vector<Member> walkedFiles;
            walkedFiles.reserve(members.size());
            for (const std::uint32_t index : members)
                walkedFiles.push_back({&files[index], links[index]});
            made[at] = groupOf(groups[at].id, std::move(walkedFiles), policy, clones, folders, volumes);
        }
    };
    std::vector<std::optional<DuplicateGroup>> made(found.size());
    std::vector<Found> compared;
    {
        StageCount count(report, Phase::fullHash, fullTotal);
        std::atomic<std::size_t> next = 0;
        std::atomic<std::size_t> nextMade = 0;
        std::mutex merge;
        if (!crew.run([&] {
                {
                    SetComparer comparer(files, crew, count, diskTurn);
                    for (std::size_t at = next++; at < sets.size(); at = next++)
                        if (!comparer.compare(sets[at])) return;
                    std::vector<Found> mine = comparer.found();
                    std::lock_guard guard(merge);
                    std::move(mine.begin(), mine.end(), std::back_inserter(compared));
                }
                SafetyPolicy::Folders folders;
                makeGroups(found, made, nextMade, folders);
            }))
            return {};
    }
    {
        made.resize(found.size() + compared.size());
        std::vector<std::optional<DuplicateGroup>> madeOfCompared(compared.size());
        std::atomic<std::size_t> next = 0;
        if (!crew.run([&] {
                SafetyPolicy::Folders folders;
                makeGroups(compared, madeOfCompared, next, folders);
            }))
            return {};
        std::move(madeOfCompared.begin(), madeOfCompared.end(),
                  made.begin() + static_cast<std::ptrdiff_t>(found.size()));
    }

    std::vector<std::pair<std::int64_t, DuplicateGroup>> ranked;
    ranked.reserve(made.size());
    for (auto& group : made) {
        const std::int64_t waste = group->wastedSize();
        ranked.emplace_back(waste, std::move(*group));
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second.id < b.second.id;
    });
    std::vector<DuplicateGroup> result;
    result.reserve(ranked.size());
    for (auto& [waste, group] : ranked)
        result.push_back(std::move(group));
    return result;
}

} // namespace

DuplicateGroup DuplicateFinder::makeGroup(const std::string& id, std::vector<WalkedFile> files,
                                          const SafetyPolicy& policy) {
    return makeGroup(id, std::move(files), policy, &cloneFactsAt);
}

DuplicateGroup DuplicateFinder::makeGroup(const std::string& id, std::vector<WalkedFile> files,
                                          const SafetyPolicy& policy, const CloneInfo::Reader& clones) {
    std::vector<Member> members;
    members.reserve(files.size());
    for (const WalkedFile& file : files)
        members.push_back({&file, 0});
    SafetyPolicy::Folders folders;
    return groupOf(id, std::move(members), policy, clones, folders, nullptr);
}

bool DuplicateFinder::keepOrder(const WalkedFile& a, const WalkedFile& b) {
    const auto dateA = a.oldestDate();
    const auto dateB = b.oldestDate();
    if (dateA != dateB) {
        if (!dateA) return false;
        if (!dateB) return true;
        return *dateA < *dateB;
    }
    const std::string pathA = a.url.string();
    const std::string pathB = b.url.string();
    const std::size_t lengthA = UnicodeText::characterCount(pathA);
    const std::size_t lengthB = UnicodeText::characterCount(pathB);
    if (lengthA != lengthB) return lengthA < lengthB;
    return UnicodeText::composedBefore(pathA, pathB);
}

} // namespace kestrane
