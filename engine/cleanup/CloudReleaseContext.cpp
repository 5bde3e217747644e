/*
 * Lists the iCloud files of a scan context and releases their local copies, then records the
 * outcome in the clean-up history. Both paths need app names to label containers. The release path
 * turns them into one place label per folder before any file is released, and the history receives
 * result and labels together.
 */
#include "engine/cleanup/CloudReleaseContext.h"

#include "engine/cleanup/RemovalSideSteps.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/history/CleanupHistory.h"
#include "engine/storage/ICloudRelease.h"
#include "engine/uninstaller/AppCatalog.h"

#include <chrono>
#include <set>

namespace kestrane {

namespace fs = std::filesystem;

ICloudLocation::AppNames installedAppNames(const std::vector<fs::path>& folders, const SafetyPolicy& policy) {
    std::vector<std::pair<std::string, std::string>> apps;
    for (const InstalledApp& app : AppCatalog::installedApps(folders, policy, false))
        apps.emplace_back(app.bundleID, app.name);
    return ICloudLocation::appNames(apps);
}

std::map<std::string, std::string> placeLabels(const std::vector<ScanItem>& items, const fs::path& home,
                                               const ICloudLocation::AppNames& appNames) {
    // The set collapses shared parents: three items in one folder and one in another give two
    // lookups and at most two labels.
    std::set<std::string> folders;
    for (const auto& item : items)
        folders.insert(item.url().parent_path().string());
    std::map<std::string, std::string> labels;
    for (const auto& folder : folders)
        if (auto label = ICloudLocation::label(folder, home, appNames))
            labels.emplace(folder, std::move(*label));
    return labels;
}

CloudListing listCloudFiles(const ScanContext& context, const CloudScanner& scan, std::stop_token stop) {
    CloudListing listing;
    // The stop token reaches only the scan; once that returns, the app names are still read, even
    // after a stop request.
    if (context.iCloud) listing.scan = scan(*context.iCloud, std::move(stop));
    listing.appNames = installedAppNames(context.appFolders, context.policy());
    return listing;
}

CloudReleaseResult releaseLocalCopies(const ScanContext& context, const std::vector<ScanItem>& items,
                                      const std::optional<ICloudLocation::AppNames>& appNames) {
    const SafetyPolicy policy = context.policy();
    // A supplied but empty map counts as present, so the catalog is read only when the argument is
    // absent.
    const auto names = appNames ? *appNames : installedAppNames(context.appFolders, policy);
    const auto places = placeLabels(items, context.home, names);
    CloudReleaseResult result = ICloudRelease::release(items, *context.iCloud);
    try {
        const auto recorded =
            context.history->record(result, AppArea::cloudOffload, places, std::chrono::system_clock::now());
        // A successful record can still carry something set aside, which is reported as a note,
        // not an error.
        if (recorded.setAside) result.historyNote = RemovalSideSteps::setAsideNote(*recorded.setAside);
    } catch (const std::exception& error) {
        // The copies are released already; only the record is lost.
        result.historyError = error.what();
    } catch (...) {
        // Exceptions not derived from std::exception offer no what(), so a fixed text marks the
        // failure.
        result.historyError = "Unbekannter Fehler.";
    }
    return result;
}

} // namespace kestrane
