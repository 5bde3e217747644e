#pragma once

#include "app/core/IgnoreArea.h"

#include <optional>

namespace kestrane {

class IgnoreList;

// A reset the settings window is asking the user to confirm; no area means every area.
struct IgnoreListReset {
    IgnoreList* list = nullptr;
    std::optional<IgnoreArea> area;
};

} // namespace kestrane
