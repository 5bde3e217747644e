#pragma once

#include "engine/foundation/CleanupResult.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/foundation/ScanItem.h"
#include "engine/startup/LoginItem.h"
#include "engine/startup/PromisedStop.h"
#include "engine/startup/StopOutcome.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

class ScanContext;

// The side steps of the removal routine around moving files: holding back items still in use,
// stopping promised launch jobs, and taking out the login items and Dock tiles of removed apps.
// None of them throws; whatever a step could not do becomes a German message in the result's
// `notStopped`. Login items and Dock tiles that were not there to begin with are neither
// reported as removed nor as left in place.
class RemovalSideSteps {
public:
    // The session's login items read before anything moved; nothing when they could not be read.
    using LoginItemsRead = std::optional<std::vector<LoginItem>>;

    struct ItemsInUse {
        std::vector<ScanItem> inUse; // inside the AI tool's temporary folder and still in use
        std::vector<ScanItem> rest;  // everything else, in input order
    };

    RemovalSideSteps() = delete;

    // Splits off the items strictly inside the AI tool's temporary folder that its finder would
    // not offer now. Without such candidates no process list is read.
    static ItemsInUse claudeTempItemsInUse(const ScanContext& context, const std::vector<ScanItem>& items);

    // The filtering-extension test: an app bundle under `policy` that carries an activated
    // endpoint-security or network system extension, and so must stay out of the Trash.
    static bool carriesFilteringExtension(const ScanItem& item, const SafetyPolicy& policy);

    // The removal's own text for an item the cleaner refused because it is no longer the entry its
    // listing met: its way now leads through a link or ends nowhere, or the entry or its folder is
    // another one. Nothing for an item without an identity or refused for anything else.
    static std::optional<std::string> changedText(const SafetyPolicy& policy, const ScanItem& item);

    // Stops one promised launch job after its check.
    static StopOutcome stop(const ScanContext& context, const PromisedStop& stop);

    // The session's login items that start one of `apps` (compared canonically), per app.
    static std::vector<std::vector<LoginItem>> loginItemsOf(const std::vector<std::filesystem::path>& apps,
                                                            const std::vector<LoginItem>& listed);
    // The files that hold the login items of `apps` (autostart entries), as items for the Trash;
    // an uninstalled app's entry goes there with the app instead of being switched off.
    static std::vector<ScanItem> loginItemFiles(const ScanContext& context,
                                                const std::vector<std::filesystem::path>& apps,
                                                const LoginItemsRead& listed);

    // `apps`: the removed apps whose login items were chosen; `listed`: the listing taken before
    // the move; `goneAtMove`: apps already missing when they were to be moved.
    static void removeLoginItems(const ScanContext& context, const std::vector<std::filesystem::path>& apps,
                                 const LoginItemsRead& listed,
                                 const std::set<std::filesystem::path>& goneAtMove, CleanupResult& into);

    // Takes the apps' tiles (under their old place and their Trash place) out of the Dock.
    static void removeDockTiles(const ScanContext& context, const std::vector<std::filesystem::path>& apps,
                                CleanupResult& into);

    // The app bundle went to the Trash in this removal.
    static bool caskAppInTrash(const std::filesystem::path& app, const CleanupResult& result);

    // The note shown when recording set an unreadable history file aside.
    static std::string setAsideNote(const std::filesystem::path& file);

    // The last path component without its extension, as messages name an app.
    static std::string appName(const std::filesystem::path& app);
};

} // namespace kestrane
