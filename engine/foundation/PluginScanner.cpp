#include "engine/foundation/PluginScanner.h"

namespace kestrane {

const std::set<std::string>& PluginScanner::systemRoots() {
    static const std::set<std::string> roots = [] {
        std::set<std::string> all{"Library/LaunchAgents", "Library/LaunchDaemons"};
        // Each plug-in folder and the sibling a switched-off plug-in is moved to.
        for (const char* folder :
             {"Internet Plug-Ins", "PreferencePanes", "QuickLook", "Spotlight", "Screen Savers"}) {
            all.insert(std::string("Library/") + folder);
            all.insert(std::string("Library/") + folder + " Disabled");
        }
        return all;
    }();
    return roots;
}

} // namespace kestrane
