#pragma once

#include "engine/foundation/ScanCategory.h"

#include <vector>

namespace kestrane {

// Takes out of a category whatever other categories already offer, so no path is offered twice.
struct CategoryExclusion {
    // The category without the items whose canonical path equals, lies inside or holds an item of
    // `others` or an earlier kept item of its own. Every other field is kept (a category that needs
    // administrator rights stays unselected).
    static ScanCategory excluding(const ScanCategory& category, const std::vector<ScanCategory>& others);

    CategoryExclusion() = delete;
};

} // namespace kestrane
