#pragma once

#include "platform/SystemProbe.h"

#include <string>

namespace kestrane {

// The memory texts of the menu-bar monitor, in memory units (1024).
struct MenuBarText {
    static std::string memoryUsed(const MemoryUsage& memory);
    static std::string memoryTotal(const MemoryUsage& memory);
};

} // namespace kestrane
