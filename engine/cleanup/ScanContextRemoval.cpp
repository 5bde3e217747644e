#include "engine/cleanup/ScanContextRemoval.h"

#include "engine/cleanup/AppMoves.h"
#include "engine/cleanup/CleanupHistory.h"
#include "engine/cleanup/RemovalSideSteps.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/cleanup/SystemRemoval.h"
#include "engine/developer/CommandActionRunner.h"
#include "engine/foundation/CommandResult.h"
#include "engine/foundation/FinderTrash.h"
#include "engine/foundation/SystemExtensionState.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/startup/ExtensionSystem.h"
#include "engine/uninstaller/VendorUninstall.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

using Paths = std::set<fs::path>;

// A name the suite cannot record or hand on safely: a line feed splits the lines of the
// records and commands it goes into, and bytes that are not UTF-8 cannot be written as text.
bool hasUnsafeName(const fs::path& url) {
    const std::string& text = url.native();
    return text.find('\n') != std::string::npos || text.find('\0') != std::string::npos ||
           !UnicodeText::isValidUtf8(text);
}

const ScanItem* firstWithURL(const std::vector<ScanItem>& items, const fs::path& url) {
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const ScanItem& item) { return item.url() == url; });
    return found == items.end() ? nullptr : &*found;
}

void setPlacement(CleanupResult& result, const fs::path& url,
                  const std::optional<TrashPlacement>& placement) {
    if (placement)
        result.trashLocations.insert_or_assign(url, *placement);
    else
        result.trashLocations.erase(url);
}

// The app moved before everything else, kept until it joins the result.
struct MovedFirst {
    ScanItem item;
    std::optional<TrashPlacement> placement;
    bool gone = false;
};

// A result with nothing in it but why the app of an uninstall stays installed.
CleanupResult appRefused(std::string text, const std::optional<std::string>& ownerNote = std::nullopt) {
    CleanupResult result;
    result.appRefusal = std::move(text);
    if (ownerNote) result.notStopped.push_back(*ownerNote);
    return result;
}

// Records `part` into the history and notes on `result` what came of it; the entry id of the
// record, or nothing when nothing was recorded or recording failed.
void record(const ScanContext& context, const CleanupResult& part, const ScanContextRemoval::Request& request,
            std::optional<std::string>& entryID, CleanupResult& result) {
    if (!context.history) {
        result.historyError = "Der Verlauf ist nicht verfügbar.";
        return;
    }
    try {
        const CleanupHistory::Recorded recorded = context.history->record(
            part, request.area, request.subject, entryID, std::chrono::system_clock::now());
        if (recorded.setAside) result.historyNote = RemovalSideSteps::setAsideNote(*recorded.setAside);
        if (recorded.entry) entryID = recorded.entry->id;
    } catch (const std::exception& error) {
        result.historyError = error.what();
    }
}

void forgetCask(const ScanContextRemoval::ForgettingCask& cask, CleanupResult& result) {
    const std::string token = cask.action.arguments.back();
    std::vector<std::string> others;
    for (const fs::path& app : cask.apps) {
        std::error_code error;
        if (fs::exists(fs::symlink_status(app, error)) && !error) others.push_back(app.filename().string());
    }
    const std::string byHand = ". Im Terminal austragen mit: " + cask.action.commandLine();
    if (!others.empty()) {
        std::string names;
        for (const std::string& name : others)
            names += (names.empty() ? "" : ", ") + name;
        result.notStopped.push_back("Homebrew wurde nicht aufgerufen, weil weitere Apps des Casks noch da "
                                    "sind, die es endgültig löschen "
                                    "würde: " +
                                    names + byHand);
        return;
    }
    const CommandResult ran = cask.action.unavailableReason
                                  ? CommandActionRunner::refused(*cask.action.unavailableReason)
                                  : CommandActionRunner::run(cask.action);
    if (ran.exitCode == 0)
        result.forgottenCasks.push_back(token);
    else
        result.notStopped.push_back("Homebrew führt " + RemovalSideSteps::appName(cask.app) +
                                    " weiter als installiert" + byHand);
}

} // namespace

std::string ScanContextRemoval::extensionAppText(const std::string& fileName) {
    return fileName + " bringt eine Systemerweiterung mit und wurde darum nicht in den Papierkorb gelegt. "
                      "Entferne die App im Bereich Deinstallation.";
}

