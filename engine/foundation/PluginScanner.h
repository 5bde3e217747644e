#pragma once

#include "engine/foundation/PluginItem.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

// Lists classic plug-in bundles and names the system folders that plug-in and launch-job actions
// may touch with administrator rights.
class PluginScanner {
public:
    // The twelve folders, relative to a system root without a leading "/", whose contents the
    // extensions policy lets the engine move or remove with administrator rights. A set: callers
    // must not rely on an order.
    static const std::set<std::string>& systemRoots();

    // The plug-ins of the home's Library, then of the system root's Library; within each, kind by
    // kind, the switched-on folder before the " Disabled" one, names in canonical code-point
    // order. Missing or unreadable folders give nothing; never fails. Blocking.
    static std::vector<PluginItem> scan(const std::filesystem::path& home,
                                        const std::filesystem::path& systemRoot);
};

} // namespace kestrane
