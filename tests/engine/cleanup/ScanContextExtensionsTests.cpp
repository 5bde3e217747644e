/*
 * Runs the switch, remove, forget and set-aside actions for login items, launch jobs, plug-ins and
 * app extensions against a temporary home and system root, then checks the returned outcome and
 * what is left on disk. A typical test lays down files, takes a context from its world, scans, and
 * hands the scanned row back to an action. Tests alter files, rows or the fake launchd between
 * scan and action to make a row stale; changed() then means that nothing was done. The world
 * outlives its contexts, so a later scan sees what an earlier action left. Two tests need root and
 * go through a running helper.
 */
#include "engine/cleanup/ScanContext.h"
#include "engine/cleanup/ScanContextExtensions.h"
#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/cleanup/ScanContextRestore.h"
#include "engine/cleanup/SystemRemoval.h"
#include "engine/extensions/LiveExtensionSystem.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/PluginScanner.h"
#include "engine/foundation/PrivilegedRequest.h"
#include "engine/foundation/ToolProcess.h"
#include "engine/history/CleanupHistory.h"
#include "engine/maintenance/MaintenanceTask.h"
#include "engine/startup/AutostartEntries.h"
#include "engine/startup/LaunchItemScanner.h"
#include "platform/Trash.h"
#include "tests/fixtures/FakeLaunchd.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/RemovalFixture.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace kestrane {
namespace {

using removaltest::lockDownForHelper;
using removaltest::RemovalWorld;
using removaltest::RunningHelper;
using testing::FakeLaunchd;
using testing::readText;
using testing::script;
using testing::TempDir;
using testing::writeText;
using ExtensionKind = ExtensionOutcome::Kind;
namespace actions = ScanContextExtensions;

// Label and program go into the XML unescaped, so pass text without & or <. With the default,
// job("com.example.d") gives a job whose Label is com.example.d and whose Program is /bin/sh.
std::string job(const std::string& label, const std::string& program = "/bin/sh") {
    return R"(<?xml version="1.0"?><plist version="1.0"><dict><key>Label</key><string>)" + label +
           "</string><key>Program</key><string>" + program + "</string></dict></plist>";
}

// A removal world whose extension system is a live one over substitute tools.
struct ActionWorld : RemovalWorld {
    // Shared by the contexts of one world: tests set its jobs before an action and afterwards read
    // applied, whose pairs hold the change and whether it takes the helper path.
    FakeLaunchd launchd;

    // Only the extension system of the removal world's context is replaced. The tools are moved
    // into it, so callers must finish them first. The list of disabled login items is a file in
    // the home, so a second context of the same world finds what the first one wrote.
    ScanContext context(ExtensionTools tools) const {
        ScanContext made = RemovalWorld::context();
        made.extensionSystem = std::make_shared<LiveExtensionSystem>(
            homePath, std::move(tools), DisabledLoginItemsStore(homePath / "disabled-login-items.json"));
        return made;
    }
    ScanContext context() const { return context(launchd.tools()); }
};

// --- Login items

struct LoginWorld : ActionWorld {
    fs::path autostart = homePath / ".config/autostart";
    fs::path program;

