/*
 * Does the work that goes along with removing apps and files: stopping launch jobs, removing login
 * items and Dock tiles, and holding back Claude temp items that are in use. The login item and
 * Dock steps compare a list from before with one read after acting, and report by the second, not
 * by the call's word alone. Their results go into the caller's CleanupResult, as a removed app or
 * as a German sentence in notStopped. The Dock step also reads trashLocations from that result, so
 * it belongs after the move to the Trash.
 */
#include "engine/cleanup/RemovalSideSteps.h"

#include "engine/cleanup/LaunchJobStops.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/developer/AIToolsFinder.h"
#include "engine/extensions/ExtensionSystem.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/CommandResult.h"
#include "engine/foundation/DockTiles.h"
#include "engine/foundation/JobExpectation.h"
#include "engine/foundation/SystemChange.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/WalkedIdentity.h"
#include "engine/startup/DockImport.h"
#include "engine/uninstaller/AppCatalog.h"
#include "platform/Trash.h"

#include <algorithm>
#include <chrono>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

std::string loginItemNotRemoved(const std::string& name) {
    return "Das Anmeldeobjekt von " + UnicodeText::isolated(name) + " wurde nicht entfernt.";
}

std::string dockTileNotRemoved(const std::string& name) {
    return "Das Symbol von " + UnicodeText::isolated(name) + " wurde nicht aus dem Dock entfernt.";
}

// The places a tile of the app may name: where it was, and where it now lies in the Trash.
std::vector<fs::path> tileURLs(const fs::path& app, const CleanupResult& result) {
    // The original path always comes first; the Trash location is added only when the result has
    // an entry under exactly this path.
    std::vector<fs::path> urls = {app};
    if (const auto placed = result.trashLocations.find(app); placed != result.trashLocations.end())
        urls.push_back(placed->second.url);
    return urls;
}

bool anyTileListed(const std::vector<fs::path>& urls, const std::vector<std::string>& paths) {
    return std::any_of(urls.begin(), urls.end(), [&](const fs::path& url) {
        // Only the app's side is made canonical here. The listed paths are compared as they come,
        // so they must already be in that form.
        return std::find(paths.begin(), paths.end(), CanonicalPath::of(url)) != paths.end();
    });
}

} // namespace

std::string RemovalSideSteps::appName(const fs::path& app) {
    std::string text = app.string();
    // With a trailing slash the path's last component is empty, and so would be the name.
    // "/Applications/Foo.app/" becomes "Foo" this way; the length test keeps a lone "/" intact.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text).stem().string();
}

RemovalSideSteps::ItemsInUse RemovalSideSteps::claudeTempItemsInUse(const ScanContext& context,
                                                                    const std::vector<ScanItem>& items) {
    const fs::path root = ScanContext::claudeTempRoot(context.systemRoot);
    // Only the parent is made canonical, while the root's own name is kept as it is. The closing
    // slash limits matches to what lies inside: for a root "/tmp/a", "/tmp/a/b" matches, but
    // "/tmp/ab" and "/tmp/a" itself do not.
    const std::string prefix = CanonicalPath::of(root.parent_path()) + "/" + root.filename().string() + "/";

    // The pointers refer into `items`, which stays unchanged until the end of the method.
    std::vector<std::pair<const ScanItem*, std::string>> candidates;
    for (const ScanItem& item : items) {
        std::string canonical = CanonicalPath::of(item.url());
        if (canonical.starts_with(prefix)) candidates.emplace_back(&item, std::move(canonical));
    }
    // Without an item below the root, the process list and the finder's search are spared, and the
    // whole list is the rest.
    if (candidates.empty()) return {{}, items};

    // Activity is read now rather than taken from the scan, as a session may have started since
    // then.
    const AIToolsFinder::Activity activity = AIToolsFinder::Activity::of(
        context.home, AIToolsFinder::Activity::runningProcesses(context.runningApps.processFolder));
    const AIToolsFinder finder{fs::path(CanonicalPath::of(context.home)), context.macCacheFolder, root,
                               activity, std::chrono::system_clock::now()};
    const std::set<std::string> offered = finder.offeredPaths();

    ItemsInUse split;
    std::set<fs::path> inUseURLs;
    for (const auto& [item, canonical] : candidates) {
        // In use is worked out indirectly: whatever the finder would not offer at this moment is
        // held back, for whatever reason. Both sides are compared as canonical paths.
        if (offered.contains(canonical)) continue;
        split.inUse.push_back(*item);
        inUseURLs.insert(item->url());
    }
    // A second pass over the full list keeps the rest in its original order. It goes by URL, so a
    // duplicate of a held-back item does not slip into the rest.
    for (const ScanItem& item : items)
        if (!inUseURLs.contains(item.url())) split.rest.push_back(item);
    return split;
}

