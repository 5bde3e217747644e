/*
 * Gathers in one pass the app catalog the uninstaller's searches compare against. The disk scan
 * and the Spotlight query run first, because ids, locations, names and coverage are derived from
 * both results. A snapshot of the leftover folders may be taken on another thread meanwhile and is
 * collected last. The finished listing can then tell for an app which newer one replaces it.
 */
#include "app/uninstaller/AppListing.h"

#include "app/kit/FullDiskAccessProbe.h"
#include "engine/cleanup/UninstallerContext.h"
#include "engine/foundation/ConcurrentWork.h"
#include "engine/uninstaller/LeftoverSnapshot.h"

#include <future>

namespace kestrane::ui {

AppListing AppListing::read(const UninstallerContext& context, std::stop_token stop) {
    AppListing loaded;
    // The folders the totals search do not depend on the catalog: they are read meanwhile.
    std::future<LeftoverSnapshot> snapshot;
    if (FullDiskAccessProbe::isGranted(context.places().home))
        snapshot = runDetached(
            [finder = context.leftoverFinder(), stop] { return LeftoverSnapshot::take(finder, stop); });
    const SafetyPolicy policy = context.places().policy();
    loaded.scanned = AppCatalog::installedApps(context.places().appFolders, policy, true, stop);
    const SpotlightApps spotlight = AppCatalog::spotlightApps(context.spotlightTool(), 30.0, stop);
    loaded.locations = spotlight.locations(loaded.scanned);
    // Spotlight's ids join those of the scan, so an app outside the scanned folders still counts
    // as installed.
    std::set<std::string> ids = spotlight.bundleIDs;
    for (const InstalledApp& app : loaded.scanned)
        ids.insert(app.bundleID);
    loaded.bundleIDs = AppCatalog::withoutWebApps(ids);
    for (const InstalledApp& app : loaded.scanned)
        loaded.appLocations.push_back(app.url);
    // An app found by both sources can appear twice here: unlike the ids, this is a plain list.
    loaded.appLocations.insert(loaded.appLocations.end(), spotlight.urls.begin(), spotlight.urls.end());
    loaded.names = AppCatalog::names(loaded.scanned, spotlight);
    loaded.complete = AppCatalog::spotlightCovers(loaded.scanned, spotlight.bundleIDs);
    loaded.labels = ProtectedLabels::read(context.places().systemRoot);
    loaded.namesakes = std::make_shared<const AppCatalog::NamesakeIndex>(loaded.scanned, loaded.locations);
    // Both compare names in the file system's order, which is too slow for the GUI thread with
    // hundreds of apps.
    loaded.vendorApps = LeftoverFinder::vendorApps(loaded.scanned);
    loaded.successors = AppCatalog::successors(loaded.scanned);
    // The future is valid only if access was granted above. get waits for the worker, so read
    // lasts as long as the slower of the two.
    if (snapshot.valid()) {
        try {
            loaded.snapshot = std::make_shared<const LeftoverSnapshot>(snapshot.get());
        } catch (...) {
            // The totals take one of their own.
        }
    }
    return loaded;
}

// A successor named Foo with version 2.1 gives "Ersetzt durch Foo 2.1"; without a version the
// space before it is dropped too.
std::optional<std::string> AppListing::replacedHint(const InstalledApp& app) const {
    const auto successor = successors.find(app.url);
    if (successor == successors.end()) return std::nullopt;
    const InstalledApp& next = successor->second;
    return "Ersetzt durch " + next.name + (next.version ? " " + *next.version : std::string());
}

} // namespace kestrane::ui