    // The program is kept in canonical form because the tests compare its string with the path
    // written to the list file and with the path in a failure message.
    LoginWorld() {
        program = home.file("bin/tool", "#!/bin/sh\n");
        fs::permissions(program, fs::perms::owner_all);
        program = CanonicalPath::of(program);
    }
    // This hides both context functions of ActionWorld, which is why tests with tools of their own
    // call world.ActionWorld::context(tools) by its full name.
    ScanContext context() const {
        return ActionWorld::context(testing::withAutostart(launchd.tools(), autostart));
    }
    // Has to name the same file that ActionWorld::context gives the store; if only one of the two
    // is changed, the tests look at a file the actions never write.
    fs::path listFile() const { return homePath / "disabled-login-items.json"; }
};

// Follows one entry through off and on. The list file and the desktop entry are both compared as
// whole texts, so a change in format or a rewritten entry fails the test.
TEST(LoginItemActions, SwitchingOffHidesTheEntryAndOnRestoresItByteForByte) {
    LoginWorld world;
    const std::string entry =
        "[Desktop Entry]\nName=Tool\nExec=" + world.program.string() + " --quiet %u\nX-Keep=1\n";
    writeText(world.autostart / "tool.desktop", entry);
    const ScanContext context = world.context();

    const ExtensionsScan scan = actions::scanExtensions(context);
    ASSERT_EQ(scan.loginItems.size(), 1u);
    // Kept from before the switch and used again below, to show that repeating a request whose
    // goal is already met answers changed() in both directions.
    const LoginItem item = scan.loginItems[0].item;

    const ExtensionOutcome off = actions::setLoginItem(context, item, false);
    EXPECT_EQ(off, ExtensionOutcome::done("Tool öffnet sich nicht mehr bei der Anmeldung."));
    // The stored item has path, name and hidden flag, but no id. Its "hidden": false belongs to
    // the login item itself and stays false although the desktop entry is now hidden.
    EXPECT_EQ(readText(world.listFile()),
              "{\n  \"items\": [\n    {\n      \"hidden\": false,\n      \"name\": "
              "\"Tool\",\n      \"path\": \"" +
                  world.program.string() + "\"\n    }\n  ],\n  \"version\": 1\n}\n");
    EXPECT_TRUE(fs::exists(world.autostart / "tool.desktop")); // hidden, not deleted

    // One row, not two or none: the switched-off item still shows, and its hidden desktop entry
    // does not add a second row.
    const ExtensionsScan afterOff = actions::scanExtensions(context);
    ASSERT_EQ(afterOff.loginItems.size(), 1u);
    EXPECT_FALSE(afterOff.loginItems[0].isEnabled);
    EXPECT_EQ(actions::setLoginItem(context, item, false), ExtensionOutcome::changed());

    const ExtensionOutcome on = actions::setLoginItem(context, afterOff.loginItems[0].item, true);
    EXPECT_EQ(on, ExtensionOutcome::done("Tool öffnet sich wieder bei der Anmeldung."));
    // The X-Keep line and the %u argument are not in the list file, so they can only come back if
    // the desktop entry itself kept them while it was switched off.
    EXPECT_EQ(readText(world.autostart / "tool.desktop"), entry);
    EXPECT_EQ(readText(world.listFile()), "{\n  \"items\": [],\n  \"version\": 1\n}\n");
    EXPECT_EQ(actions::setLoginItem(context, item, true), ExtensionOutcome::changed()); // already on
}

// Removing an app also takes along the login item that starts it. Both land in one history entry,
// so one restore brings back the pair.
TEST(LoginItemActions, AnUninstallTrashesTheEntryWithTheAppRestorableFromTheHistory) {
    LoginWorld world;
    const fs::path app = CanonicalPath::of(world.home.app("Applications", "Mail Client", "org.example.mail"));
    // The app's path contains a space, so Exec needs the quotes: without them the command would
    // end at "Mail" and the entry would not point to the app.
    const std::string entry = "[Desktop Entry]\nName=Mail\nExec=\"" + app.string() + "\" --background\n";
    writeText(world.autostart / "mail.desktop", entry);
    ScanContext context = world.context();
    ExtensionTools tools = world.launchd.tools();
    // The lambdas below hold copies because the extension system keeps the tools. The copies work
    // on the same folder, so an entry removed through one is gone for the others.
    const AutostartEntries entries(world.autostart);
    tools.loginItems = [entries] { return entries.items(); };
    tools.removeLoginItemWithID = [entries](std::uint32_t id) { return entries.remove(id); };
    tools.loginItemFile = [entries](std::uint32_t id) { return entries.entryFile(id); };
    context = world.ActionWorld::context(tools);

    ScanContextRemoval::Request request;
    request.items = {ScanItem(app, 10)};
    request.area = AppArea::uninstaller;
    request.subject = "Mail Client";
    request.removingLoginItemOf = {app};
    const CleanupResult result = ScanContextRemoval::remove(context, request);
    // The login item is reported by the app it belonged to, while trashLocations below is keyed by
    // the path of the desktop file that was moved.
    EXPECT_EQ(result.removedLoginItems, std::vector<fs::path>{app});
    // The streamed text is evaluated only when the check fails, that is when notStopped has an
    // element, so front() is not reached on an empty list.
    EXPECT_TRUE(result.notStopped.empty()) << result.notStopped.front();
    EXPECT_FALSE(fs::exists(world.autostart / "mail.desktop"));
    ASSERT_TRUE(result.trashLocations.contains(world.autostart / "mail.desktop"));
    EXPECT_EQ(readText(result.trashLocations.at(world.autostart / "mail.desktop").url), entry);

    ASSERT_TRUE(result.historyEntry);
    const RestoreResult restored = restore(context, *result.historyEntry);
    // Two items: the app from the request and the desktop entry that the removal added itself.
    EXPECT_EQ(restored.restored.size(), 2u);
    EXPECT_EQ(readText(world.autostart / "mail.desktop"), entry);
}

// The steps build on each other: a newer list, then an unreadable one that is set aside, then a
// fresh list with one switched-off item that is finally forgotten. Moving a block changes what the
// next one starts from.
TEST(LoginItemActions, RefusalsLeaveEverythingAsItWas) {
    LoginWorld world;
    writeText(world.autostart / "tool.desktop",
              "[Desktop Entry]\nName=Tool\nExec=" + world.program.string() + "\n");
    const ScanContext context = world.context();
    const LoginItem item = actions::scanExtensions(context).loginItems.at(0).item;

    // Listed under another name than the system shows now.
    LoginItem renamed = item;
    // Path and id still match, but the name does not, so the row counts as outdated. The action
    // stops before it writes anything: not even the list file is created.
    renamed.name = "Old name";
    EXPECT_EQ(actions::setLoginItem(context, renamed, false), ExtensionOutcome::changed());
    EXPECT_FALSE(fs::exists(world.listFile()));

    // A list written by a newer version is never touched.
    writeText(world.listFile(), R"({"version":2,"items":[]})");
    const ExtensionOutcome newer = actions::setLoginItem(context, item, false);
    EXPECT_EQ(newer.kind, ExtensionKind::failed);
    EXPECT_EQ(newer.message,
              "Nicht ausgeführt: " + std::string(DisabledLoginItemsStore::Problem::newer(2).what()));
    EXPECT_EQ(readText(world.listFile()), R"({"version":2,"items":[]})");
    // A list that cannot be used does not empty the scan; the item the system itself knows is
    // still shown.
    EXPECT_EQ(actions::scanExtensions(context).loginItems.size(), 1u);

    // Setting the unreadable list aside: a newer one never, an unreadable one on request.
    EXPECT_EQ(actions::setAsideDisabledLoginItems(context).message,
              DisabledLoginItemsStore::Problem::newer(2).what());
    // Valid JSON, but an array without a version. It therefore counts as unreadable and not as
    // newer, and may be set aside on request.
    writeText(world.listFile(), "[]");
    const ExtensionOutcome aside = actions::setAsideDisabledLoginItems(context);
    EXPECT_EQ(aside.kind, ExtensionKind::done);
    EXPECT_TRUE(
        aside.message.starts_with("Die alte Liste liegt jetzt unter ~/disabled-login-items.unreadable-"))
        << aside.message;
    // The first call moved the file away, so there is nothing left to set aside.
    EXPECT_EQ(actions::setAsideDisabledLoginItems(context), ExtensionOutcome::changed());

    // A switched-off item whose program was deleted stays in the list.
    ASSERT_TRUE(actions::setLoginItem(context, item, false).succeeded());
    fs::remove(world.program);
    // The missing program is noticed before the item leaves the list. Without that order the item
    // would be lost from both the list and the login items.
    EXPECT_EQ(actions::setLoginItem(context, item, true),
              ExtensionOutcome::failed("Das Programm fehlt: " + world.program.string()));
    EXPECT_EQ(DisabledLoginItemsStore(world.listFile()).load(), std::vector<LoginItem>{item});

    // Forgetting drops it; forgetting it again writes nothing.
    actions::forgetLoginItem(context, item);
    EXPECT_TRUE(DisabledLoginItemsStore(world.listFile()).load().empty());
    // An unchanged modification time stands for "not written"; comparing the contents would not
    // notice a rewrite with the same bytes.
    const auto written = fs::last_write_time(world.listFile());
    actions::forgetLoginItem(context, item);
    EXPECT_EQ(fs::last_write_time(world.listFile()), written);
}

TEST(LoginItemActions, UnderTheTestGuardTheLiveToolsChangeNothing) {
    LoginWorld world;
    ScanContext context = world.context();
    const ExtensionTools live = ExtensionTools::live();
    ExtensionTools tools = world.launchd.tools();
    // The faked listing must match the row passed below in path and name, otherwise the action
    // would answer changed() and never get as far as the live removal this test is about.
    tools.loginItems = [] { return std::optional(std::vector<LoginItem>{{"/bin/sh", "Shell", false, 9}}); };
    // Only removing and adding are live here; the other tools stay substitutes.
    tools.removeLoginItemAtPath = live.removeLoginItemAtPath;
    tools.addLoginItem = live.addLoginItem;
    context = world.ActionWorld::context(tools);
    const ExtensionOutcome outcome = actions::setLoginItem(context, {"/bin/sh", "Shell", false, 9}, false);
    EXPECT_EQ(outcome, ExtensionOutcome::failed("macOS hat Shell nicht aus den Anmeldeobjekten entfernt."));
    // The refused switch puts the list back as it was.
    EXPECT_TRUE(DisabledLoginItemsStore(world.listFile()).load().empty());
}

// An entry without a path can only be addressed by its id. The call without an id comes first
// because the successful one takes the entry away, after which the same row answers changed().
TEST(LoginItemActions, RemovingAMissingProgramsEntry) {
    LoginWorld world;
    // A program named without a folder and found nowhere along PATH: the entry has no path at all.
    writeText(world.autostart / "gone.desktop", "[Desktop Entry]\nName=Gone\nExec=kestrane-no-such-tool\n");
    const ScanContext context = world.context();
    const LoginItem item = actions::scanExtensions(context).loginItems.at(0).item;
    EXPECT_FALSE(item.path);
    LoginItem withoutID = item;
    withoutID.id.reset();
    EXPECT_EQ(actions::removeMissingLoginItem(context, withoutID).kind, ExtensionKind::failed);
    EXPECT_EQ(actions::removeMissingLoginItem(context, item),
              ExtensionOutcome::done("Gone steht nicht mehr in den Anmeldeobjekten."));
    EXPECT_EQ(actions::removeMissingLoginItem(context, item), ExtensionOutcome::changed());
}

// --- Launch agents and daemons

struct BackgroundWorld : ActionWorld {
    std::string label = "com.example.agent";
    fs::path plist;