// Compares the identity recorded for the item with what lies on its path now, walking name by name
// from the root the policy gives.
std::optional<std::string> RemovalSideSteps::changedText(const SafetyPolicy& policy, const ScanItem& item) {
    const auto& met = item.identity();
    const auto way = policy.heldWayOf(item.url());
    // Without a recorded identity or a held way there is nothing to compare. The empty answer then
    // means "no change known", not "unchanged".
    if (!met || !way) return std::nullopt;
    const auto now = WalkedIdentity::along(way->root, way->names);
    // An item that can no longer be walked to counts as changed. The folder is compared only if
    // one was recorded, so the same item in a replaced folder is still reported.
    if (now && now->item == met->item && (!met->folder || now->folder == met->folder)) return std::nullopt;
    return Trash::failureText(UnicodeText::isolated(item.url().filename().string()), Trash::changedCode);
}

bool RemovalSideSteps::carriesFilteringExtension(const ScanItem& item, const SafetyPolicy& policy) {
    // The policy is asked first, so the app is searched for an extension only if it is a removable
    // application.
    return policy.isRemovableApplication(item.url()) &&
           AppCatalog::filteringExtensionReason(item.url()).has_value();
}

StopOutcome RemovalSideSteps::stop(const ScanContext& context, const PromisedStop& stop) {
    // Asked again right before acting; only an answer to proceed leaves the switch below, and its
    // text is then launchd's path for the job.
    const StopOutcome::Check check = LaunchJobStops::check(context, stop);
    switch (check.kind) {
    case StopOutcome::Check::Kind::refused:
        return StopOutcome::refused(check.text);
    case StopOutcome::Check::Kind::notLoaded:
        return StopOutcome::notRunningHere();
    case StopOutcome::Check::Kind::proceed:
        break;
    }
    const LaunchItem& item = stop.item;
    // The expected path goes into the change itself, so the stop is bound to the file just checked
    // and not to the label alone.
    const SystemChange change = SystemChange::stopJob(item.label, LaunchJobStops::domain(item),
                                                      JobExpectation::loadedFrom(check.text));
    // A check only proceeds on launchd's answer, so an extension system is there to ask.
    const CommandResult outcome = context.extensionSystem->apply(change);
    // The exit code alone decides here. Whether launchd really let go of the job is a separate
    // question, which LaunchJobStops::stillRunning answers.
    if (outcome.exitCode == 0) return StopOutcome::stopped();
    return StopOutcome::refused(UnicodeText::isolated(item.label) +
                                " wurde nicht gestoppt: " + outcome.summary(""));
}

std::vector<std::vector<LoginItem>> RemovalSideSteps::loginItemsOf(const std::vector<fs::path>& apps,
                                                                   const std::vector<LoginItem>& listed) {
    // Runs parallel to `apps`: an app without a login item still gets an empty entry, because
    // removeLoginItems pairs the two lists by index.
    std::vector<std::vector<LoginItem>> matches;
    for (const fs::path& app : apps) {
        const std::string wanted = CanonicalPath::of(app);
        std::vector<LoginItem> found;
        for (const LoginItem& item : listed)
            if (item.path && CanonicalPath::of(*item.path) == wanted) found.push_back(item);
        matches.push_back(std::move(found));
    }
    return matches;
}

std::vector<ScanItem> RemovalSideSteps::loginItemFiles(const ScanContext& context,
                                                       const std::vector<fs::path>& apps,
                                                       const LoginItemsRead& listed) {
    std::vector<ScanItem> files;
    // This only gathers files, so a list that could not be read gives none and no message;
    // removeLoginItems does the reporting.
    if (!listed || !context.extensionSystem) return files;
    for (const auto& found : loginItemsOf(apps, *listed))
        for (const LoginItem& item : found) {
            if (!item.id) continue;
            const auto file = context.extensionSystem->loginItemFile(*item.id);
            if (!file) continue;
            std::error_code error;
            const auto size = std::filesystem::file_size(*file, error);
            // A file whose size cannot be read is still listed, with size 0. The error code keeps
            // file_size from throwing.
            files.emplace_back(*file, error ? 0 : static_cast<std::int64_t>(size));
        }
    return files;
}

