#include "engine/foundation/FileSizer.h"

#include "engine/foundation/ConcurrentMap.h"
#include "engine/foundation/ConcurrentWork.h"
#include "engine/foundation/SizeSum.h"
#include "platform/DirectoryEntries.h"
#include "platform/FileStatus.h"

#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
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

FileSizer::Item itemOf(const FileStatus& status) {
    FileSizer::Item item;
    if (status.hasBlocks) item.size = status.allocatedSize();
    if (status.hasLinkCount) item.linkCount = status.linkCount;
    item.device = status.device;
    if (status.hasInode) {
        item.inode = status.inode;
        item.hasIdentity = true;
    }
    return item;
}

enum class Seen { folder, link, counted, skipped };

// Classifies one entry of an open folder, counting it into the tally when it is neither a folder
// nor a symbolic link. Folders and links reported by the entry's type need no status read at all.
Seen visitEntry(int folderFd, const char* name, unsigned char type, FileSizer::Tally& tally) {
    if (type == DT_DIR) return Seen::folder;
    if (type == DT_LNK) return Seen::link;
    const auto status = FileStatus::of(folderFd, name);
    if (!status) return Seen::skipped;
    if (status->type == FileStatus::Type::folder) return Seen::folder;
    if (status->type == FileStatus::Type::link) return Seen::link;
    tally.add(itemOf(*status));
    return Seen::counted;
}

class Walker {
public:
    Walker(FileSizer::Tally& tally, std::stop_token stop)
        : tally_(tally), stop_(std::move(stop)), buffer_(new char[kBufferSize]) {}

    // Walks everything below the folder open on fd and closes fd. False when stopped.
    bool walk(int fd) { return folder(fd, 0, -1, std::string()); }

private:
    // fd is open on this folder; anchor and relative reach it again from a held ancestor.
    bool folder(int fd, int depth, int anchor, const std::string& relative) {
        if (stop_.stop_requested()) {
            ::close(fd);
            return false;
        }
        std::vector<std::string> subfolders;
        DirectoryEntries::read(fd, buffer_.get(), kBufferSize, [&](const char* name, unsigned char type) {
            if (visitEntry(fd, name, type, tally_) == Seen::folder) subfolders.emplace_back(name);
        });

        const bool holds = depth < kHeldDepth || relative.size() > kMaxRelative;
        const int base = holds ? fd : anchor;
        if (!holds) ::close(fd);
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
            const int child = ::openat(base, childRelative.c_str(), kOpenFlags);
            if (child < 0) continue; // unreadable or gone: counts nothing
            if (!folder(child, depth + 1, base, childRelative)) {
                going = false;
                break;
            }
        }
        if (holds) ::close(fd);
        return going;
    }

    FileSizer::Tally& tally_;
    std::stop_token stop_;
    std::unique_ptr<char[]> buffer_;
};

} // namespace

std::size_t FileSizer::Tally::InodeHash::operator()(const Inode& inode) const noexcept {
    std::size_t hash = std::hash<std::uint64_t>{}(inode.device);
    hash ^= std::hash<std::uint64_t>{}(inode.number) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    return hash;
}

std::int64_t FileSizer::Tally::sum() const noexcept {
    std::int64_t total = SizeSum::add(0, single);
    for (const auto& [inode, size] : linked)
        total = SizeSum::add(total, size);
    return total;
}

void FileSizer::Tally::add(const Item& item) {
    if (item.linkCount >= 2 && item.hasIdentity) {
        linked.insert_or_assign(Inode{item.device, item.inode}, item.size);
    } else {
        single = SizeSum::add(single, item.size);
    }
}

std::optional<FileSizer::Tally> FileSizer::tally(const std::filesystem::path& folder,
                                                 const std::filesystem::path& /*home*/,
                                                 std::stop_token stop) {
    Tally result;
    const int fd = ::open(folder.c_str(), kOpenFlags);
    if (fd < 0) {
        if (stop.stop_requested()) return std::nullopt;
        return result;
    }
    Walker walker(result, std::move(stop));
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
                                                     int workers, std::stop_token stop) {
    const auto status = FileStatus::of(AT_FDCWD, item.c_str());
    if (!status) return 0;
    if (status->type == FileStatus::Type::link) return 0;
    if (status->type != FileStatus::Type::folder) return itemOf(*status).size;

    if (splitting < 1) {
        const auto whole = tally(item, home, std::move(stop));
        if (!whole) return std::nullopt;
        return whole->sum();
    }

    // The upper levels are listed once here; files met on the way are counted at once, and the
    // folders at the splitting depth become the leaves measured in parallel.
    Tally running;
    std::vector<std::filesystem::path> level{item};
    std::vector<std::filesystem::path> leaves;
    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    for (int remaining = splitting; remaining >= 1; --remaining) {
        std::vector<std::filesystem::path> next;
        auto& folders = remaining >= 2 ? next : leaves;
        for (const auto& folder : level) {
            if (stop.stop_requested()) return std::nullopt;
            const int fd = ::open(folder.c_str(), kOpenFlags);
            if (fd < 0) continue; // an unreadable folder lists nothing
            DirectoryEntries::read(fd, buffer.get(), kBufferSize, [&](const char* name, unsigned char type) {
                if (visitEntry(fd, name, type, running) == Seen::folder) folders.push_back(folder / name);
            });
            ::close(fd);
        }
        level = std::move(next);
    }

    auto tallies = concurrentMap(
        leaves, workers, 4,
        [&home, &stop](const std::filesystem::path& leaf) { return tally(leaf, home, stop); }, stop);
    // A stopped map, or a leaf that stopped, leaves parts unmeasured: no total rather than a
    // partial one that would look complete.
    if (!tallies) return std::nullopt;
    for (auto& part : *tallies) {
        if (!part) return std::nullopt;
        running.single = SizeSum::add(running.single, part->single);
        for (const auto& [inode, size] : part->linked)
            running.linked.try_emplace(inode, size);
    }
    return running.sum();
}

} // namespace kestrane
