#pragma once

#include "app/core/IgnoreArea.h"

namespace kestrane {

class IgnoreList;

// What a screen model receives to ignore within its own area. A model without one neither
// filters nor offers ignoring.
struct IgnoreScope {
    IgnoreList* list = nullptr;
    IgnoreArea area = IgnoreArea::systemJunk;
};

} // namespace kestrane