    // The plist is written first and then loaded from the same canonical path, so launchd's source
    // and the scanned url agree. If they differed, the job would count as run from another file.
    BackgroundWorld() {
        plist = CanonicalPath::of(home.file("Library/LaunchAgents/" + label + ".plist", job(label)));
        launchd.load(label, plist);
    }
    // Scans anew on each call, so the returned expectation describes the state at that moment. The
    // url is compared exactly, so pass a canonical path; an item that is not listed throws and
    // ends the test.
    ExtensionsScan::BackgroundEntry listed(const ScanContext& context, const fs::path& url) const {
        for (const auto& entry : actions::scanExtensions(context).backgroundItems)
            if (entry.item.url == url) return entry;
        throw std::runtime_error("not listed");
    }
};

TEST(BackgroundItemActions, SwitchingOffAndOnAgainThroughLaunchctl) {
    BackgroundWorld world;
    const ScanContext context = world.context();
    const auto entry = world.listed(context, world.plist);
    ASSERT_TRUE(entry.canSwitch());

    EXPECT_EQ(actions::setBackgroundItem(context, entry.item, false, entry.expectation),
              ExtensionOutcome::done(world.label + " ist ausgeschaltet und gestoppt."));
    EXPECT_FALSE(world.launchd.isLoaded(world.label));
    ASSERT_EQ(world.launchd.applied->size(), 1u);
    EXPECT_FALSE(world.launchd.applied->back().second); // an agent never needs the helper

    // The old row's expectation (loaded from this file) no longer holds: nothing runs.
    EXPECT_EQ(actions::setBackgroundItem(context, entry.item, true, entry.expectation),
              ExtensionOutcome::changed());
    EXPECT_EQ(world.launchd.applied->size(), 1u);

    // The new row carries the state after the switch, disabled and not loaded, so its expectation
    // holds and the same request that was turned down above now runs.
    const auto off = world.listed(context, world.plist);
    EXPECT_EQ(off.isDisabled, true);
    EXPECT_EQ(actions::setBackgroundItem(context, off.item, true, off.expectation),
              ExtensionOutcome::done(world.label + " ist wieder eingeschaltet und geladen."));
    EXPECT_TRUE(world.launchd.isLoaded(world.label));
}

TEST(BackgroundItemActions, AFileReplacedUnderItsNameChangesNothing) {
    BackgroundWorld world;
    const ScanContext context = world.context();
    const auto entry = world.listed(context, world.plist);
    // Listing the entry has already called launchctl. With the log removed, calls() shows only
    // what happens from here on.
    fs::remove(world.launchd.log);

    // Same name, same contents, a new file (made before the old one goes, so its inode differs).
    writeText(world.plist.string() + ".new", job(world.label));
    fs::rename(world.plist.string() + ".new", world.plist);
    EXPECT_EQ(actions::setBackgroundItem(context, entry.item, false, entry.expectation),
              ExtensionOutcome::changed());
    EXPECT_TRUE(world.launchd.calls().empty()); // launchctl never ran
    EXPECT_TRUE(world.launchd.applied->empty());
    // Removal is bound to the scanned file as well: the plan built from the old row gives no
    // result, and the new file stays.
    EXPECT_FALSE(actions::removeBackgroundItem(context, actions::backgroundRemoval(context, entry)));
    EXPECT_TRUE(fs::exists(world.plist));
}

TEST(BackgroundItemActions, RefusedSwitches) {
    BackgroundWorld world;
    // The same label for all users blocks the switch; an unreadable twin or a daemon would not.
    world.system.file("Library/LaunchAgents/twin.plist", job(world.label));
    world.system.file("Library/LaunchDaemons/d.plist", job(world.label));
    world.home.file("Library/LaunchAgents/broken.plist", "no plist");
    const ScanContext context = world.context();
    const auto entry = world.listed(context, world.plist);
    // The refusal names only the twin in LaunchAgents, not the daemon with the same label, and
    // shows its path as seen from the fixture's system root.
    EXPECT_EQ(actions::setBackgroundItem(context, entry.item, false, entry.expectation),
              ExtensionOutcome::failed(
                  "Dasselbe Label steht auch in /Library/LaunchAgents/twin.plist; ein Schalter "
                  "träfe beide. Es wurde nichts ausgeführt."));
    // With the twin gone, the same old row gets as far as the next check, which compares the file
    // launchd runs the label from.
    fs::remove(world.rootPath / "Library/LaunchAgents/twin.plist");

    // launchd runs the label from another file.
    world.launchd.load(world.label, "/elsewhere/agent.plist");
    EXPECT_EQ(
        actions::setBackgroundItem(context, entry.item, false, entry.expectation),
        ExtensionOutcome::failed(
            "launchd führt dieses Label aus einer anderen Datei: /elsewhere/agent.plist. Es wurde nichts "
            "ausgeführt."));
    // Switching on a job without an override entry: it already counts as on.
    fs::remove(world.launchd.state / ("loaded-" + world.label));
    const auto notLoaded = world.listed(context, world.plist);
    EXPECT_EQ(actions::setBackgroundItem(context, notLoaded.item, true, notLoaded.expectation),
              ExtensionOutcome::changed());
    // Covers the whole test: none of the three attempts applied a change.
    EXPECT_TRUE(world.launchd.applied->empty());
}

TEST(BackgroundItemActions, ADaemonSwitchTakesTheHelperPath) {
    BackgroundWorld world;
    const fs::path daemon = CanonicalPath::of(
        world.system.file("Library/LaunchDaemons/com.example.daemon.plist", job("com.example.daemon")));
    // The daemon is never loaded here, it only has an override that leaves it enabled. That is
    // enough for it to be switched off.
    world.launchd.setOverride("com.example.daemon", false);
    const ScanContext context = world.context();
    const auto entry = world.listed(context, daemon);
    ASSERT_TRUE(entry.canSwitch());
    EXPECT_EQ(actions::setBackgroundItem(context, entry.item, false, entry.expectation).kind,
              ExtensionKind::done);
    ASSERT_EQ(world.launchd.applied->size(), 1u);
    // True means the helper path; the agent switched in the test further up has false here.
    EXPECT_TRUE(world.launchd.applied->back().second);
    EXPECT_EQ(world.launchd.applied->back().first.as<SystemChange::SetJob>()->domain, LaunchDomain::system());
}

TEST(BackgroundItemActions, RemovingAUserAgentTrashesItThenStopsItsJob) {
    BackgroundWorld world;
    const std::string bytes = readText(world.plist);
    const ScanContext context = world.context();
    const auto entry = world.listed(context, world.plist);
    // The plan has to be made while the job still runs from this file, since that is what puts the
    // stop into it. The next test shows the plan without one.
    const auto plan = actions::backgroundRemoval(context, entry);
    ASSERT_TRUE(plan.command);
    ASSERT_EQ(plan.stops.size(), 1u);
    EXPECT_FALSE(plan.droppedStop);

    const auto result = actions::removeBackgroundItem(context, plan);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->trashed.size(), 1u) << (result->failed.empty() ? "" : result->failed.front().message);
    EXPECT_FALSE(fs::exists(world.plist));
    const fs::path trashed = result->trashLocations.at(world.plist).url;
    EXPECT_TRUE(trashed.string().starts_with((Trash::homeTrash(world.homePath) / "files").string()))
        << trashed;
    EXPECT_EQ(readText(trashed), bytes);
    EXPECT_FALSE(world.launchd.isLoaded(world.label));
    ASSERT_EQ(world.launchd.applied->size(), 1u);
    // The job is ended by a StopJob change, not by the SetJob change that a switch applies.
    EXPECT_TRUE(world.launchd.applied->back().first.as<SystemChange::StopJob>());

