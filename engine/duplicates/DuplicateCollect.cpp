/*
 * Narrows a walked folder tree to the files that could have a duplicate, and later shrinks the
 * records to those still in play. Records are addressed by their index in walk order, and
 * candidates, sets, groups and links all rely on those indices. Dropping records shifts the
 * indices, so hard links are removed before candidates are chosen, and the later shrink rewrites
 * each index it keeps.
 */
#include "engine/duplicates/DuplicateScanSteps.h"
#include "engine/storage/UserFileWalker.h"

#include <algorithm>
#include <numeric>

namespace fs = std::filesystem;

namespace kestrane::duplicatescan {

namespace {

// Indices of the records sorted by `before`: the runs of equal keys are found without a node per
// file, which a tree or hash of a file each would cost for every file walked.
template <class Before> std::vector<std::uint32_t> sortedBy(std::uint32_t count, Before before) {
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), before);
    return order;
}

// One record per inode: the first in walk order of the names of a hard-linked file.
void keepOnePerInode(WalkedRecords& files) {
    // Equal identities fall back to the index, so the first name in walk order leads its run and
    // is the one kept: of records 2, 5 and 9 on one inode, 5 and 9 go.
    const auto order = sortedBy(files.count(), [&](std::uint32_t a, std::uint32_t b) {
        const FileIdentity keyA = identityOf(files, a);
        const FileIdentity keyB = identityOf(files, b);
        return keyA != keyB ? keyA < keyB : a < b;
    });
    std::vector<bool> keep(files.count(), true);
    bool linked = false;
    for (std::size_t at = 1; at < order.size(); ++at)
        if (files.device(order[at]) == files.device(order[at - 1]) &&
            files.inode(order[at]) == files.inode(order[at - 1])) {
            keep[order[at]] = false;
            linked = true;
        }
    if (linked) files.keepOnly(keep);
}

} // namespace

std::optional<Collected> collect(const fs::path& home, const std::optional<fs::path>& root,
                                 std::int64_t minimumSize, const Reporter& report,
                                 const std::stop_token& stop) {
    Collected collected;
    WalkedRecords& files = collected.files;
    std::int64_t walked = 0;
    // At least 1, so empty files stay out even when the minimum is zero or negative.
    const std::int64_t floor = std::max<std::int64_t>(minimumSize, 1);
    const bool whole = UserFileWalker::walk(
        root.value_or(home), home,
        [&](const WalkedFile& file) {
            if (file.logicalSize < floor || file.isManaged) return;
            // Only files that pass the filter count; the total is 0 because it is not known until
            // the walk ends.
            if (++walked % 5000 == 0) report(Phase::collecting, walked, 0);
            files.add(file);
        },
        stop);
    if (!whole || stop.stop_requested()) return std::nullopt;
    report(Phase::collecting, walked, walked);
    // Must come before the length comparison, or two names of one file would count as two files of
    // equal length.
    keepOnePerInode(files);

    // Only lengths that occur more than once are read at all; the candidates stay in walk order.
    const auto bySize = sortedBy(files.count(), [&](std::uint32_t a, std::uint32_t b) {
        return files.size(a) != files.size(b) ? files.size(a) < files.size(b) : a < b;
    });
    // Equal lengths are neighbours in the sorted order, so lengths 10, 20, 20, 30 mark just the
    // middle two.
    std::vector<bool> shared(files.count(), false);
    for (std::size_t at = 1; at < bySize.size(); ++at)
        if (files.size(bySize[at]) == files.size(bySize[at - 1]))
            shared[bySize[at]] = shared[bySize[at - 1]] = true;
    for (std::uint32_t index = 0; index < files.count(); ++index)
        if (shared[index]) {
            // Going by index restores walk order after the sort by size.
            collected.candidates.push_back(index);
            collected.devices.insert(files.device(index));
        }
    return collected;
}

void keepOnlyInPlay(WalkedRecords& files, Beginnings& beginnings) {
    std::vector<bool> keep(files.count(), false);
    for (const auto& set : beginnings.sets)
        for (const std::uint32_t index : set)
            keep[index] = true;
    for (const Found& group : beginnings.found)
        for (const std::uint32_t index : group.members)
            keep[index] = true;
    std::vector<std::uint32_t> renumbered(files.count(), 0);
    std::uint32_t kept = 0;
    for (std::uint32_t index = 0; index < files.count(); ++index)
        if (keep[index]) {
            // Moving links forward in place is safe because kept never exceeds index. Keeping 1
            // and 3 of four records puts their links at 0 and 1.
            beginnings.links[kept] = beginnings.links[index];
            renumbered[index] = kept++;
        }
    if (kept == files.count()) return;
    beginnings.links.resize(kept);
    beginnings.links.shrink_to_fit();
    // The zero left for a dropped record is never read here, since every index in the sets and
    // groups was marked as kept above.
    for (auto& set : beginnings.sets)
        for (std::uint32_t& index : set)
            index = renumbered[index];
    for (Found& group : beginnings.found)
        for (std::uint32_t& index : group.members)
            index = renumbered[index];
    files.keepOnly(keep);
}

} // namespace kestrane::duplicatescan
