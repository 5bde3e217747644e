#pragma once

#include "engine/foundation/InstalledApp.h"
#include "engine/startup/ProtectedLabels.h"
#include "engine/uninstaller/AppCatalog.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {
class LeftoverSnapshot;
class UninstallerContext;
} // namespace kestrane

namespace kestrane::ui {

// What one load of the uninstaller read: the installed apps with everything the leftover and
// orphan searches compare against. Read off the GUI thread in one piece and kept as it was read,
// so the searches of one load all see the same catalog.
struct AppListing {
    // Every app found, also those the list leaves out.
    std::vector<InstalledApp> scanned;
    // Where Spotlight places each bundle id.
    std::map<std::filesystem::path, std::string> locations;
    std::set<std::string> bundleIDs;
    std::vector<std::filesystem::path> appLocations;
    std::set<std::string> names;
    // Whether Spotlight knows every listed app; the orphan search needs it.
    bool complete = false;
    ProtectedLabels labels = ProtectedLabels::incomplete("noch nicht gelesen");
    std::shared_ptr<const AppCatalog::NamesakeIndex> namesakes;
    std::map<std::string, std::string> vendorApps;
    std::map<std::filesystem::path, InstalledApp> successors;
    // Of the searched folders, for the totals; none without access to them.
    std::shared_ptr<const LeftoverSnapshot> snapshot;

    // Reads the catalog and, with access to the searched folders, their snapshot meanwhile.
    static AppListing read(const UninstallerContext& context, std::stop_token stop);

    // "Ersetzt durch …" when a newer app takes this one's place.
    std::optional<std::string> replacedHint(const InstalledApp& app) const;
};

} // namespace kestrane::ui