    const auto entries = context.history->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].area, AppArea::extensions);
    EXPECT_EQ(entries[0].subject, world.label);
}

// A plan is made from the listed row and from launchd's state at the time of the call. If the row
// promised a stop that no longer fits, the plan leaves it out and says why in droppedStop.
TEST(BackgroundItemActions, RemovalPlans) {
    BackgroundWorld world;
    const ScanContext context = world.context();
    auto entry = world.listed(context, world.plist);
    // launchd no longer runs the job from the listed file: the promised stop is dropped.
    world.launchd.load(world.label, "/elsewhere/agent.plist");
    auto plan = actions::backgroundRemoval(context, entry);
    EXPECT_FALSE(plan.command);
    EXPECT_TRUE(plan.stops.empty());
    EXPECT_EQ(plan.droppedStop,
              "launchd führt den Job jetzt nicht mehr aus dieser Datei aus; er wird nicht gestoppt.");

    // Nothing promised, nothing dropped.
    fs::remove(world.launchd.state / ("loaded-" + world.label));
    // Listed again after the job was unloaded, so this row promises no stop and droppedStop stays
    // empty, unlike the plan before it.
    plan = actions::backgroundRemoval(context, world.listed(context, world.plist));
    EXPECT_FALSE(plan.command);
    EXPECT_FALSE(plan.droppedStop);

    // A daemon's plan is one privileged removal command.
    const fs::path daemon =
        CanonicalPath::of(world.system.file("Library/LaunchDaemons/d.plist", job("com.example.d")));
    plan = actions::backgroundRemoval(context, world.listed(context, daemon));
    ASSERT_TRUE(plan.command);
    // The -- ends the options of rm, so a path after it cannot be read as one.
    EXPECT_NE(plan.command->find("/bin/rm -rf -- "), std::string::npos) << *plan.command;

    // No source path at all is a case of its own: the job was submitted by a program and not
    // loaded from a file, so the text has no path to name.
    EXPECT_EQ(actions::foreignSource(context, std::nullopt),
              "launchd führt dieses Label nicht aus dieser Datei, sondern als Job, den ein Programm selbst "
              "angemeldet hat.");
}

