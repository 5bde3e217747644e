/*
 * Switches login items, launchd jobs, plug-ins and app extensions on or off, or takes them away.
 * The switching functions compare the entry with a fresh reading, send one change, and judge
 * success from a second reading, not from an exit code. Removals are planned first, so the command
 * a person confirmed travels with the request into ScanContextRemoval. Switched-off login items
 * live in a store that setLoginItem and forgetLoginItem load and save in separate steps, so
 * overlapping calls could lose an entry.
 */
#include "engine/cleanup/ScanContextExtensions.h"

#include "engine/cleanup/LaunchJobStops.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/cleanup/SystemRemoval.h"
#include "engine/extensions/ExtensionSystem.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FileID.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/ReadableError.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/startup/LaunchItemScanner.h"
#include "engine/startup/ProtectedLabels.h"
#include "platform/ExclusiveRename.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <system_error>

namespace kestrane::ScanContextExtensions {

namespace fs = std::filesystem;

namespace {

// These three texts say that nothing ran, so they fit only before the first change is sent. A
// failure found afterwards needs its own wording.
const std::string loginItemsUnreadable =
    "Die Anmeldeobjekte ließen sich nicht lesen; es wurde nichts ausgeführt.";
const std::string launchdUnreadable = "launchd ließ sich nicht lesen; es wurde nichts ausgeführt.";
const std::string nothingDone = "Es wurde nichts ausgeführt.";

// Items without a path add nothing, and two items with the same path leave one entry.
std::set<std::string> pathsOf(const std::vector<LoginItem>& items) {
    std::set<std::string> paths;
    for (const LoginItem& item : items)
        if (item.path) paths.insert(*item.path);
    return paths;
}

// An item without a path never matches, because an empty optional is unequal to any string.
bool listsPath(const std::vector<LoginItem>& items, const std::string& path) {
    return std::any_of(items.begin(), items.end(), [&](const LoginItem& item) { return item.path == path; });
}

// An entry is stale when its program is among the session's login items again.
bool isStale(const LoginItem& item, const std::set<std::string>& currentPaths) {
    return currentPaths.contains(item.path.value_or(""));
}

// Turns a throwing step into an optional error text, where none means success. Callers that ignore
// the result make the step best effort, as setLoginItem does when it tidies the store after the
// real change. Only std::exception is caught.
std::optional<std::string> failureText(const std::function<void()>& step) {
    try {
        step();
        return std::nullopt;
    } catch (const std::exception& error) {
        return readableErrorText(error);
    }
}

// The item as it is now equals the listed one, identity included.
bool isUnchanged(const LaunchItem& listed) {
    // An item listed without a file ID counts as changed, since nothing could then tell a replaced
    // file from the listed one.
    return listed.fileID && LaunchItemScanner::item(listed.url, listed.scope) == listed;
}

// Both sides go through CanonicalPath, so the answer does not hang on how launchd spells the path.
bool isThisFile(const std::string& reported, const LaunchItem& item) {
    return CanonicalPath::of(fs::path(reported)) == CanonicalPath::of(item.url);
}

// The label's override in launchd's answer: true switched off, false on, none without an entry.
std::optional<bool> overrideOf(const std::map<std::string, bool>& overrides, const std::string& label) {
    const auto found = overrides.find(label);
    if (found == overrides.end()) return std::nullopt;
    return found->second;
}

// The plug-in is still the very file the page listed.
bool isSamePlugin(const PluginItem& plugin) {
    // A missing file gives false, and so does a plug-in listed without an ID; such a plug-in can
    // be neither switched nor removed here.
    const auto now = FileID::of(plugin.url);
    return plugin.fileID && now && *now == *plugin.fileID;
}

// A size that cannot be measured becomes 0 and does not hold up the removal.
ScanItem singleItem(const ScanContext& context, const fs::path& url) {
    return ScanItem(url, FileSizer::allocatedSize(url, context.home, 0).value_or(0));
}

} // namespace

std::filesystem::path disabledListFile(const ScanContext& context) {
    return context.extensionSystem ? context.extensionSystem->disabledLoginItems().file()
                                   : std::filesystem::path();
}

std::string commandFor(const ScanContext& context, const SystemChange& change) {
    return context.extensionSystem->command(change);
}

ExtensionsScan scanExtensions(const ScanContext& context) {
    // An empty scan alone would look like a Mac with no such entries. The two flags mark these
    // lists as unknown instead.
    if (!context.extensionSystem) {
        ExtensionsScan scan;
        scan.loginItemsUnreadable = true;
        scan.appExtensionsUnreadable = true;
        return scan;
    }
    return ExtensionScanner::scan(context.home, context.systemRoot, *context.extensionSystem);
}

// Keeps the item in at least one of two lists at all times: the session's login items or the
// switched-off store. Switching off therefore saves to the store before removing from the session,
// and switching on adds to the session before dropping the entry from the store.
ExtensionOutcome setLoginItem(const ScanContext& context, const LoginItem& item, bool enabled) {
    if (!item.path) return ExtensionOutcome::failed("Das Anmeldeobjekt verweist auf kein Programm mehr.");
    if (!context.extensionSystem) return ExtensionOutcome::failed(loginItemsUnreadable);
    ExtensionSystem& system = *context.extensionSystem;
    const std::string& path = *item.path;
    const DisabledLoginItemsStore store = system.disabledLoginItems();

    std::vector<LoginItem> loaded;
    // Loaded before anything changes: with an unreadable store the item could not be remembered,
    // and a save would write over what is there.
    if (const auto failure = failureText([&] { loaded = store.load(); }))
        return ExtensionOutcome::failed("Nicht ausgeführt: " + *failure);
    const auto current = system.loginItems();
    if (!current) return ExtensionOutcome::failed(loginItemsUnreadable);
    // Read before the change and used by both branches to recognise stale store entries.
    const std::set<std::string> currentPaths = pathsOf(*current);

    if (!enabled) {
        if (std::find(current->begin(), current->end(), item) == current->end())
            return ExtensionOutcome::changed();
        std::vector<LoginItem> remembered;
        // Rebuilds the store without stale entries and without an older entry for the same
        // program. With A and B stored and B and C in the session, switching off C keeps A, drops
        // B because it is a login item again, and appends C, giving A and C.
        for (const LoginItem& entry : loaded)
            if (entry.path != path && !isStale(entry, currentPaths)) remembered.push_back(entry);
        remembered.push_back(item);
        // If this write fails, nothing has been removed yet and the login item stays as it was.
        if (const auto failure = failureText([&] { store.save(remembered); }))
            return ExtensionOutcome::failed(
                "Nicht ausgeführt: Kestrane konnte sich das Anmeldeobjekt nicht merken (" + *failure + ").");
        system.removeLoginItem(path);
        // The removal call's own outcome is not looked at; this second reading decides.
        const auto after = system.loginItems();
        // With the outcome unknown, the stored entry stays. Should the item still be in the
        // session, the entry counts as stale and a later save drops it.
        if (!after)
            return ExtensionOutcome::failed(
                "Ob " + UnicodeText::isolated(item.name) +
                " noch bei der Anmeldung öffnet, ließ sich nicht lesen. Kestrane behält "
                "den Eintrag zum Wiedereinschalten.");
        if (listsPath(*after, path)) {
            // Puts the earlier list back, since the item was never switched off. A failure here is
            // ignored: the leftover entry is stale while its program is in the session.
            failureText([&] { store.save(loaded); });
            return ExtensionOutcome::failed("macOS hat " + UnicodeText::isolated(item.name) +
                                            " nicht aus den Anmeldeobjekten entfernt.");
        }
        return ExtensionOutcome::done(UnicodeText::isolated(item.name) +
                                      " öffnet sich nicht mehr bei der Anmeldung.");
    }

    // The item must be in the store exactly as given, and its program must not be in the session
    // already, or it would be added a second time.
    if (std::find(loaded.begin(), loaded.end(), item) == loaded.end() || currentPaths.contains(path))
        return ExtensionOutcome::changed();
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be checked is treated as
    // missing.
    if (!fs::exists(path, error)) return ExtensionOutcome::failed("Das Programm fehlt: " + path);
    system.addLoginItem(path, item.hidden);
    const auto after = system.loginItems();
    // An unreadable list counts as failure here. The store has not been touched, so the item can
    // still be switched on later.
    if (!after || !listsPath(*after, path))
        return ExtensionOutcome::failed("macOS hat " + UnicodeText::isolated(item.name) +
                                        " nicht wieder als Anmeldeobjekt aufgenommen.");
    std::vector<LoginItem> remembered;
    for (const LoginItem& entry : loaded)
        if (!(entry == item) && !isStale(entry, currentPaths)) remembered.push_back(entry);
    // A failed save does not spoil the result, because the item is already on. The entry left
    // behind is refused by the check above and filtered out at the next save.
    failureText([&] { store.save(remembered); });
    return ExtensionOutcome::done(UnicodeText::isolated(item.name) +
                                  " öffnet sich wieder bei der Anmeldung.");
}

ExtensionOutcome removeMissingLoginItem(const ScanContext& context, const LoginItem& item) {
    // Without a program there is no path to remove by, so the list ID is the only handle.
    if (!item.id)
        return ExtensionOutcome::failed(
            "Das Anmeldeobjekt hat keine Kennung in der Liste; es wurde nichts ausgeführt.");
    if (!context.extensionSystem) return ExtensionOutcome::failed(loginItemsUnreadable);
    ExtensionSystem& system = *context.extensionSystem;
    const auto current = system.loginItems();
    if (!current) return ExtensionOutcome::failed(loginItemsUnreadable);
    const auto sameID = [&](const LoginItem& entry) { return entry.id == item.id; };
    const auto listed = std::find_if(current->begin(), current->end(), sameID);
    // Three cases end here: the ID is gone, the entry reads differently, or it has a program. The
    // last one keeps this function away from working login items.
    if (listed == current->end() || !(*listed == item) || listed->path) return ExtensionOutcome::changed();
    system.removeLoginItem(*item.id);
    const auto after = system.loginItems();
    if (!after)
        return ExtensionOutcome::failed("Ob " + UnicodeText::isolated(item.name) +
                                        " noch in den Anmeldeobjekten steht, ließ sich nicht lesen.");
    // Searches by ID again, as the entry has no path that listsPath could find.
    if (std::any_of(after->begin(), after->end(), sameID))
        return ExtensionOutcome::failed("macOS hat " + UnicodeText::isolated(item.name) +
                                        " nicht aus den Anmeldeobjekten entfernt.");
    return ExtensionOutcome::done(UnicodeText::isolated(item.name) +
                                  " steht nicht mehr in den Anmeldeobjekten.");
}

void forgetLoginItem(const ScanContext& context, const LoginItem& item) {
    if (!context.extensionSystem) return;
    const DisabledLoginItemsStore store = context.extensionSystem->disabledLoginItems();
    std::vector<LoginItem> items = store.load();
    // Writes only when something was erased, so an item that is not in the store leaves the file
    // alone.
    if (std::erase(items, item) > 0) store.save(items);
}

ExtensionOutcome setAsideDisabledLoginItems(const ScanContext& context,
                                            std::chrono::system_clock::time_point now) {
    if (!context.extensionSystem) return ExtensionOutcome::changed();
    std::optional<fs::path> movedTo;
    // A throw leaves movedTo empty, so the failure must be answered before the empty case below,
    // which means that nothing was moved.
    if (const auto failure =
            failureText([&] { movedTo = context.extensionSystem->disabledLoginItems().setAside(now); }))
        return ExtensionOutcome::failed(*failure);
    if (!movedTo) return ExtensionOutcome::changed();
    return ExtensionOutcome::done("Die alte Liste liegt jetzt unter " + context.displayPath(*movedTo) +
                                  "; Kestrane beginnt eine neue.");
}

// Does not say whether anything ran; the caller adds that, as setBackgroundItem does with
// nothingDone.
std::string foreignSource(const ScanContext& context, const std::optional<std::string>& path) {
    if (path)
        return "launchd führt dieses Label aus einer anderen Datei: " + context.displayPath(fs::path(*path)) +
               ".";
    return "launchd führt dieses Label nicht aus dieser Datei, sondern als Job, den ein Programm selbst "
           "angemeldet "
           "hat.";
}

// All refusals come before the single call to apply: changed file, protected label, session
// problem, shared label, foreign source, outdated confirmation, and a switch already in the wanted
// position. Only then is launchd asked to change anything.
ExtensionOutcome setBackgroundItem(const ScanContext& context, const LaunchItem& item, bool enabled,
                                   const std::optional<JobExpectation>& confirmed) {
    if (!isUnchanged(item)) return ExtensionOutcome::changed();
    if (const auto refusal = context.protectedLabels().refusal(item))
        return ExtensionOutcome::failed(refusal->message());
    if (const auto problem = item.sessionProblem()) return ExtensionOutcome::failed(*problem);

    const bool isDaemon = item.scope == LaunchItem::Scope::daemon;
    // launchd keeps its override by label within a domain, not by file, so one switch would hit
    // two files with the same label. Daemons are compared with daemons, and all other scopes form
    // one group. If a.plist and b.plist are both agents labelled X, switching a.plist is refused
    // and b.plist is named. Files with a read error are skipped.
    std::string twins;
    for (const LaunchItem& other : LaunchItemScanner::scan(context.home, context.systemRoot)) {
        if (other.url == item.url || other.readError || other.label != item.label ||
            (other.scope == LaunchItem::Scope::daemon) != isDaemon)
            continue;
        twins += (twins.empty() ? "" : ", ") + context.displayPath(other.url);
    }
    if (!twins.empty())
        return ExtensionOutcome::failed("Dasselbe Label steht auch in " + twins +
                                        "; ein Schalter träfe beide. Es wurde nichts ausgeführt.");

    if (!context.extensionSystem) return ExtensionOutcome::failed(launchdUnreadable);
    ExtensionSystem& system = *context.extensionSystem;
    const LaunchDomain domain = LaunchJobStops::domain(item);
    const auto answer = system.loadedJob(item.label, domain);
    if (!answer) return ExtensionOutcome::failed(launchdUnreadable);
    // A loaded job must come from this very file, or the switch would act on someone else's job. A
    // job that is not loaded has no source to compare and passes on.
    if (answer->kind == LoadedJob::Kind::loaded) {
        if (!answer->path)
            return ExtensionOutcome::failed(foreignSource(context, std::nullopt) + " " + nothingDone);
        if (!isThisFile(*answer->path, item))
            return ExtensionOutcome::failed(foreignSource(context, answer->path) + " " + nothingDone);
    }
    // Built again from the answer just read, so a job that changed while the confirmation was open
    // ends here, as does a call without a confirmation. The same expectation goes into setJob
    // below.
    const auto expectation = item.expectation(answer);
    if (!expectation || !confirmed || *confirmed != *expectation) return ExtensionOutcome::changed();

    const auto overrides = system.launchOverrides(domain);
    if (!overrides) return ExtensionOutcome::failed(launchdUnreadable);
    // The value means switched off, so it equals `enabled` exactly when there is work to do. True
    // with enabled true goes on; true with enabled false is already off and gives `changed`. No
    // entry goes on only with enabled false.
    const auto before = overrideOf(*overrides, item.label);
    // Without an entry the job counts as switched on.
    if (before ? *before != enabled : enabled) return ExtensionOutcome::changed();

    const CommandResult result =
        system.apply(SystemChange::setJob(item.label, domain, item.url.string(), enabled, *expectation));

    const auto afterOverrides = system.launchOverrides(domain);
    const auto after = afterOverrides ? overrideOf(*afterOverrides, item.label) : std::nullopt;
    // The same test on the new state. After switching off, the entry true differs from enabled
    // false, so the change was taken over. After switching on, a missing entry counts as success
    // too. An unreadable answer does not.
    const bool takenOver = afterOverrides && (after ? *after != enabled : enabled);
    if (!takenOver)
        return ExtensionOutcome::failed(result.summary("launchd hat die Änderung nicht übernommen."));

    // The override and the running job are separate things, so the job is asked for once more.
    // Switching on succeeds even if the job is not loaded; switching off succeeds only once it is
    // gone, although the override stays in place either way.
    const JobOwnership ownership = item.ownership(system.loadedJob(item.label, domain));
    if (enabled)
        return ExtensionOutcome::done(
            item.label + (ownership.kind == JobOwnership::Kind::own
                              ? " ist wieder eingeschaltet und geladen."
                              : " ist wieder eingeschaltet; launchd zeigt den Job nicht geladen."));
    if (ownership.kind == JobOwnership::Kind::notLoaded)
        return ExtensionOutcome::done(UnicodeText::isolated(item.label) + " ist ausgeschaltet und gestoppt.");
    return ExtensionOutcome::failed(item.label +
                                    " ist ausgeschaltet, aber launchd zeigt den Job weiter geladen.");
}

// Checks the stop promised by the list against the present state and puts what is left into the
// plan. removeBackgroundItem later uses these stops and this command without working them out
// again.
BackgroundRemoval backgroundRemoval(const ScanContext& context,
                                    const ExtensionsScan::BackgroundEntry& entry) {
    BackgroundRemoval removal{entry, std::nullopt, {}, std::nullopt};
    std::vector<PromisedStop> promised;
    if (auto stop = entry.promisedStop()) promised.push_back(std::move(*stop));

    if (entry.item.scope == LaunchItem::Scope::user) {
        std::string commands;
        // Only stops that shownStops returns enter the plan, so text and actions match. Without
        // any, the command stays empty because a user's file needs no privileged command.
        for (const ShownStop& shown : SystemRemoval::shownStops(context, promised)) {
            commands += (commands.empty() ? "" : "\n") + shown.command;
            removal.stops.push_back(shown.stop);
        }
        if (!commands.empty()) removal.command = commands;
    } else {
        // Here the removal itself needs privileges, so one command covers the file and its stops.
        const SystemRemoval::Promise plan = SystemRemoval::systemRemovalPlan(
            context, {ScanItem(entry.item.url, 0)}, context.extensionPolicy(), promised);
        removal.command = plan.command;
        removal.stops = plan.stops;
    }
    // Set only when a stop was promised and none survived; an item that never had one gets no
    // notice.
    if (!promised.empty() && removal.stops.empty())
        removal.droppedStop =
            "launchd führt den Job jetzt nicht mehr aus dieser Datei aus; er wird nicht gestoppt.";
    return removal;
}

std::optional<CleanupResult> removeBackgroundItem(const ScanContext& context,
                                                  const BackgroundRemoval& removal) {
    const LaunchItem& item = removal.entry.item;
    if (!isUnchanged(item)) return std::nullopt;
    ScanContextRemoval::Request request;
    request.area = AppArea::extensions;
    request.subject = item.label;
    // Taken from the confirmed plan, so no job is stopped that the confirmation did not show.
    request.stopping = removal.stops;
    if (item.scope == LaunchItem::Scope::user) {
        request.items = {singleItem(context, item.url)};
    } else {
        request.systemItems = {singleItem(context, item.url)};
        request.systemPolicy = context.extensionPolicy();
        // Only the system branch passes the confirmed command on; for a user agent it was just the
        // display of its stops.
        request.confirmedSystemCommand = removal.command;
    }
    return ScanContextRemoval::remove(context, request);
}

std::optional<SystemChange> pluginMove(const PluginItem& plugin) {
    if (!plugin.isSystem) return std::nullopt;
    // The target is derived from where the plug-in lies now, so the same call serves both
    // directions.
    return SystemChange::movePlugin(plugin.url.string(), plugin.counterpart().string());
}

ExtensionOutcome setPlugin(const ScanContext& context, const PluginItem& plugin, bool enabled) {
    if (enabled == plugin.isEnabled || !isSamePlugin(plugin)) return ExtensionOutcome::changed();
    const fs::path target = plugin.counterpart();
    // Gives a clear message early. Something could still appear at the target before the move,
    // which is why the user branch also renames exclusively.
    if (FileID::of(target))
        return ExtensionOutcome::failed("Am Ziel liegt schon ein Objekt mit diesem Namen: " +
                                        context.displayPath(target));
    const std::string protectedText = "Von den Sicherheitsregeln geschützt; es wurde nichts verschoben.";

    std::optional<std::string> note;
    if (plugin.isSystem) {
        const SystemSafetyPolicy policy = context.extensionPolicy();
        // Both ends are checked, because a move takes from one folder and writes into another.
        if (!policy.canRemove(plugin.url) || !policy.canRemove(target))
            return ExtensionOutcome::failed(protectedText);
        const auto change = pluginMove(plugin);
        if (!change || !context.extensionSystem) return ExtensionOutcome::changed();
        const CommandResult result = context.extensionSystem->apply(*change);
        // A failing exit code is only noted for the message; the check of both paths below
        // decides.
        if (result.exitCode != 0) note = result.summary("");
    } else {
        const SafetyPolicy policy = context.policy();
        if (!policy.canRemove(plugin.url) || !policy.canRemove(target))
            return ExtensionOutcome::failed(protectedText);
        std::error_code error;
        // The folder may not exist before the first plug-in is switched off. An existing one is
        // not an error.
        fs::create_directories(target.parent_path(), error);
        if (error)
            note = readableErrorText(error);
        else if (const int failure = renameExclusively(plugin.url, target); failure != 0)
            note = readableErrorText(std::error_code(failure, std::generic_category()));
    }

    // Success needs the listed file at the target and nothing at the old path. A rename keeps
    // device and inode, while a copy would get a new inode and fail here. Two empty IDs cannot
    // match, since isSamePlugin already required one.
    if (FileID::of(target) == plugin.fileID && !FileID::of(plugin.url)) {
        if (enabled)
            return ExtensionOutcome::done(UnicodeText::isolated(plugin.name()) +
                                          " ist wieder eingeschaltet.");
        return ExtensionOutcome::done(UnicodeText::isolated(plugin.name()) +
                                      " ist ausgeschaltet und liegt jetzt in " +
                                      context.displayPath(target.parent_path()) + ".");
    }
    // The note can be missing or empty even though the move is not visible, hence the fallback
    // text.
    return ExtensionOutcome::failed(note && !note->empty() ? *note : "Nicht verschoben.");
}

// Only plans and runs nothing; the text comes back to removePlugin as confirmedCommand.
std::optional<std::string> removalCommand(const ScanContext& context, const PluginItem& plugin) {
    if (!plugin.isSystem) return std::nullopt;
    return SystemRemoval::systemRemovalPlan(context, {ScanItem(plugin.url, 0)}, context.extensionPolicy(), {})
        .command;
}

std::optional<CleanupResult> removePlugin(const ScanContext& context, const PluginItem& plugin,
                                          const std::optional<std::string>& confirmedCommand) {
    // Checked again because time passes between the confirmation and this call.
    if (!isSamePlugin(plugin)) return std::nullopt;
    ScanContextRemoval::Request request;
    request.area = AppArea::extensions;
    request.subject = plugin.name();
    if (plugin.isSystem) {
        request.systemItems = {singleItem(context, plugin.url)};
        request.systemPolicy = context.extensionPolicy();
        request.confirmedSystemCommand = confirmedCommand;
    } else {
        request.items = {singleItem(context, plugin.url)};
    }
    return ScanContextRemoval::remove(context, request);
}

ExtensionOutcome setAppExtension(const ScanContext& context, const AppExtension& extension, bool enabled) {
    if (!context.extensionSystem) return ExtensionOutcome::changed();
    ExtensionSystem& system = *context.extensionSystem;
    // Returns a pointer into the list passed in, so `before` and `after` must stay alive while it
    // is used. An unreadable list and a missing extension both give null.
    const auto findIn = [&](const std::optional<std::vector<AppExtension>>& list) -> const AppExtension* {
        if (!list) return nullptr;
        const auto found = std::find_if(list->begin(), list->end(), [&](const AppExtension& listed) {
            return listed.bundleID == extension.bundleID;
        });
        return found == list->end() ? nullptr : &*found;
    };
    const auto before = system.appExtensions();
    const AppExtension* current = findIn(before);
    // Apple's own extensions are left alone, and one already in the wanted state needs no command.
    if (!current || !(*current == extension) || current->isApple() || current->isEnabled() == enabled)
        return ExtensionOutcome::changed();

    const CommandResult result = system.apply(SystemChange::setAppExtension(extension.bundleID, enabled));
    const auto after = system.appExtensions();
    const AppExtension* now = findIn(after);
    // An extension that cannot be found afterwards, or a list that cannot be read, ends in the
    // failure below.
    if (now && now->isEnabled() == enabled)
        return ExtensionOutcome::done(extension.displayName +
                                      (enabled ? " ist wieder eingeschaltet." : " ist ausgeschaltet."));
    return ExtensionOutcome::failed(result.summary("PlugInKit zeigt die Erweiterung unverändert."));
}

} // namespace kestrane::ScanContextExtensions
