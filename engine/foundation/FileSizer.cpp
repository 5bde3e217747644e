#include "engine/foundation/FileSizer.h"

#include "engine/foundation/ConcurrentWork.h"
#include "engine/foundation/SizeSum.h"
#include "platform/DirectoryEntries.h"
#include "platform/FileReading.h"
#include "platform/FileStatus.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrane {

namespace {

// Everything counted of an item comes from one status read; links are described, not followed,
// and automount points are not triggered just to be measured.
// O_NOFOLLOW: a folder swapped for a link between listing and opening is not entered.
constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
constexpr std::size_t kBufferSize = 32 * 1024;
// A walk keeps the descriptors of the upper folders open and opens children relative to them;
// below this depth it reopens through a relative path instead, so a very deep tree cannot use up
// the process's descriptors. A relative path that grows too long starts a new held folder.
constexpr int kHeldDepth = 32;
constexpr std::size_t kMaxRelative = 1024;

// Listing a folder is reading it: opened without O_NOATIME (where the kernel allows the flag) a
// measurement would date every folder it lists. Folders opened here close with closeFolder.
int openFolder(int parent, const char* name) {
    return FileReading::openAt(parent, name, kOpenFlags);
}
void closeFolder(int fd) {
    FileReading::close(fd);
}

FileSizer::Item itemOf(const FileStatus& status) {
    FileSizer::Item item;
    if (status.hasBlocks) item.size = status.allocatedSize();
    if (status.hasLinkCount) item.linkCount = status.linkCount;
    if (status.hasInode) item.identity = status.identity();
    return item;
}

enum class Seen { folder, link, counted, skipped };

// Classifies one entry of an open folder, counting it into the tally when it is neither a folder
// nor a symbolic link. Folders and links reported by the entry's type need no status read at all.
// `kind` is set to what the entry is, from its type or, where the listing gives none, its status.
Seen visitEntry(int folderFd, const char* name, unsigned char type, FileSizer::Tally& tally,
                std::optional<FileSizer::Kind>& kind) {
    using Kind = FileSizer::Kind;
    kind = type == DT_DIR       ? Kind::folder
           : type == DT_LNK     ? Kind::link
           : type == DT_REG     ? Kind::file
           : type == DT_UNKNOWN ? std::nullopt
                                : std::optional<Kind>(Kind::other);
    if (type == DT_DIR) return Seen::folder;
    if (type == DT_LNK) return Seen::link;
    const auto status = FileStatus::of(folderFd, name);
    if (!status) return Seen::skipped;
    if (!kind)
        kind = status->type == FileStatus::Type::folder ? Kind::folder
               : status->type == FileStatus::Type::link ? Kind::link
               : status->type == FileStatus::Type::file ? Kind::file
                                                        : Kind::other;
    if (status->type == FileStatus::Type::folder) return Seen::folder;
    if (status->type == FileStatus::Type::link) return Seen::link;
    tally.add(itemOf(*status));
    return Seen::counted;
}

Seen visitEntry(int folderFd, const char* name, unsigned char type, FileSizer::Tally& tally) {
    std::optional<FileSizer::Kind> kind;
    return visitEntry(folderFd, name, type, tally, kind);
}

// Folders of one split measurement that wait for a worker. A walking worker gives a subfolder away
// only while some worker has nothing to do (one waits, or one could still be asked for), so the
// work flows down to the last large folder without barriers, and the queue never holds more open
// descriptors than there are workers. Helpers are asked of the pool only once there is work to
// give them; one the pool has not begun by the time the walk is complete is not waited for: it
// finds the walk over and leaves, so the walk never waits for a pool whose threads all walk.
class SharedFolders : public std::enable_shared_from_this<SharedFolders> {
public:
    SharedFolders(std::size_t workers, std::function<void()> help, WorkerPool& pool)
        : workers_(workers), help_(std::move(help)), pool_(pool) {
        update();
    }
    ~SharedFolders() {
        for (const int fd : queue_)
            closeFolder(fd);
    }
    SharedFolders(const SharedFolders&) = delete;
    SharedFolders& operator=(const SharedFolders&) = delete;

    // Answers without a lock, so asking costs nothing per folder; a late answer only means one
    // subfolder more or less is walked by the asking worker itself.
    bool wanted() const noexcept { return hungry_.load(std::memory_order_relaxed) > 0; }

    void give(int fd) {
        bool ask = false;
        {
            std::lock_guard guard(lock_);
            if (finished_) {
                closeFolder(fd);
                return;
            }
            queue_.push_back(fd);
            ask = queue_.size() > idle_ && asked_ < workers_;
            if (ask) ++asked_;
            update();
        }
        if (ask)
            pool_.post([self = shared_from_this()] { self->help(); });
        else
            wake_.notify_one();
    }

