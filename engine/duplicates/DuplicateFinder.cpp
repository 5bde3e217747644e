#include "engine/duplicates/DuplicateFinder.h"

#include "engine/duplicates/DuplicateReading.h"
#include "engine/duplicates/DuplicateScanSteps.h"
#include "engine/foundation/LocalFile.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/BlockDevices.h"
#include "platform/FileExtents.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

// The clone facts of a file, where its file system can share extents at all: elsewhere the
// extent map would only tell that nothing is shared, which is no clone share either.
std::optional<CloneInfo> cloneFactsAt(int folderFd, const char* name) {
    if (!FileExtents::mayShare(folderFd, name)) return std::nullopt;
    return CloneInfo::readAt(folderFd, name);
}

} // namespace

namespace duplicatescan {

// A scan whose clone facts come from `clones`, asked only for files on volumes that may share
// extents when `volumes` tells which.
std::vector<DuplicateGroup> scanWith(const fs::path& home, const std::optional<fs::path>& root,
                                     std::int64_t minimumSize, const DuplicateFinder::Progress& progress,
                                     std::stop_token stop, const CloneInfo::Reader& clones,
                                     SharingVolumes* volumes,
                                     const DuplicateFinder::OnSpinningDisk& onSpinning, WorkerPool& pool) {
    const Reporter report{progress};
    auto collected = collect(home, root, minimumSize, report, stop);
    if (!collected) return {};
    WalkedRecords& files = collected->files;

    // On a disk whose heads move the reads that go to the disk take turns, in the order of the
    // inodes, which keeps the heads still; what the page cache holds, and everything elsewhere, is
    // read side by side on the processors this process may use (in walk order off such a disk,
    // which keeps each folder's files together). Hashing runs side by side on either.
    const bool spinning = std::any_of(collected->devices.begin(), collected->devices.end(), onSpinning);
    DiskTurn diskTurn(spinning);
    if (spinning) std::sort(collected->candidates.begin(), collected->candidates.end(), inodeOrder(files));
    Crew crew(WorkerPool::contentReaders(), stop, pool);
    FolderAnchors folders(files);

    auto beginnings =
        compareBeginnings(files, collected->candidates, crew, diskTurn, spinning, folders, report);
    if (!beginnings) return {};
    collected->candidates = {};
    keepOnlyInPlay(files, *beginnings);

    // The largest sets go first, so no worker is left with a long one at the end; on a spinning
    // disk the sets go in the order of their first inode.
    orderSets(files, beginnings->sets, spinning);
    const SafetyPolicy policy(home, std::nullopt, std::nullopt, {});
    const Grouping grouping(files, beginnings->links, policy, clones, volumes, crew);
    auto compared = compareContents(files, beginnings->sets, beginnings->setMembers, beginnings->links, crew,
                                    diskTurn, folders, report);
    if (!compared) return {};
    std::move(beginnings->found.begin(), beginnings->found.end(), std::back_inserter(*compared));
    beginnings->found = {};

    auto made = grouping.makeAll(*compared);
    if (!made) return {};
    return ranked(std::move(*made));
}

} // namespace duplicatescan

std::optional<std::string> DuplicateFinder::sha256(const fs::path& file, std::optional<std::int64_t> limit,
                                                   std::stop_token stop) {
    return duplicatescan::digestOf(file, limit.value_or(LocalFile::noLimit), stop);
}

bool DuplicateFinder::onSpinningDisk(std::uint64_t device) {
    const BlockDevices disks;
    const auto disk = disks.wholeDisk(device);
    return disk && disks.isRotational(*disk);
}

std::vector<DuplicateGroup> DuplicateFinder::scan(const fs::path& home, const std::optional<fs::path>& root,
                                                  std::int64_t minimumSize, const Progress& progress,
                                                  std::stop_token stop) {
    duplicatescan::SharingVolumes volumes;
    return duplicatescan::scanWith(home, root, minimumSize, progress, std::move(stop), &CloneInfo::readAt,
                                   &volumes, &DuplicateFinder::onSpinningDisk, WorkerPool::process());
}

std::vector<DuplicateGroup> DuplicateFinder::scan(const fs::path& home, const std::optional<fs::path>& root,
                                                  std::int64_t minimumSize, const Progress& progress,
                                                  std::stop_token stop, const CloneInfo::Reader& clones,
                                                  const OnSpinningDisk& spinning, WorkerPool& pool) {
    return duplicatescan::scanWith(home, root, minimumSize, progress, std::move(stop), clones, nullptr,
                                   spinning, pool);
}

DuplicateGroup DuplicateFinder::makeGroup(const std::string& id, std::vector<WalkedFile> files,
                                          const SafetyPolicy& policy) {
    return makeGroup(id, std::move(files), policy, &cloneFactsAt);
}

DuplicateGroup DuplicateFinder::makeGroup(const std::string& id, std::vector<WalkedFile> files,
                                          const SafetyPolicy& policy, const CloneInfo::Reader& clones) {
    std::vector<duplicatescan::Member> members;
    members.reserve(files.size());
    for (WalkedFile& file : files)
        members.push_back({&file, 0});
    SafetyPolicy::Folders folders;
    return duplicatescan::groupOf(id, std::move(members), policy, clones, folders, nullptr);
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