void RemovalSideSteps::removeLoginItems(const ScanContext& context, const std::vector<fs::path>& apps,
                                        const LoginItemsRead& listed, const std::set<fs::path>& goneAtMove,
                                        CleanupResult& into) {
    if (apps.empty()) return;
    // With no list, a login item can be ruled out for none of the apps, so each one is reported as
    // not removed.
    if (!listed) {
        for (const fs::path& app : apps)
            into.notStopped.push_back(loginItemNotRemoved(appName(app)));
        return;
    }

    const std::vector<std::vector<LoginItem>> matches = loginItemsOf(apps, *listed);
    const bool anyMatch =
        std::any_of(matches.begin(), matches.end(), [](const auto& found) { return !found.empty(); });

    // Stays the first list when no app has a login item, which spares a second reading.
    LoginItemsRead current = listed;
    if (anyMatch) {
        // What the single removals return is not looked at; the list read afterwards decides. An
        // item without an id cannot be removed and is caught below.
        for (const auto& found : matches)
            for (const LoginItem& item : found)
                if (item.id && context.extensionSystem) context.extensionSystem->removeLoginItem(*item.id);
        // Becomes nothing if the list cannot be read again, and then every app with a match is
        // reported as not removed.
        current = context.extensionSystem ? context.extensionSystem->loginItems() : std::nullopt;
    }

    for (std::size_t i = 0; i < apps.size(); ++i) {
        const fs::path& app = apps[i];
        const auto& found = matches[i];
        if (found.empty()) {
            // For an app already missing at the move, an empty match proves little, so the user
            // gets a hint where to look. The set is searched by the path exactly as it stands in
            // `apps`.
            if (goneAtMove.contains(app))
                into.notStopped.push_back(
                    "Das Anmeldeobjekt von " + UnicodeText::isolated(appName(app)) +
                    " wurde nicht entfernt, weil das Programm schon fehlte. Steht es noch "
                    "unter \"Erweiterungen\", kannst du es dort entfernen.");
            // Otherwise the app had no login item: nothing was there to remove, so nothing is reported.
            continue;
        }
        // Removed means proven gone: the second list was read, each matching item has an id, and
        // none of these ids is left. If an app had two items and one remains, the app counts as
        // not removed.
        const bool stillListed =
            !current || std::any_of(found.begin(), found.end(), [&](const LoginItem& match) {
                return !match.id || std::any_of(current->begin(), current->end(),
                                                [&](const LoginItem& left) { return left.id == match.id; });
            });
        if (stillListed)
            into.notStopped.push_back(loginItemNotRemoved(appName(app)));
        else
            into.removedLoginItems.push_back(app);
    }
}

void RemovalSideSteps::removeDockTiles(const ScanContext& context, const std::vector<fs::path>& apps,
                                       CleanupResult& into) {
    if (apps.empty()) return;
    // For when the Dock's content could not be read, so it is unknown which apps had a tile at
    // all.
    const auto reportAll = [&] {
        for (const fs::path& app : apps)
            into.notStopped.push_back(dockTileNotRemoved(appName(app)));
    };

    const auto preferences = context.extensionSystem ? context.extensionSystem->dockPreferences()
                                                     : std::optional<DockTiles::Data>{};
    std::vector<std::vector<fs::path>> tiles;
    std::vector<fs::path> allTiles;
    for (const fs::path& app : apps) {
        // `tiles` keeps the places per app for the report at the end, while `allTiles` joins them
        // so that one edit and one import serve all apps.
        tiles.push_back(tileURLs(app, into));
        allTiles.insert(allTiles.end(), tiles.back().begin(), tiles.back().end());
    }
    const auto edit = preferences ? DockTiles::removing(allTiles, *preferences) : std::nullopt;
    const auto before = preferences ? DockTiles::paths(*preferences) : std::nullopt;
    // Both must succeed before anything is written: the edit to have something to import, the
    // earlier paths to know which apps to report on.
    if (!edit || !before) return reportAll();
    // No app had a tile: nothing to remove, nothing to import and nothing to report.
    if (edit->removed == 0) return;

    // The extension system is surely present here, since without it there would be no preferences
    // and no edit.
    const DockImport outcome = context.extensionSystem->importDockPreferences(edit->preferences);
    // Read back so that the report rests on what the Dock's preferences say now, not on what was
    // handed over.
    const auto reread = context.extensionSystem->dockPreferences();
    const auto after = reread ? DockTiles::paths(*reread) : std::nullopt;

    for (std::size_t i = 0; i < apps.size(); ++i) {
        const std::string name = appName(apps[i]);
        // An app without a tile in the Dock had nothing to remove.
        if (!anyTileListed(tiles[i], *before)) continue;
        // The order of the cases matters: a failed import, an unreadable or empty list, or a tile
        // still listed outweighs a restart. What remains at the end is a tile gone from the
        // preferences while the running Dock still shows it.
        if (outcome == DockImport::failed || !after || after->empty() || anyTileListed(tiles[i], *after))
            into.notStopped.push_back(dockTileNotRemoved(name));
        else if (outcome == DockImport::restarted)
            into.removedDockTiles.push_back(apps[i]);
        else
            into.notStopped.push_back("Das Dock wurde nicht neu gestartet; das Symbol von " +
                                      UnicodeText::isolated(name) + " verschwindet, sobald es neu startet.");
    }
}

bool RemovalSideSteps::caskAppInTrash(const fs::path& app, const CleanupResult& result) {
    // Looked up by the path as given, without making it canonical, so `app` must be spelled as it
    // was for the move.
    return result.trashLocations.contains(app);
}

std::string RemovalSideSteps::setAsideNote(const fs::path& file) {
    // Names only the last part of the path, as the sentence already says that the file lies next
    // to the history: "/a/b.old" appears as "b.old".
    return "Der bisherige Verlauf war nicht lesbar und liegt jetzt als " + file.filename().string() +
           " daneben; ein neuer Verlauf wurde begonnen.";
}

} // namespace kestrane