    // The next folder to walk, or nothing once every worker begun waits with the queue empty (the
    // measurement is complete) or the walk was abandoned.
    std::optional<int> take() {
        std::unique_lock held(lock_);
        ++idle_;
        update();
        while (queue_.empty() && !finished_) {
            if (idle_ == begun_) {
                finished_ = true;
                break;
            }
            wake_.wait(held);
        }
        if (finished_) {
            update();
            wake_.notify_all();
            return std::nullopt;
        }
        --idle_;
        const int fd = queue_.front();
        queue_.pop_front();
        update();
        return fd;
    }

    // A stop or a failure: the folders still queued are closed unwalked and every worker ends.
    void abandon() {
        {
            std::lock_guard guard(lock_);
            finished_ = true;
            for (const int fd : queue_)
                closeFolder(fd);
            queue_.clear();
            update();
        }
        wake_.notify_all();
    }

    // Called by the walk's own thread once its share is done: returns when no helper walks any more.
    void finish() {
        std::unique_lock held(lock_);
        finished_ = true;
        wake_.notify_all();
        ended_.wait(held, [this] { return helping_ == 0; });
    }

private:
    void help() {
        {
            std::lock_guard guard(lock_);
            if (finished_) return;
            ++begun_;
            ++helping_;
        }
        help_();
        std::lock_guard guard(lock_);
        --helping_;
        ended_.notify_all();
    }

    void update() {
        const auto waiting = static_cast<std::ptrdiff_t>(idle_ + (workers_ - asked_));
        hungry_.store(finished_ ? 0 : waiting - static_cast<std::ptrdiff_t>(queue_.size()),
                      std::memory_order_relaxed);
    }

    const std::size_t workers_;
    std::function<void()> help_;
    WorkerPool& pool_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<int> queue_;
    std::size_t asked_ = 1;   // the calling thread and the helpers asked of the pool
    std::size_t begun_ = 1;   // the calling thread and the helpers that began
    std::size_t helping_ = 0; // helpers still walking
    std::size_t idle_ = 0;
    bool finished_ = false;
    std::atomic<std::ptrdiff_t> hungry_{0};
};

class Walker {
public:
    Walker(FileSizer::Tally& tally, std::stop_token stop, SharedFolders* shared = nullptr,
           const FileSizer::Listing* listing = nullptr)
        : tally_(tally), stop_(std::move(stop)), shared_(shared), listing_(listing),
          buffer_(new char[kBufferSize]) {}

    // Walks everything below the folder open on fd and closes fd. False when stopped.
    bool walk(int fd) { return folder(fd, 0, -1, std::string(), std::string()); }

private:
    // fd is open on this folder; anchor and relative reach it again from a held ancestor; `where`
    // is its path below the measured folder while it reports to the listing.
    bool folder(int fd, int depth, int anchor, const std::string& relative, const std::string& where) {
        if (stop_.stop_requested()) {
            closeFolder(fd);
            return false;
        }
        std::vector<std::string> subfolders;
        const bool reports = listing_ && depth <= listing_->depth;
        std::string entryName;
        std::optional<FileSizer::Kind> kind;
        // A folder of many thousand entries takes a while: a stop skips the rest of its entries.
        const bool complete =
            DirectoryEntries::read(fd, buffer_.get(), kBufferSize, [&](const char* name, unsigned char type) {
                if (stop_.stop_requested()) return;
                if (!reports) {
                    if (visitEntry(fd, name, type, tally_) == Seen::folder) subfolders.emplace_back(name);
                    return;
                }
                const Seen seen = visitEntry(fd, name, type, tally_, kind);
                if (seen == Seen::folder) subfolders.emplace_back(name);
                if (kind && listing_->entry) {
                    entryName = name;
                    listing_->entry(where, entryName, *kind);
                }
            });
        if (reports && !complete && listing_->incomplete) listing_->incomplete(where);
        if (stop_.stop_requested()) {
            closeFolder(fd);
            return false;
        }

        const bool holds = depth < kHeldDepth || relative.size() > kMaxRelative;
        const int base = holds ? fd : anchor;
        if (!holds) closeFolder(fd);
        bool going = true;
        std::string childRelative;
        for (const auto& name : subfolders) {
            if (holds) {
                childRelative = name;
            } else {
                childRelative = relative;
                childRelative += '/';
                childRelative += name;
            }
            const int child = openFolder(base, childRelative.c_str());
            if (child < 0) continue; // unreadable or gone: counts nothing
            if (shared_ && shared_->wanted()) {
                shared_->give(child);
                continue;
            }
            const bool childReports = listing_ && depth + 1 <= listing_->depth;
            if (!folder(child, depth + 1, base, childRelative,
                        childReports ? (where.empty() ? name : where + "/" + name) : std::string())) {
                going = false;
                break;
            }
        }
        if (holds) closeFolder(fd);
        return going;
    }

