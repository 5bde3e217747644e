#include "engine/cleanup/ScanContextRemoval.h"

#include "engine/cleanup/AppMoves.h"
#include "engine/cleanup/Cleaner.h"
#include "engine/cleanup/CommandActions.h"
#include "engine/cleanup/FinderTrash.h"
#include "engine/cleanup/RemovalSideSteps.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/cleanup/SystemRemoval.h"
#include "engine/extensions/ExtensionSystem.h"
#include "engine/foundation/CommandResult.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/WalkedIdentity.h"
#include "engine/history/CleanupHistory.h"
#include "engine/uninstaller/SystemExtensionState.h"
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
        if (recorded.entry) entryID = recorded.entry.id();
    } catch (const std::exception& error) {
        result.historyError = error.what();
    }
}

void forgetCask(const ScanContextRemoval::ForgettingCask& cask, CleanupResult& result) {
    const std::string token = cask.action.arguments.back();
    std::vector<std::string> others;
    for (const fs::path& app : cask.apps) {
        std::error_code error;
        if (fs::exists(fs::symlink_status(app, error)) && !error)
            others.push_back(UnicodeText::isolated(app.filename().string()));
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
    const CommandResult ran = CommandActions::run(cask.action);
    if (ran.exitCode == 0)
        result.forgottenCasks.push_back(token);
    else
        result.notStopped.push_back("Homebrew führt " +
                                    UnicodeText::isolated(RemovalSideSteps::appName(cask.app)) +
                                    " weiter als installiert" + byHand);
}

// One run of the removal routine: the request, the items it must not touch, and the apps moved
// before the cleaner runs. Each step is a member named for what it does; run() gives their order.
class Removal {
public:
    Removal(const ScanContext& context, const ScanContextRemoval::Request& request)
        : context_(context), request_(request), policy_(context.cleaner->policy()) {}

    CleanupResult run() {
        holdKeptAndUnsafeItems();
        readLoginItemsBeforeAnythingMoves();
        if (auto refusal = refuseAppWithUnsafeName()) return std::move(*refusal);
        if (auto refusal = moveAppThroughFinder()) return std::move(*refusal);
        if (auto refusal = moveAppFirst()) return std::move(*refusal);
        const auto [extensionApps, remaining] = splitOffExtensionApps(itemsLeftToClean());
        const RemovalSideSteps::ItemsInUse split =
            RemovalSideSteps::claudeTempItemsInUse(context_, remaining);

        CleanupResult result = context_.cleaner->clean(split.rest, request_.experimental);
        moveFailedAppsThroughHelperOrFinder(result);
        tellWhatChangedSinceItsListing(result);
        refuseExtensionApps(extensionApps, result);
        putAppMovedFirstAtTheTop(result);
        putFinderMovedAppAtTheTop(result);
        refuseHeldAndInUseItems(split.inUse, result);
        trashLoginItemFilesOf(itemsThatLeftTheirPlace(result), result);

        // The user's items are in the history before any job stops or any login item goes.
        std::optional<std::string> entryID;
        record(context_, result, request_, entryID, result);
        result.historyEntry = entryID;

        const Paths removed = itemsThatLeftTheirPlace(result);
        stopLaunchJobsOf(removed, result);
        removeLoginItemsOf(removed, result);
        removeDockTilesOf(removed, result);
        unregisterAppsNowInTheTrash(result);
        forgetCaskOfTrashedApp(result);

        if (request_.systemItems.empty()) return result;
        // System items last, in the same result and the same history entry.
        const CleanupResult systemResult = removeSystemItems();
        result.merge(systemResult);
        std::optional<std::string> systemEntry = entryID;
        record(context_, systemResult, request_, systemEntry, result);
        if (systemEntry) result.historyEntry = systemEntry;
        return result;
    }

private:
    std::string displayName(const fs::path& url) const {
        return request_.subject ? *request_.subject : RemovalSideSteps::appName(url);
    }

    // What the user chose to keep is never touched, by any of the steps; neither is an item
    // whose name cannot be recorded or handed on safely.
    void holdKeptAndUnsafeItems() {
        for (const ScanItem& item : request_.held)
            held_.insert(item.url());
        for (const ScanItem& item : request_.items)
            if (hasUnsafeName(item.url())) held_.insert(item.url());
    }

    // Login items are matched against the apps' places before anything moves.
    void readLoginItemsBeforeAnythingMoves() {
        if (request_.removingLoginItemOf.empty()) return;
        loginItems_ = context_.extensionSystem ? context_.extensionSystem->loginItems()
                                               : RemovalSideSteps::LoginItemsRead{};
    }

    // An app that cannot be recorded stays, and its uninstall takes nothing else either: its
    // leftovers gone would leave it installed without its settings.
    std::optional<CleanupResult> refuseAppWithUnsafeName() const {
        for (const auto& app : {request_.movingThroughFinder, request_.movingAppFirst})
            if (app && hasUnsafeName(*app) && firstWithURL(request_.items, *app))
                return appRefused("Der Pfad von " + UnicodeText::isolated(displayName(*app)) +
                                  " enthält einen Zeilenumbruch oder kein gültiges UTF-8; die App bleibt "
                                  "installiert.");
        return std::nullopt;
    }

    // The app Finder moves before anything else; a refusal when Finder did not move it.
    std::optional<CleanupResult> moveAppThroughFinder() {
        if (!request_.movingThroughFinder || held_.contains(*request_.movingThroughFinder))
            return std::nullopt;
        const ScanItem* app = firstWithURL(request_.items, *request_.movingThroughFinder);
        if (!app) return std::nullopt;
        const std::string name = displayName(app->url());
        const FinderTrash::Outcome outcome = AppMoves::trashThroughFinder(context_, *app, name);
        switch (outcome.kind) {
        case FinderTrash::Outcome::Kind::moved:
            finderMoved_.emplace(*app, outcome.placement);
            return std::nullopt;
        case FinderTrash::Outcome::Kind::failed:
            return appRefused(outcome.message);
        case FinderTrash::Outcome::Kind::cancelled:
            return appRefused(FinderTrash::cancelMessage(name, FinderTrash::restartAfterCancel()));
        }
        return std::nullopt;
    }

    // The app moved to the Trash before everything else, unless it carries a filtering system
    // extension; a refusal when it stays.
    std::optional<CleanupResult> moveAppFirst() {
        if (finderMoved_ || !request_.movingAppFirst || held_.contains(*request_.movingAppFirst))
            return std::nullopt;
        const ScanItem* app = firstWithURL(request_.items, *request_.movingAppFirst);
        if (!app || RemovalSideSteps::carriesFilteringExtension(*app, policy_)) return std::nullopt;
        const AppMoves::AppMove move = AppMoves::moveAppFirst(context_, *app, displayName(app->url()));
        switch (move.kind) {
        case AppMoves::AppMove::Kind::moved:
            movedFirst_ = MovedFirst{*app, move.placement, false};
            break;
        case AppMoves::AppMove::Kind::gone:
            movedFirst_ = MovedFirst{*app, std::nullopt, true};
            break;
        case AppMoves::AppMove::Kind::refusal:
            return appRefused(move.refusal, move.ownerNote);
        }
        return std::nullopt;
    }

    // The items neither moved already nor held.
    std::vector<ScanItem> itemsLeftToClean() const {
        std::vector<ScanItem> rest;
        for (const ScanItem& item : request_.items) {
            if (finderMoved_ && item.url() == finderMoved_->first.url()) continue;
            if (movedFirst_ && item.url() == movedFirst_->item.url()) continue;
            if (held_.contains(item.url())) continue;
            rest.push_back(item);
        }
        return rest;
    }

    // Apps with a filtering system extension stay out of the Trash: those apps, and the rest.
    std::pair<std::vector<ScanItem>, std::vector<ScanItem>>
    splitOffExtensionApps(const std::vector<ScanItem>& rest) const {
        std::vector<ScanItem> extensionApps;
        for (const ScanItem& item : rest)
            if (RemovalSideSteps::carriesFilteringExtension(item, policy_)) extensionApps.push_back(item);
        std::vector<ScanItem> remaining;
        for (const ScanItem& item : rest)
            if (!firstWithURL(extensionApps, item.url())) remaining.push_back(item);
        return {std::move(extensionApps), std::move(remaining)};
    }

    // Apps the cleaner could not move get the helper and then Finder; from the last failure to
    // the first, so removing one entry leaves the earlier positions alone.
    void moveFailedAppsThroughHelperOrFinder(CleanupResult& result) const {
        for (std::size_t index = result.failed.size(); index-- > 0;) {
            const ScanItem item = result.failed[index].item;
            if (!policy_.isRemovableApplication(item.url())) continue;
            const std::string fileName = RemovalSideSteps::appName(item.url());
            std::optional<std::optional<TrashPlacement>> placement;
            const AppMoves::HelperMove helper = AppMoves::moveAppThroughHelper(context_, item);
            if (helper.moved) {
                placement = *helper.moved;
            } else {
                const FinderTrash::Outcome finder = AppMoves::trashThroughFinder(context_, item, fileName);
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
    }

    // An item the cleaner refused because another entry now stands where its listing met it is
    // no item the safety rules protect: it stays with the removal's own text for a changed item.
    void tellWhatChangedSinceItsListing(CleanupResult& result) const {
        std::vector<ScanItem> refused;
        for (const ScanItem& item : result.refused) {
            if (auto text = RemovalSideSteps::changedText(policy_, item))
                result.failed.push_back(FailedItem{item, std::move(*text)});
            else
                refused.push_back(item);
        }
        result.refused = std::move(refused);
    }

    static void refuseExtensionApps(const std::vector<ScanItem>& extensionApps, CleanupResult& result) {
        for (const ScanItem& app : extensionApps)
            result.refused.push_back(app);
        for (const ScanItem& app : extensionApps)
            result.notStopped.push_back(
                ScanContextRemoval::extensionAppText(RemovalSideSteps::appName(app.url())));
    }

    void putAppMovedFirstAtTheTop(CleanupResult& result) const {
        if (!movedFirst_) return;
        if (movedFirst_->gone) {
            result.alreadyGone.insert(result.alreadyGone.begin(), movedFirst_->item);
        } else {
            result.trashed.insert(result.trashed.begin(), movedFirst_->item);
            setPlacement(result, movedFirst_->item.url(), movedFirst_->placement);
        }
    }

    // The app Finder moved leads the list, with a note on what became of its system extensions.
    void putFinderMovedAppAtTheTop(CleanupResult& result) const {
        if (!finderMoved_) return;
        const auto& [app, placement] = *finderMoved_;
        result.trashed.insert(result.trashed.begin(), app);
        result.trashLocations.insert_or_assign(app.url(), placement);
        const std::vector<std::string> identifiers = SystemExtensionState::identifiers(placement.url);
        std::optional<std::string> extensions;
        if (context_.readSystemExtensions) extensions = context_.readSystemExtensions();
        const SystemExtensionState state = SystemExtensionState::of(identifiers, extensions);
        std::string note = VendorUninstall::resultNote(displayName(app.url()), state);
        if (state == SystemExtensionState::ended)
            result.notes.push_back(std::move(note));
        else
            result.notStopped.push_back(std::move(note));
    }

    // Held (and unsafely named) items, then those the AI tool still uses.
    void refuseHeldAndInUseItems(const std::vector<ScanItem>& inUse, CleanupResult& result) const {
        for (const ScanItem& item : request_.items)
            if (held_.contains(item.url())) result.refused.push_back(item);
        result.refused.insert(result.refused.end(), inUse.begin(), inUse.end());
    }

    static Paths itemsThatLeftTheirPlace(const CleanupResult& result) {
        Paths removed;
        for (const ScanItem& item : result.trashed)
            removed.insert(item.url());
        for (const ScanItem& item : result.alreadyGone)
            removed.insert(item.url());
        return removed;
    }

    void stopLaunchJobsOf(const Paths& removed, CleanupResult& result) const {
        for (const PromisedStop& stop : request_.stopping) {
            if (!removed.contains(stop.item.url)) continue;
            const StopOutcome outcome = RemovalSideSteps::stop(context_, stop);
            if (outcome.kind == StopOutcome::Kind::refused) result.notStopped.push_back(outcome.message);
        }
    }

    // The entry files of the removed apps' login items go to the Trash with them, into the same
    // history entry, so restoring the app brings its entry back byte for byte.
    void trashLoginItemFilesOf(const Paths& removed, CleanupResult& result) const {
        if (!loginItems_) return;
        std::vector<fs::path> apps;
        for (const fs::path& app : request_.removingLoginItemOf)
            if (removed.contains(app)) apps.push_back(app);
        const std::vector<ScanItem> files = RemovalSideSteps::loginItemFiles(context_, apps, *loginItems_);
        if (!files.empty()) result.merge(context_.cleaner->clean(files, {}));
    }

    void removeLoginItemsOf(const Paths& removed, CleanupResult& result) const {
        if (!loginItems_) return;
        std::vector<fs::path> apps;
        for (const fs::path& app : request_.removingLoginItemOf)
            if (removed.contains(app)) apps.push_back(app);
        Paths goneAtMove;
        for (const ScanItem& item : result.alreadyGone)
            goneAtMove.insert(item.url());
        RemovalSideSteps::removeLoginItems(context_, apps, *loginItems_, goneAtMove, result);
    }

    void removeDockTilesOf(const Paths& removed, CleanupResult& result) const {
        std::vector<fs::path> apps;
        for (const fs::path& app : request_.removingDockTileOf)
            if (removed.contains(app)) apps.push_back(app);
        RemovalSideSteps::removeDockTiles(context_, apps, result);
    }

    void unregisterAppsNowInTheTrash(const CleanupResult& result) const {
        if (!context_.extensionSystem) return;
        for (const fs::path& app : request_.unregisteringAppsOf)
            if (const auto found = result.trashLocations.find(app); found != result.trashLocations.end())
                context_.extensionSystem->unregisterApp(found->second.url);
    }

    // Homebrew forgets the cask only when its app went to the Trash here.
    void forgetCaskOfTrashedApp(CleanupResult& result) const {
        if (request_.forgettingCask &&
            RemovalSideSteps::caskAppInTrash(request_.forgettingCask->app, result) &&
            !request_.forgettingCask->action.arguments.empty())
            forgetCask(*request_.forgettingCask, result);
    }

    CleanupResult removeSystemItems() const {
        const SystemSafetyPolicy systemPolicy =
            request_.systemPolicy
                ? *request_.systemPolicy
                : SystemSafetyPolicy::named(SystemSafetyPolicy::Kind::junk, context_.systemRoot);
        std::vector<PromisedStop> stops;
        for (const PromisedStop& stop : request_.stopping)
            if (firstWithURL(request_.systemItems, stop.item.url)) stops.push_back(stop);
        return context_.systemRemoval(context_, request_.systemItems, systemPolicy, stops,
                                      request_.confirmedSystemCommand);
    }

    const ScanContext& context_;
    const ScanContextRemoval::Request& request_;
    const SafetyPolicy& policy_;
    Paths held_;
    std::optional<RemovalSideSteps::LoginItemsRead> loginItems_;
    std::optional<std::pair<ScanItem, TrashPlacement>> finderMoved_;
    std::optional<MovedFirst> movedFirst_;
};

} // namespace

std::string ScanContextRemoval::extensionAppText(const std::string& fileName) {
    return UnicodeText::isolated(fileName) +
           " bringt eine Systemerweiterung mit und wurde darum nicht in den Papierkorb gelegt. "
           "Entferne die App im Bereich Deinstallation.";
}

CleanupResult ScanContextRemoval::remove(const ScanContext& context, const Request& request) {
    // Items that no walk met (chosen by hand, dropped, brought back from the history) are taken as
    // they are now, when the user confirmed them, reached the way the cleaner reaches them (from the
    // policy's folder one name at a time, no link followed): every later step must still meet that
    // entry in that folder. An item that way does not reach stays without one; the cleaner's own
    // walk then refuses it or finds it gone.
    Request confirmed = request;
    const SafetyPolicy& policy = context.cleaner->policy();
    for (ScanItem& item : confirmed.items)
        if (!item.identity())
            if (const auto way = policy.heldWayOf(item.url()))
                item = item.withIdentity(WalkedIdentity::along(way->root, way->names));
    return Removal(context, confirmed).run();
}

} // namespace kestrane
