#pragma once

#include <set>
#include <string>

namespace kestrane {

// Lists classic plug-in bundles and names the system folders that plug-in and launch-job actions
// may touch with administrator rights.
class PluginScanner {
public:
    // The twelve folders, relative to a system root without a leading "/", whose contents the
    // extensions policy lets the engine move or remove with administrator rights. A set: callers
    // must not rely on an order.
    static const std::set<std::string>& systemRoots();
};

} // namespace kestrane
