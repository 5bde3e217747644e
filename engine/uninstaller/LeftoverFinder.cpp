#include "engine/uninstaller/LeftoverFinder.h"

namespace kestrane {

const std::map<std::string, std::vector<std::string>>& LeftoverFinder::knownUserData() {
    static const std::map<std::string, std::vector<std::string>> table = {
        {"com.apple.dt.xcode", {"Library/Developer/CoreSimulator", "Library/Developer/Xcode"}},
        {"com.microsoft.vscode", {".vscode"}},
    };
    return table;
}

} // namespace kestrane