// --- Plug-ins

TEST(PluginActions, AUserPluginMovesToItsDisabledFolderAndBack) {
    ActionWorld world;
    world.home.folder("Library/QuickLook/Preview.qlgenerator/Contents");
    const ScanContext context = world.context();
    const auto plugins = PluginScanner::scan(world.homePath, world.rootPath);
    ASSERT_EQ(plugins.size(), 1u);
    const PluginItem& plugin = plugins[0];

    EXPECT_EQ(actions::setPlugin(context, plugin, true), ExtensionOutcome::changed());
    EXPECT_EQ(
        actions::setPlugin(context, plugin, false),
        ExtensionOutcome::done("Preview ist ausgeschaltet und liegt jetzt in ~/Library/QuickLook Disabled."));
    EXPECT_TRUE(fs::is_directory(world.homePath / "Library/QuickLook Disabled/Preview.qlgenerator/Contents"));
    EXPECT_EQ(actions::setPlugin(context, plugin, false),
              ExtensionOutcome::changed()); // gone from where it was

    const auto moved = PluginScanner::scan(world.homePath, world.rootPath);
    ASSERT_EQ(moved.size(), 1u);
    // The same file identity after the move shows that the folder was renamed and not copied. The
    // row in moved has the new place and is the one to use for switching back on.
    EXPECT_EQ(moved[0].fileID, plugin.fileID);
    // Something of the same name is back in the other folder: nothing moves.
    world.home.folder("Library/QuickLook/Preview.qlgenerator");
    EXPECT_EQ(
        actions::setPlugin(context, moved[0], true),
        ExtensionOutcome::failed(
            "Am Ziel liegt schon ein Objekt mit diesem Namen: ~/Library/QuickLook/Preview.qlgenerator"));
    EXPECT_TRUE(fs::exists(moved[0].url));
    // fs::remove deletes a folder only when it is empty, which this one is. On the real plug-in
    // with its Contents folder it would throw.
    fs::remove(world.homePath / "Library/QuickLook/Preview.qlgenerator");
    EXPECT_EQ(actions::setPlugin(context, moved[0], true),
              ExtensionOutcome::done("Preview ist wieder eingeschaltet."));
    // The plug-in is back where the first scan found it, so this row is current again; for a
    // plug-in in the home neither call gives anything.
    EXPECT_FALSE(actions::pluginMove(plugin));
    EXPECT_FALSE(actions::removalCommand(context, plugin));
}

