#include "engine/duplicates/DuplicateGroup.h"

#include "engine/duplicates/GroupExclusion.h"
#include "engine/foundation/SizeSum.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace kestrane {

namespace {

// Calls `freed(file, size)` for each member `chosen(file, place)` picks, in member order, with
// what removing it frees when that differs from the file's own size (std::nullopt when it does not).
template <class Chosen, class Freed>
void eachFreed(const std::vector<DuplicateFile>& files, Chosen&& chosen, Freed&& freed) {
    std::vector<const DuplicateFile*> taken;
    bool untakenShares = false;
    std::map<CloneShare::Family, std::int64_t> takenPerFamily;
    for (std::size_t place = 0; place < files.size(); ++place) {
        const DuplicateFile& file = files[place];
        if (chosen(file, place)) {
            taken.push_back(&file);
            if (file.clone && file.clone->family) ++takenPerFamily[*file.clone->family];
        } else if (file.clone) {
            untakenShares = true;
        }
    }
    std::set<CloneShare::Family> counted;
    for (const DuplicateFile* file : taken) {
        if (file->linkedElsewhere) {
            freed(*file, std::optional<std::int64_t>(0));
            continue;
        }
        if (!file->clone) {
            freed(*file, std::optional<std::int64_t>());
            continue;
        }
        const CloneShare& share = *file->clone;
        const bool wholeFamilyGoes = !untakenShares && share.family &&
                                     takenPerFamily[*share.family] == share.familySize &&
                                     counted.insert(*share.family).second;
        if (wholeFamilyGoes) {
            freed(*file, std::optional<std::int64_t>());
        } else {
            const std::int64_t privateSize = std::max<std::int64_t>(share.privateSize, 0);
            freed(*file, std::optional<std::int64_t>(std::min(file->item.size(), privateSize)));
        }
    }
}

} // namespace

std::vector<ScanItem> DuplicateGroup::freedItems(const std::set<Url>& urls) const {
    return freedItemsOf(
        [&urls](const DuplicateFile& file, std::size_t) { return urls.contains(file.item.url()); });
}

std::vector<ScanItem> DuplicateGroup::selectedItems() const {
    return freedItemsOf(
        [this](const DuplicateFile& file, std::size_t place) { return isChosen(file, place); });
}

// A member's mark is found by its place, as the selection holds the members in the group's order;
// by its name where a repeated name left the two out of step.
bool DuplicateGroup::isChosen(const DuplicateFile& file, std::size_t place) const {
    if (selection.isMemberAt(place, file.item.url())) return selection.isSelectedAt(place);
    return selection.isSelected(file.item.url());
}

template <class Chosen> std::vector<ScanItem> DuplicateGroup::freedItemsOf(Chosen&& chosen) const {
    std::vector<ScanItem> items;
    eachFreed(files, chosen, [&items](const DuplicateFile& file, std::optional<std::int64_t> size) {
        const ScanItem& item = file.item;
        // Resized to what its removal frees, still naming the entry the scan met.
        if (size)
            items.push_back(ScanItem(item.url(), *size, item.modified(), item.note(), item.holdsKnowledge())
                                .withIdentity(item.identity()));
        else
            items.push_back(item);
    });
    return items;
}

// Summed without making the items: the selection's figures are taken for every group at once.
std::int64_t DuplicateGroup::selectedSize() const {
    std::int64_t total = 0;
    eachFreed(
        files, [this](const DuplicateFile& file, std::size_t place) { return isChosen(file, place); },
        [&total](const DuplicateFile& file, std::optional<std::int64_t> size) {
            total = SizeSum::add(total, size.value_or(file.item.size()));
        });
    return total;
}

std::int64_t DuplicateGroup::wastedSize() const {
    if (files.size() < 2) return 0;
    std::set<Url> others;
    for (std::size_t i = 1; i < files.size(); ++i)
        others.insert(files[i].item.url());
    return SizeSum::of(freedItems(others), [](const ScanItem& item) { return item.size(); });
}

std::optional<DuplicateGroup>
DuplicateGroup::excluding(const std::function<bool(const Url&)>& matches) const {
    return excludingMembers(*this, &DuplicateGroup::files, matches, true);
}

} // namespace kestrane
