#include "engine/duplicates/DuplicateGroup.h"

#include "engine/duplicates/GroupExclusion.h"
#include "engine/foundation/SizeSum.h"

#include <algorithm>
#include <map>

namespace kestrane {

std::vector<ScanItem> DuplicateGroup::freedItems(const std::set<Url>& urls) const {
    std::vector<const DuplicateFile*> taken;
    bool untakenShares = false;
    std::map<CloneShare::Family, std::int64_t> takenPerFamily;
    for (const DuplicateFile& file : files) {
        if (urls.contains(file.item.url())) {
            taken.push_back(&file);
            if (file.clone && file.clone->family) ++takenPerFamily[*file.clone->family];
        } else if (file.clone) {
            untakenShares = true;
        }
    }
    std::vector<ScanItem> items;
    std::set<CloneShare::Family> counted;
    const auto resized = [](const ScanItem& item, std::int64_t size) {
        return ScanItem(item.url(), size, item.modified(), item.note(), item.holdsKnowledge());
    };
    for (const DuplicateFile* file : taken) {
        if (file->linkedElsewhere) {
            items.push_back(resized(file->item, 0));
            continue;
        }
        if (!file->clone) {
            items.push_back(file->item);
            continue;
        }
        const CloneShare& share = *file->clone;
        const bool wholeFamilyGoes = !untakenShares && share.family &&
                                     takenPerFamily[*share.family] == share.familySize &&
                                     counted.insert(*share.family).second;
        if (wholeFamilyGoes) {
            items.push_back(file->item);
        } else {
            const std::int64_t privateSize = std::max<std::int64_t>(share.privateSize, 0);
            items.push_back(resized(file->item, std::min(file->item.size(), privateSize)));
        }
    }
    return items;
}

std::int64_t DuplicateGroup::selectedSize() const {
    return SizeSum::of(selectedItems(), [](const ScanItem& item) { return item.size(); });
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
