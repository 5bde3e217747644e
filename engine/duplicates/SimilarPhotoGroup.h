#pragma once

#include "engine/duplicates/KeepSelection.h"
#include "engine/foundation/ScanItem.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// One photo of a group of look-alikes.
struct SimilarPhoto {
    ScanItem item; // size: allocated bytes
    std::optional<ScanItem::Date> created;
    int pixelWidth = 0; // as stored, before an orientation tag is applied
    int pixelHeight = 0;
    // The file had further hard links when the group was made: removing this name frees nothing.
    bool linkedElsewhere = false;

    const std::filesystem::path& id() const { return item.url(); }
    bool operator==(const SimilarPhoto&) const = default;
};

// Photos that look alike, the one to keep first; nothing is selected until the user chooses.
struct SimilarPhotoGroup {
    using Url = std::filesystem::path;

    std::string id;                   // the first photo's path
    std::vector<SimilarPhoto> photos; // rank order, at least two
    KeepSelection selection;

    // The chosen photos' items in photo order, each sized by what removing it frees.
    std::vector<ScanItem> selectedItems() const;
    std::int64_t selectedSize() const;
    // The group without the photos the predicate matches, with nothing selected; unchanged when
    // none matches; nothing when fewer than two remain.
    std::optional<SimilarPhotoGroup> excluding(const std::function<bool(const Url&)>& matches) const;

    bool operator==(const SimilarPhotoGroup&) const = default;
};

} // namespace kestrane