    FileSizer::Tally& tally_;
    std::stop_token stop_;
    SharedFolders* shared_;
    const FileSizer::Listing* listing_;
    std::unique_ptr<char[]> buffer_;
};

// Everything below the folder open on fd, on up to `workers` threads of the pool that take folders from one
// another as they run dry; fd is closed. Each worker keeps a tally of its own, merged at the end
// (a hard-linked file has one size whichever worker met it). nullopt when stopped.
std::optional<FileSizer::Tally> splitTally(int fd, std::size_t workers, const std::stop_token& stop,
                                           WorkerPool& pool) {
    std::mutex partsLock;
    std::vector<FileSizer::Tally> parts;
    std::exception_ptr failure;
    bool stopped = false;
    SharedFolders* sharedFolders = nullptr;

    const auto work = [&] {
        FileSizer::Tally tally;
        bool going = true;
        try {
            Walker walker(tally, stop, sharedFolders);
            while (const auto next = sharedFolders->take())
                if (!walker.walk(*next)) {
                    going = false;
                    sharedFolders->abandon();
                }
        } catch (...) {
            sharedFolders->abandon();
            std::lock_guard guard(partsLock);
            if (!failure) failure = std::current_exception();
            return;
        }
        std::lock_guard guard(partsLock);
        if (!going) stopped = true;
        parts.push_back(std::move(tally));
    };
    const auto shared = std::make_shared<SharedFolders>(workers, work, pool);
    sharedFolders = shared.get();
    shared->give(fd);
    work();
    shared->finish(); // no helper touches what `work` uses after this
    if (failure) std::rethrow_exception(failure);
    if (stopped || stop.stop_requested()) return std::nullopt;
    FileSizer::Tally total;
    for (auto& part : parts) {
        total.single = SizeSum::add(total.single, part.single);
        for (const auto& [inode, size] : part.linked)
            total.linked.try_emplace(inode, size);
    }
    return total;
}

} // namespace

std::int64_t FileSizer::Tally::sum() const noexcept {
    std::int64_t total = SizeSum::add(0, single);
    for (const auto& [inode, size] : linked)
        total = SizeSum::add(total, size);
    return total;
}

void FileSizer::Tally::add(const Item& item) {
    if (item.linkCount >= 2 && item.identity) {
        linked.insert_or_assign(*item.identity, item.size);
    } else {
        single = SizeSum::add(single, item.size);
    }
}

std::optional<FileSizer::Tally> FileSizer::tally(const std::filesystem::path& folder,
                                                 const std::filesystem::path& home, std::stop_token stop) {
    return tally(folder, home, Listing{}, std::move(stop));
}

std::optional<FileSizer::Tally> FileSizer::tally(const std::filesystem::path& folder,
                                                 const std::filesystem::path& /*home*/,
                                                 const Listing& listing, std::stop_token stop) {
    return tally(AT_FDCWD, folder.string(), listing, std::move(stop));
}

std::optional<FileSizer::Tally> FileSizer::tally(int parent, const std::string& name, const Listing& listing,
                                                 std::stop_token stop) {
    Tally result;
    const int fd = openFolder(parent, name.c_str());
    if (fd < 0) {
        if (stop.stop_requested()) return std::nullopt;
        return result;
    }
    Walker walker(result, std::move(stop), nullptr, listing.entry || listing.incomplete ? &listing : nullptr);
    if (!walker.walk(fd)) return std::nullopt;
    return result;
}

std::optional<std::int64_t> FileSizer::allocatedSize(const std::filesystem::path& item,
                                                     const std::filesystem::path& home, int splitting,
                                                     std::stop_token stop) {
    return allocatedSize(item, home, splitting, ConcurrentWork::workers(), std::move(stop));
}

std::optional<std::int64_t> FileSizer::allocatedSize(const std::filesystem::path& item,
                                                     const std::filesystem::path& home, int splitting,
                                                     int workers, std::stop_token stop, WorkerPool& pool) {
    const auto status = FileStatus::of(AT_FDCWD, item.c_str());
    if (!status) return 0;
    if (status->type == FileStatus::Type::link) return 0;
    if (status->type != FileStatus::Type::folder) return itemOf(*status).size;

    if (splitting < 1) {
        const auto whole = tally(item, home, std::move(stop));
        if (!whole) return std::nullopt;
        return whole->sum();
    }

    // The folder's own walk is the first piece of work; every worker descends as deep as the tree
    // goes and hands subfolders to the others whenever one of them runs dry.
    const int fd = openFolder(AT_FDCWD, item.c_str());
    if (fd < 0) {
        if (stop.stop_requested()) return std::nullopt;
        return 0;
    }
    const auto whole = splitTally(fd, static_cast<std::size_t>(std::max(workers, 1)), stop, pool);
    if (!whole) return std::nullopt;
    return whole->sum();
}

} // namespace kestrane