TEST(PluginActions, RemovingAUserPluginTrashesItOnceAndRecordsIt) {
    ActionWorld world;
    world.home.file("Library/Screen Savers/Flow.saver", "saver");
    const ScanContext context = world.context();
    const PluginItem plugin = PluginScanner::scan(world.homePath, world.rootPath).at(0);

    PluginItem stale = plugin;
    // Same path, but an inode one higher, as if another file had taken the name. The removal gives
    // no result, and the single history entry checked at the end shows that the attempt was not
    // recorded.
    stale.fileID->inode += 1;
    EXPECT_FALSE(actions::removePlugin(context, stale, std::nullopt));
    const auto result = actions::removePlugin(context, plugin, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->trashed.size(), 1u);
    EXPECT_FALSE(fs::exists(plugin.url));
    const auto entries = context.history->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].area, AppArea::extensions);
    EXPECT_EQ(entries[0].subject, "Flow");
}

// --- App extensions

struct RegistryWorld : ActionWorld {
    // Holds the one character the substitute pluginkit prints before the extension: + for on, -
    // for off, a space for no election.
    fs::path state = launchd.dir / "elections";
    fs::path pluginkit;

    RegistryWorld() {
        writeText(state, "+");
        // Substitute registry: -m prints two extensions, the first with the stored character,
        // while -e ignore stores - and -e use stores a space. After switching off, the next
        // listing starts with "-    com.example.share(1.0)". The state path stands in single
        // quotes in the script, so it must not contain one.
        pluginkit = script(launchd.dir / "pluginkit", "S='" + state.string() + R"SH('
case "$1" in
  -m) printf '%s    com.example.share(1.0)\n\tPath = /Applications/E.app/Contents/PlugIns/S.appex\n\tDisplay Name = Teilen\n' "$(cat "$S")"
      printf '+    com.apple.own(1)\n\tPath = /Applications/A.appex\n' ;;
  -e) [ "$2" = ignore ] && printf '%s' - > "$S"; [ "$2" = use ] && printf '%s' ' ' > "$S"; exit 0 ;;
esac
)SH");
    }
    ScanContext context() const {
        ExtensionTools tools = launchd.tools();
        tools.pluginkit = pluginkit;
        const fs::path tool = pluginkit;
        // Runs the change's own command text in a shell, pointed at the substitute, so a switch
        // really rewrites the state file and the next scan reads it back. The tool path is
        // captured by value because the lambda outlives this function. The stop token is ignored;
        // the ten seconds limit the run.
        tools.applyChange = [tool](const SystemChange& change, std::stop_token) {
            ToolProcess process(ToolCommand{.executable = "/bin/sh",
                                            .arguments = {"-c", change.command("/x", tool.string())}});
            const auto result = process.run(std::chrono::seconds(10));
            return CommandResult(result.ending.exitCode, result.text());
        };
        return ActionWorld::context(tools);
    }
};

