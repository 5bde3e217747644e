#include "engine/uninstaller/LeftoverFinder.h"

namespace kestrane {

const std::map<std::string, std::vector<std::string>>& LeftoverFinder::knownUserData() {
    return HomeFolderCatalog::knownUserData();
}

} // namespace kestrane
