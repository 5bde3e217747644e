/*
 * Estimates the bytes that removing a file or folder frees when hard links and clones may keep
 * blocks in use. The walk hands each file to a Tally, which gathers links by inode and clones by
 * family, because whether the whole group is being removed is known only at the end. result() then
 * settles the links first and the clone families after them.
 */
#include "engine/storage/RemovalEstimate.h"

#include "engine/foundation/FolderReader.h"
#include "engine/foundation/SizeSum.h"
#include "engine/storage/FolderOpening.h"

#include <algorithm>
#include <cerrno>
#include <limits>

namespace kestrane {

namespace {

// Capped at the allocated size: 4096 allocated and 8192 private count as 4096. A size of zero or
// below counts as 0.
std::int64_t privateBytes(const FolderEntry& entry) {
    return entry.privateSize > 0 ? std::min(entry.allocatedSize, entry.privateSize) : 0;
}

} // namespace

// Must run once per inode, or its blocks would be counted twice; add() and result() see to that
// for hard links.
void RemovalEstimate::Tally::addInode(const FolderEntry& entry) {
    if (entry.cloneCount <= 1) {
        // There is no known family to wait for, so only the private bytes are sure and the sum
        // becomes a lower bound.
        if (entry.extFlags & CloneInfo::mayShareBlocks) {
            freed_ = SizeSum::add(freed_, privateBytes(entry));
            isLowerBound_ = true;
        } else {
            freed_ = SizeSum::add(freed_, entry.allocatedSize);
        }
        return;
    }
    // The first member creates the family with a seen count of 0, and the increment below then
    // covers it like the later ones.
    auto& family = families_
                       .try_emplace(Identity{entry.device, entry.cloneID},
                                    Shared{0, entry.cloneCount, entry.allocatedSize, 0})
                       .first->second;
    family.seen += 1;
    family.privateBytes = SizeSum::add(family.privateBytes, privateBytes(entry));
}

void RemovalEstimate::Tally::add(const FolderEntry& entry) {
    if (entry.linkCount < 2) {
        addInode(entry);
        return;
    }
    // Keeps the first entry met for the inode and just counts further names.
    auto& linked = links_.try_emplace(Identity{entry.device, entry.inode}, Linked{0, entry}).first->second;
    linked.seen += 1;
}

RemovalEstimate RemovalEstimate::Tally::result() const {
    // Works on a copy, so the tally stays unchanged and result() can be called again.
    Tally settled = *this;
    RemovalEstimate estimate;
    for (const auto& [identity, linked] : links_) {
        // With 3 links and 2 of them seen, the data survives and nothing is added. With all 3
        // seen, the inode is added once, possibly to a clone family, which is why this loop
        // precedes the next.
        if (linked.seen < linked.entry.linkCount)
            estimate.sharesBlocksOutside = true;
        else
            settled.addInode(linked.entry);
    }
    for (const auto& [identity, family] : settled.families_) {
        // Of 3 clones with 1 MB private each, removing 2 frees 2 MB and the shared blocks stay in
        // use outside. Removing all 3 adds 3 MB and frees the shared blocks too; their size is not
        // known here, hence the lower bound.
        settled.freed_ = SizeSum::add(settled.freed_, family.privateBytes);
        if (family.seen < family.of)
            estimate.sharesBlocksOutside = true;
        else
            settled.isLowerBound_ = true;
    }
    estimate.freed = settled.freed_;
    estimate.isLowerBound = settled.isLowerBound_;
    return estimate;
}

RemovalEstimate RemovalEstimate::of(const std::filesystem::path& item, const std::filesystem::path& home) {
    return of(item, home, &CloneInfo::readAt);
}

RemovalEstimate RemovalEstimate::of(const std::filesystem::path& item, const std::filesystem::path& /*home*/,
                                    const CloneInfo::Reader& clones) {
    FolderReader reader(FolderReader::defaultBufferSize, clones);
    Tally tally;
    const auto itself = reader.entry(item);
    if (!itself) return RemovalEstimate{0, true, false};
    if (itself->kind == FolderEntry::Kind::other) return {};
    if (itself->kind == FolderEntry::Kind::file) {
        tally.add(*itself);
        return tally.result();
    }

    struct Pending {
        std::string path;
        std::optional<FolderOpening::Identity> identity;
    };
    std::vector<Pending> stack{{item.string(), itself->identity()}};
    while (!stack.empty()) {
        // Moved out because the callback below pushes onto the stack and could invalidate a
        // reference.
        const Pending folder = std::move(stack.back());
        stack.pop_back();
        int error = 0;
        const auto opened = FolderOpening::open(folder.path, folder.identity, &error);
        if (!opened) {
            // These three errors mean the folder is gone or something else has taken its place.
            // Others, such as a denied permission, leave contents uncounted.
            if (error != ENOENT && error != ENOTDIR && error != ELOOP) tally.markLowerBound();
            continue;
        }
        const bool complete = reader.read(opened->descriptor(), [&](const FolderEntry& entry) {
            if (entry.isUnreadable) {
                tally.markLowerBound();
            } else if (entry.kind == FolderEntry::Kind::file) {
                tally.add(entry);
            } else if (entry.kind == FolderEntry::Kind::folder && !entry.isMountPoint) {
                // Another file system's blocks are not freed by this removal.
                stack.push_back({FolderOpening::join(folder.path, entry.name), entry.identity()});
            }
        });
        // Entries read before the failure stay counted, so the sum can only be too low.
        if (!complete) tally.markLowerBound();
    }
    return tally.result();
}

} // namespace kestrane