TEST(AppExtensionActions, SwitchedAndConfirmedByTheRegistry) {
    RegistryWorld world;
    const ScanContext context = world.context();
    const auto listed = actions::scanExtensions(context).appExtensions;
    // The substitute prints two extensions, but the scan leaves out com.apple.own.
    ASSERT_EQ(listed.size(), 1u);
    const AppExtension extension = listed[0];

    AppExtension older = extension;
    older.version = "0.9";
    EXPECT_EQ(actions::setAppExtension(context, older, false), ExtensionOutcome::changed());
    EXPECT_EQ(actions::setAppExtension(context, extension, true), ExtensionOutcome::changed());
    AppExtension apple = extension;
    // The registry does list this id, as switched on, yet the request to switch it off answers
    // changed(). The state file read below proves that none of the three requests reached it.
    apple.bundleID = "com.apple.own";
    EXPECT_EQ(actions::setAppExtension(context, apple, false), ExtensionOutcome::changed());
    EXPECT_EQ(readText(world.state), "+");

    EXPECT_EQ(actions::setAppExtension(context, extension, false),
              ExtensionOutcome::done("Teilen ist ausgeschaltet."));
    const AppExtension off = actions::scanExtensions(context).appExtensions.at(0);
    EXPECT_FALSE(off.isEnabled());
    // Switched on again the registry shows no election: that counts as on.
    EXPECT_EQ(actions::setAppExtension(context, off, true),
              ExtensionOutcome::done("Teilen ist wieder eingeschaltet."));
    EXPECT_EQ(actions::scanExtensions(context).appExtensions.at(0).election, AppExtension::Election::unset);
}

// --- Through the real helper over a fixture system root

// Changes go to the helper as the maintenance runner sends an administrator task.
ExtensionTools helperTools(const ActionWorld& world, RunningHelper& helper) {
    // Reading still goes through the fake launchd; only applying a change is sent to the helper.
    // The task carries the command text and a request built from the same change, so the two
    // cannot differ.
    ExtensionTools tools = world.launchd.tools();
    tools.applyChange = [run = helper.run()](const SystemChange& change, std::stop_token stop) {
        MaintenanceTask task{.id = "systemChange",
                             .title = "",
                             .detail = "",
                             .command = change.command(),
                             .needsAdmin = change.needsAdmin()};
        task.privileged = PrivilegedRequest::confirmedChange(change);
        return run(task, stop);
    };
    return tools;
}

