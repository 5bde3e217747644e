#pragma once

#include "engine/extensions/ExtensionsScan.h"
#include "engine/foundation/CleanupResult.h"
#include "engine/foundation/JobExpectation.h"
#include "engine/foundation/PluginItem.h"
#include "engine/foundation/SystemChange.h"
#include "engine/startup/AppExtension.h"
#include "engine/startup/ExtensionOutcome.h"
#include "engine/startup/LaunchItem.h"
#include "engine/startup/LoginItem.h"
#include "engine/startup/PromisedStop.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

class ScanContext;

// What the extensions page does to one entry: login items, launch agents and daemons, plug-ins
// and app extensions. No action trusts the list the page showed: each reads the state again and
// does nothing when it changed (files compared by device and inode), acts only through the
// context's extension system or its removal routine, and reports success only when the new state
// is visible. Switching is not recorded in the clean-up history; removals are. Every function
// blocks while tools run; callers run them off the main thread, one at a time.
namespace ScanContextExtensions {

// The startup-items scan over the context's home, system root and extension system.
ExtensionsScan scanExtensions(const ScanContext& context);
// The file of the list the switched-off login items are kept in; empty without an extension system.
std::filesystem::path disabledListFile(const ScanContext& context);
// The command the context's extension system runs for a change, as a confirmation shows it.
std::string commandFor(const ScanContext& context, const SystemChange& change);

// --- Login items

// Switches a login item off (it is remembered in the switched-off list first) or on again.
ExtensionOutcome setLoginItem(const ScanContext& context, const LoginItem& item, bool enabled);
// Takes a session login item whose program is gone out of the list, by its list id.
ExtensionOutcome removeMissingLoginItem(const ScanContext& context, const LoginItem& item);
// Drops a switched-off item from the list; throws the list's Problem or a write error.
void forgetLoginItem(const ScanContext& context, const LoginItem& item);
// Moves an unreadable switched-off list aside; `changed` when it is readable after all.
ExtensionOutcome
setAsideDisabledLoginItems(const ScanContext& context,
                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// --- Launch agents and daemons

// Switches the job of a listed launch item on or off through launchctl (daemons through the
// privileged helper), guarded by `confirmed`, the expectation the confirmation was built on.
ExtensionOutcome setBackgroundItem(const ScanContext& context, const LaunchItem& item, bool enabled,
                                   const std::optional<JobExpectation>& confirmed);
// The sentence for a label launchd runs from elsewhere (`path`) or from no file (none).
std::string foreignSource(const ScanContext& context, const std::optional<std::string>& path);

// The plan of removing one background item, made for the confirmation and handed back unchanged.
struct BackgroundRemoval {
    ExtensionsScan::BackgroundEntry entry;
    // What the confirmation shows: the stop commands of a user agent (one a line), or the one
    // privileged removal command of an item in a system folder.
    std::optional<std::string> command;
    std::vector<PromisedStop> stops;
    // Set when the list promised a stop that can no longer be made.
    std::optional<std::string> droppedStop;

    bool stopsJob() const { return !stops.empty(); }
};
BackgroundRemoval backgroundRemoval(const ScanContext& context, const ExtensionsScan::BackgroundEntry& entry);
// Removes the property list through the removal routine (area extensions, the label as subject);
// nothing when the file changed since it was listed.
std::optional<CleanupResult> removeBackgroundItem(const ScanContext& context,
                                                  const BackgroundRemoval& removal);

// --- Plug-ins

// Moves the bundle between its kind's folder and the " Disabled" one, never replacing anything:
// in the user's Library directly, in the system's through the privileged helper.
ExtensionOutcome setPlugin(const ScanContext& context, const PluginItem& plugin, bool enabled);
// The privileged move of a system plug-in; none for one of the user's Library.
std::optional<SystemChange> pluginMove(const PluginItem& plugin);
// The privileged removal command the confirmation shows for a system plug-in; none for any other
// or when the extensions policy refuses it.
std::optional<std::string> removalCommand(const ScanContext& context, const PluginItem& plugin);
// Removes the bundle through the removal routine (area extensions, the name as subject); nothing
// when it changed since it was listed.
std::optional<CleanupResult> removePlugin(const ScanContext& context, const PluginItem& plugin,
                                          const std::optional<std::string>& confirmedCommand);

// --- App extensions

// Elects or ignores the extension in the registry, confirmed by reading the registry again.
ExtensionOutcome setAppExtension(const ScanContext& context, const AppExtension& extension, bool enabled);

} // namespace ScanContextExtensions

} // namespace kestrane
