#include "app/core/settings/AppSettings.h"
#include "engine/junk/JunkCatalog.h"
#include "engine/junk/JunkFinder.h"

namespace kestrane {

// Kept in its own file so that code using the settings with its own category list does not
// link the whole junk scanner.
std::vector<AppSettings::JunkCategory> AppSettings::junkCategories() {
    std::vector<JunkCategory> categories;
    for (const auto& rule : JunkCatalog::cleanupRules())
        categories.push_back({rule.id, rule.title});
    for (const auto& finder : JunkFinder::all())
        categories.push_back({finder.id(), finder.title()});
    return categories;
}

} // namespace kestrane
