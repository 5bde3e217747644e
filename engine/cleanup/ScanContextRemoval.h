#pragma once

#include "engine/foundation/AppArea.h"
#include "engine/foundation/CleanupResult.h"
#include "engine/foundation/CommandAction.h"
#include "engine/foundation/ScanItem.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/startup/PromisedStop.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

class ScanContext;

// The one removal routine every clean-up of the suite ends in. It moves no file itself: it
// decides the order, splits the items and calls the cleaner, the app moves, the side steps, the
// system-folder removal and the clean-up history, and answers one CleanupResult. Never throws and
// never asks the user anything; everything it could not do is an entry of the result. Blocks;
// callers run it off the main thread.
namespace ScanContextRemoval {

// The Homebrew cask to forget with an uninstalled app.
struct ForgettingCask {
    std::filesystem::path app;
    CommandAction action;                    // its last argument is the cask's token
    std::vector<std::filesystem::path> apps; // every app the cask installed
};

// One removal as the confirmation left it. Steps that do not apply keep their empty values.
struct Request {
    // Items in the user's area: to the Trash.
    std::vector<ScanItem> items;
    // Items to keep: only their URLs count. Never touched, not even by the app moves.
    std::vector<ScanItem> held;
    // Home entries the cleaner may take beyond what the safety policy allows by itself.
    std::vector<std::filesystem::path> experimental;
    // Items in system folders: through the privileged helper.
    std::vector<ScanItem> systemItems;
    AppArea area = AppArea::systemJunk;
    // The history entry's subject; also the display name of the app moved first or by Finder.
    std::optional<std::string> subject;
    std::vector<PromisedStop> stopping;
    // For systemItems; absent means the junk policy of the context's system root.
    std::optional<SystemSafetyPolicy> systemPolicy;
    // The command the confirmation showed for systemItems.
    std::optional<std::string> confirmedSystemCommand;
    std::vector<std::filesystem::path> removingLoginItemOf;
    std::vector<std::filesystem::path> removingDockTileOf;
    std::vector<std::filesystem::path> unregisteringAppsOf;
    std::optional<ForgettingCask> forgettingCask;
    // An app among `items` that Finder moves before anything else.
    std::optional<std::filesystem::path> movingThroughFinder;
    // An app among `items` that is moved to the Trash before anything else.
    std::optional<std::filesystem::path> movingAppFirst;
};

CleanupResult remove(const ScanContext& context, const Request& request);

// "<name> bringt eine Systemerweiterung mit und wurde darum nicht in den Papierkorb gelegt. …"
std::string extensionAppText(const std::string& fileName);

} // namespace ScanContextRemoval

} // namespace kestrane
