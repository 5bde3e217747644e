/*
 * Turns a group's selection into the items to remove and the bytes this frees; selectedSize() adds
 * up selectedItems(), so both follow the same rule for hard links.
 */
#include "engine/duplicates/SimilarPhotoGroup.h"

#include "engine/duplicates/GroupExclusion.h"
#include "engine/foundation/SizeSum.h"

namespace kestrane {

std::vector<ScanItem> SimilarPhotoGroup::selectedItems() const {
    std::vector<ScanItem> items;
    for (const SimilarPhoto& photo : photos) {
        if (!selection.isSelected(photo.item.url())) continue;
        // Another hard link keeps the bytes, so the item is rebuilt with size 0: selecting 4096
        // unlinked and 8192 linked bytes totals 4096.
        if (photo.linkedElsewhere)
            items.push_back(ScanItem(photo.item.url(), 0, photo.item.modified(), photo.item.note(),
                                     photo.item.holdsKnowledge())
                                .withIdentity(photo.item.identity()));
        else
            items.push_back(photo.item);
    }
    return items;
}

std::int64_t SimilarPhotoGroup::selectedSize() const {
    return SizeSum::of(selectedItems(), [](const ScanItem& item) { return item.size(); });
}

std::optional<SimilarPhotoGroup>
SimilarPhotoGroup::excluding(const std::function<bool(const Url&)>& matches) const {
    return excludingMembers(*this, &SimilarPhotoGroup::photos, matches, false);
}

} // namespace kestrane