TEST(PluginActions, ASystemPluginMovesThroughTheHelperAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    ActionWorld world;
    world.system.folder("Library/Internet Plug-Ins/Flash.plugin/Contents");
    world.system.folder("Library/Spotlight/Index.mdimporter");
    world.system.folder("Library/Spotlight Disabled/Index.mdimporter");
    // Comes after the last fixture file is laid down and before the helper starts, in both tests
    // that use the helper.
    lockDownForHelper(world.system.root());
    RunningHelper helper(world.rootPath);
    ASSERT_TRUE(helper.ready()) << helper.errors();
    const ScanContext context = world.ActionWorld::context(helperTools(world, helper));

    const auto plugins = PluginScanner::scan(world.homePath, world.rootPath);
    // Three, because a folder ending in Disabled is scanned too: Flash comes first, then the
    // enabled Index, and the switched-off Index of the same name also counts.
    ASSERT_EQ(plugins.size(), 3u);
    const PluginItem& flash = plugins[0];
    ASSERT_TRUE(flash.isSystem);
    EXPECT_EQ(actions::setPlugin(context, flash, false),
              ExtensionOutcome::done(
                  "Flash ist ausgeschaltet und liegt jetzt in /Library/Internet Plug-Ins Disabled."));
    EXPECT_EQ(FileID::of(world.rootPath / "Library/Internet Plug-Ins Disabled/Flash.plugin"), flash.fileID);
    EXPECT_FALSE(FileID::of(flash.url));
    EXPECT_EQ(helper.runs(), 1);

    // An occupied target: refused before anything runs, and nothing moves.
    const PluginItem& index = plugins[1];
    EXPECT_EQ(
        actions::setPlugin(context, index, false),
        ExtensionOutcome::failed(
            "Am Ziel liegt schon ein Objekt mit diesem Namen: /Library/Spotlight Disabled/Index.mdimporter"));
    EXPECT_EQ(FileID::of(index.url), index.fileID);
    // Still the one run from Flash, so the occupied target was noticed without asking the helper.
    EXPECT_EQ(helper.runs(), 1);
}

TEST(BackgroundItemActions, ADaemonPlistIsRemovedThroughTheHelperOnlyAsConfirmedAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    ActionWorld world;
    const fs::path daemon =
        world.system.file("Library/LaunchDaemons/com.example.d.plist", job("com.example.d"));
    const fs::path other =
        world.system.file("Library/LaunchDaemons/com.example.e.plist", job("com.example.e"));
    lockDownForHelper(world.system.root());
    RunningHelper helper(world.rootPath);
    ASSERT_TRUE(helper.ready()) << helper.errors();
    ScanContext context = world.ActionWorld::context(helperTools(world, helper));
    // The plug-in test manages with the tools' applyChange alone. Here the context also gets the
    // helper as its privileged runner, and both use the same helper, so runs() counts them
    // together.
    context.privilegedRun = helper.run();

    const auto scan = actions::scanExtensions(context);
    ASSERT_EQ(scan.backgroundItems.size(), 2u);
    auto plan = actions::backgroundRemoval(context, scan.backgroundItems[1]);
    ASSERT_TRUE(plan.command);
    plan.command = *plan.command + " "; // no longer the command the rebuilt plan gives
    const auto refused = actions::removeBackgroundItem(context, plan);
    // A refused command gives a result with a failed item, whereas an outdated row, as in the test
    // with the replaced file, gives no result at all.
    ASSERT_TRUE(refused);
    ASSERT_EQ(refused->failed.size(), 1u);
    EXPECT_EQ(refused->failed[0].message, SystemRemoval::refusedText());
    EXPECT_TRUE(fs::exists(other));
    const int runsBefore = helper.runs();

    const auto result =
        actions::removeBackgroundItem(context, actions::backgroundRemoval(context, scan.backgroundItems[0]));
    ASSERT_TRUE(result);
    // The daemon's plist is reported as deleted and not as trashed, unlike the user agent's, so it
    // has no copy in the Trash.
    EXPECT_EQ(result->deleted.size(), 1u) << (result->failed.empty() ? "" : result->failed.front().message);
    EXPECT_FALSE(fs::exists(daemon));
    EXPECT_EQ(helper.runs(), runsBefore + 1);
    const auto entries = context.history->entries();
    // Searches the whole history instead of expecting one entry, so it does not matter here
    // whether the refused attempt left one too.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const HistoryEntry& entry) {
        return entry.subject == "com.example.d" && entry.area == AppArea::extensions;
    }));
}

} // namespace
} // namespace kestrane
