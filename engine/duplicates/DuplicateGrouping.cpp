#include "engine/duplicates/DuplicateScanSteps.h"
#include "engine/duplicates/KeepSelection.h"
#include "platform/FileExtents.h"
#include "platform/FileStatus.h"

#include <algorithm>
#include <fcntl.h>
#include <utility>

namespace fs = std::filesystem;

namespace kestrane::duplicatescan {

bool SharingVolumes::mayShare(std::uint64_t device, const fs::path& file) {
    std::lock_guard guard(lock_);
    const auto known = volumes_.find(device);
    if (known != volumes_.end()) return known->second;
    return volumes_.emplace(device, FileExtents::mayShare(AT_FDCWD, file.c_str())).first->second;
}

DuplicateGroup groupOf(std::string id, std::vector<Member> members, const SafetyPolicy& policy,
                       const CloneInfo::Reader& clones, SafetyPolicy::Folders& folders,
                       SharingVolumes* volumes) {
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        return DuplicateFinder::keepOrder(*a.file, *b.file);
    });
    DuplicateGroup group{std::move(id), {}, KeepSelection()};
    group.files.reserve(members.size());
    std::vector<bool> removable;
    removable.reserve(members.size());
    for (const auto& [file, links] : members) {
        DuplicateFile member{ScanItem(std::move(file->url), file->allocatedSize, file->modified)
                                 .withIdentity(ItemIdentity::ofEntry(file->device, file->inode)),
                             file->created, std::nullopt, false};
        const fs::path& url = member.item.url();
        const bool mayShare = !volumes || volumes->mayShare(file->device, url);
        if (const auto facts = mayShare ? clones(AT_FDCWD, url.c_str()) : std::nullopt) {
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
            const auto status = FileStatus::of(AT_FDCWD, url.c_str());
            member.linkedElsewhere = status && status->hasLinkCount && status->linkCount > 1;
        }
        // The walk reached the file from its held root through folders it checked and followed no
        // link on the way, so its path is judged as it stands; the removal walks it again.
        removable.push_back(policy.canRemoveWalked(url, false, folders));
        group.files.push_back(std::move(member));
    }
    // The selection names the members by the paths the group's files hold.
    std::vector<std::string_view> urls;
    urls.reserve(group.files.size());
    for (const DuplicateFile& member : group.files)
        urls.push_back(member.item.url().native());
    group.selection = KeepSelection::byPlace(urls, removable, true);
    return group;
}

void Grouping::makeFrom(std::vector<Found>& found, std::vector<DuplicateGroup>& made,
                        std::atomic<std::size_t>& next) const {
    SafetyPolicy::Folders folders;
    for (std::size_t at = next++; at < found.size(); at = next++) {
        if (crew_.halted()) return;
        std::vector<std::uint32_t>& members = found[at].members;
        std::sort(members.begin(), members.end()); // walk order, as the keep order's ties expect
        // The members' full records are made for their group only.
        std::vector<WalkedFile> walked;
        walked.reserve(members.size());
        for (const std::uint32_t index : members)
            walked.push_back(files_.walked(index));
        std::vector<Member> walkedFiles;
        walkedFiles.reserve(members.size());
        for (std::size_t k = 0; k < members.size(); ++k)
            walkedFiles.push_back({&walked[k], links_[members[k]]});
        made[at] =
            groupOf(std::move(found[at].id), std::move(walkedFiles), policy_, clones_, folders, volumes_);
        // Its digest's text is the group's now; the list of members is done with.
        found[at] = {};
    }
}

std::optional<std::vector<DuplicateGroup>> Grouping::makeAll(std::vector<Found>& found) const {
    std::vector<DuplicateGroup> made(found.size());
    std::atomic<std::size_t> next = 0;
    if (!crew_.run([&] { makeFrom(found, made, next); })) return std::nullopt;
    return made;
}

std::vector<DuplicateGroup> ranked(std::vector<DuplicateGroup> made) {
    // The order is found over the figures alone, then each group is swapped to its place.
    std::vector<std::pair<std::int64_t, std::uint32_t>> byWaste;
    byWaste.reserve(made.size());
    for (std::uint32_t at = 0; at < made.size(); ++at)
        byWaste.emplace_back(made[at].wastedSize(), at);
    std::sort(byWaste.begin(), byWaste.end(), [&made](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return made[a.second].id < made[b.second].id;
    });
    // place k takes the group now at byWaste[k].second; each cycle of that permutation is walked
    // once, marking the places done.
    std::vector<bool> done(made.size(), false);
    for (std::size_t start = 0; start < made.size(); ++start) {
        if (done[start]) continue;
        std::size_t place = start;
        while (byWaste[place].second != start) {
            const std::size_t from = byWaste[place].second;
            std::swap(made[place], made[from]);
            done[place] = true;
            place = from;
        }
        done[place] = true;
    }
    return made;
}

} // namespace kestrane::duplicatescan
