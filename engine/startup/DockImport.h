#pragma once

#include <string>

namespace kestrane {

// What writing the Dock's preferences back achieved.
enum class DockImport {
    failed,
    written,   // written, but the Dock was not restarted
    restarted, // written and the Dock restarted with them
};

std::string toString(DockImport import);

} // namespace kestrane
