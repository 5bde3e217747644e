#pragma once

#include "engine/foundation/ScanItem.h"

#include <string>

namespace kestrane {

// An item whose removal was attempted and failed, with the error text for the user.
struct FailedItem {
    ScanItem item;
    std::string message;

    bool operator==(const FailedItem&) const = default;
};

} // namespace kestrane