CleanupResult ScanContextRemoval::remove(const ScanContext& context, const Request& request) {
    const std::vector<ScanItem>& items = request.items;
    const SafetyPolicy& policy = context.cleaner.policy();
    const auto displayName = [&](const fs::path& url) {
        return request.subject ? *request.subject : RemovalSideSteps::appName(url);
    };

    // 1. What the user chose to keep is never touched, by any of the steps below; neither is an
    // item whose name cannot be recorded or handed on safely.
    Paths heldURLs;
    for (const ScanItem& item : request.held)
        heldURLs.insert(item.url());
    for (const ScanItem& item : items)
        if (hasUnsafeName(item.url())) heldURLs.insert(item.url());

    // 2. Login items are matched against the apps' places before anything moves.
    std::optional<RemovalSideSteps::LoginItemsRead> listing;
    if (!request.removingLoginItemOf.empty() && context.extensionSystem)
        listing = context.extensionSystem->loginItems();
    else if (!request.removingLoginItemOf.empty())
        listing = RemovalSideSteps::LoginItemsRead{};

    // 3. The app Finder moves before anything else.
    std::optional<std::pair<ScanItem, TrashPlacement>> finderMoved;
    if (request.movingThroughFinder && !heldURLs.contains(*request.movingThroughFinder)) {
        if (const ScanItem* app = firstWithURL(items, *request.movingThroughFinder)) {
            const std::string name = displayName(app->url());
            const FinderTrash::Outcome outcome = AppMoves::trashThroughFinder(context, *app, name);
            switch (outcome.kind) {
            case FinderTrash::Outcome::Kind::moved:
                finderMoved.emplace(*app, outcome.placement);
                break;
            case FinderTrash::Outcome::Kind::failed:
                return appRefused(outcome.message);
            case FinderTrash::Outcome::Kind::cancelled:
                return appRefused(FinderTrash::cancelMessage(name, FinderTrash::restartAfterCancel()));
            }
        }
    }

    // 4. The app moved first, unless it carries a filtering system extension.
    std::optional<MovedFirst> movedFirst;
    if (!finderMoved && request.movingAppFirst && !heldURLs.contains(*request.movingAppFirst)) {
        if (const ScanItem* app = firstWithURL(items, *request.movingAppFirst);
            app && !RemovalSideSteps::carriesFilteringExtension(*app, policy)) {
            const AppMoves::AppMove move = AppMoves::moveAppFirst(context, *app, displayName(app->url()));
            switch (move.kind) {
            case AppMoves::AppMove::Kind::moved:
                movedFirst = MovedFirst{*app, move.placement, false};
                break;
            case AppMoves::AppMove::Kind::gone:
                movedFirst = MovedFirst{*app, std::nullopt, true};
                break;
            case AppMoves::AppMove::Kind::refusal:
                return appRefused(move.refusal, move.ownerNote);
            }
        }
    }

    // 5. The rest.
    std::vector<ScanItem> rest;
    for (const ScanItem& item : items) {
        if (finderMoved && item.url() == finderMoved->first.url()) continue;
        if (movedFirst && item.url() == movedFirst->item.url()) continue;
        if (heldURLs.contains(item.url())) continue;
        rest.push_back(item);
    }

    // 6. Apps with a filtering system extension stay out of the Trash.
    std::vector<ScanItem> extensionApps;
    for (const ScanItem& item : rest)
        if (RemovalSideSteps::carriesFilteringExtension(item, policy)) extensionApps.push_back(item);
    std::vector<ScanItem> remaining;
    for (const ScanItem& item : rest)
        if (!firstWithURL(extensionApps, item.url())) remaining.push_back(item);

    // 7. Items the AI tool still uses stay.
    const RemovalSideSteps::ItemsInUse split = RemovalSideSteps::claudeTempItemsInUse(context, remaining);

    // 8. The cleaner.
    CleanupResult result = context.cleaner.clean(split.rest, request.experimental);

    // 9. Apps the cleaner could not move get the helper and then Finder; from the last failure to
    // the first, so removing one entry leaves the earlier positions alone.
    for (std::size_t index = result.failed.size(); index-- > 0;) {
        const ScanItem item = result.failed[index].item;
        if (!policy.isRemovableApplication(item.url())) continue;
        const std::string fileName = RemovalSideSteps::appName(item.url());
        std::optional<std::optional<TrashPlacement>> placement;
        const AppMoves::HelperMove helper = AppMoves::moveAppThroughHelper(context, item);
        if (helper.moved) {
            placement = *helper.moved;
        } else {
            const FinderTrash::Outcome finder = AppMoves::trashThroughFinder(context, item, fileName);
            if (finder.kind == FinderTrash::Outcome::Kind::moved)
                placement = finder.placement;
            else if (helper.ownerLeftChanged)
                result.notStopped.push_back(AppMoves::ownerLeftChangedNote(fileName, helper.formerOwner));
        }
        if (!placement) continue;
        result.failed.erase(result.failed.begin() + static_cast<std::ptrdiff_t>(index));
        result.trashed.push_back(item);
        setPlacement(result, item.url(), *placement);
    }

    // 10. Extension apps.
    for (const ScanItem& app : extensionApps)
        result.refused.push_back(app);
    for (const ScanItem& app : extensionApps)
        result.notStopped.push_back(extensionAppText(RemovalSideSteps::appName(app.url())));

    // 11. The app moved first leads its list.
    if (movedFirst) {
        if (movedFirst->gone) {
            result.alreadyGone.insert(result.alreadyGone.begin(), movedFirst->item);
        } else {
            result.trashed.insert(result.trashed.begin(), movedFirst->item);
            setPlacement(result, movedFirst->item.url(), movedFirst->placement);
        }
    }

    // 12. The app Finder moved, and what became of its system extensions.
    if (finderMoved) {
        const auto& [app, placement] = *finderMoved;
        result.trashed.insert(result.trashed.begin(), app);
        result.trashLocations.insert_or_assign(app.url(), placement);
        const std::vector<std::string> identifiers = SystemExtensionState::identifiers(placement.url);
        std::optional<std::string> extensions;
        if (context.readSystemExtensions) extensions = context.readSystemExtensions();
        const SystemExtensionState state = SystemExtensionState::of(identifiers, extensions);
        std::string note = VendorUninstall::resultNote(displayName(app.url()), state);
        if (state == SystemExtensionState::ended)
            result.notes.push_back(std::move(note));
        else
            result.notStopped.push_back(std::move(note));
    }

    // 13. Held (and unsafely named) and in-use items.
    for (const ScanItem& item : items)
        if (heldURLs.contains(item.url())) result.refused.push_back(item);
    result.refused.insert(result.refused.end(), split.inUse.begin(), split.inUse.end());

    // 14. The user's items are in the history before any job stops or any login item goes.
    std::optional<std::string> entryID;
    record(context, result, request, entryID, result);
    result.historyEntry = entryID;

    // 15. What really left its place.
    Paths removed;
    for (const ScanItem& item : result.trashed)
        removed.insert(item.url());
    for (const ScanItem& item : result.alreadyGone)
        removed.insert(item.url());

    // 16. Launch jobs of removed items.
    for (const PromisedStop& stop : request.stopping) {
        if (!removed.contains(stop.item.url)) continue;
        const StopOutcome outcome = RemovalSideSteps::stop(context, stop);
        if (outcome.kind == StopOutcome::Kind::refused) result.notStopped.push_back(outcome.message);
    }

    // 17. Login items.
    if (listing) {
        std::vector<fs::path> apps;
        for (const fs::path& app : request.removingLoginItemOf)
            if (removed.contains(app)) apps.push_back(app);
        Paths goneAtMove;
        for (const ScanItem& item : result.alreadyGone)
            goneAtMove.insert(item.url());
        RemovalSideSteps::removeLoginItems(context, apps, *listing, goneAtMove, result);
    }

    // 18. Dock tiles.
    {
        std::vector<fs::path> apps;
        for (const fs::path& app : request.removingDockTileOf)
            if (removed.contains(app)) apps.push_back(app);
        RemovalSideSteps::removeDockTiles(context, apps, result);
    }

    // 19. Registrations of apps now in the Trash.
    if (context.extensionSystem) {
        for (const fs::path& app : request.unregisteringAppsOf)
            if (const auto found = result.trashLocations.find(app); found != result.trashLocations.end())
                context.extensionSystem->unregisterApp(found->second.url);
    }

    // 20. Homebrew forgets the cask only when its app went to the Trash here.
    if (request.forgettingCask && RemovalSideSteps::caskAppInTrash(request.forgettingCask->app, result) &&
        !request.forgettingCask->action.arguments.empty())
        forgetCask(*request.forgettingCask, result);

    // 21. Without system items the removal is done.
    if (request.systemItems.empty()) return result;

    // 22. System items, last.
    CleanupResult systemResult;
    if (context.systemRemovalForTests) {
        systemResult = context.systemRemovalForTests(request.systemItems);
    } else {
        const SystemSafetyPolicy systemPolicy =
            request.systemPolicy
                ? *request.systemPolicy
                : SystemSafetyPolicy::named(SystemSafetyPolicy::Kind::junk, context.systemRoot);
        std::vector<PromisedStop> stops;
        for (const PromisedStop& stop : request.stopping)
            if (firstWithURL(request.systemItems, stop.item.url)) stops.push_back(stop);
        systemResult = SystemRemoval::removeSystemItems(context, request.systemItems, systemPolicy, stops,
                                                        request.confirmedSystemCommand);
    }

    // 23. and 24. One result, one history entry.
    result.merge(systemResult);
    std::optional<std::string> systemEntry = entryID;
    record(context, systemResult, request, systemEntry, result);
    if (systemEntry) result.historyEntry = systemEntry;
    return result;
}

} // namespace kestrane
