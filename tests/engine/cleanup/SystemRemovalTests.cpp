// Removal of items in system folders: the command the user confirmed is the only one that runs.
#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/cleanup/SystemRemoval.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/CommandResult.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/history/CleanupHistory.h"
#include "engine/maintenance/MaintenanceTask.h"
#include "platform/FileStatus.h"
#include "tests/fixtures/RemovalFixture.h"
#include "tests/fixtures/Unprivileged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using removaltest::RemovalWorld;
using removaltest::RunningHelper;
using removaltest::urls;

// launchdPath is the plist path launchd is expected to name for the job. Tests vary it against the
// loaded job to get a kept promise, a broken one or, with nullopt, none.
PromisedStop promise(const fs::path& plist, const std::string& label,
                     std::optional<std::string> launchdPath) {
    return PromisedStop{LaunchItem{.url = plist, .label = label, .scope = LaunchItem::Scope::daemon},
                        std::move(launchdPath)};
}

// The helper would run it, but the removal must not even ask: one of two confirmed items became
// a symbolic link after the confirmation, so the rebuilt command is another one.
TEST(SystemRemoval, ItemTurnedIntoALinkSinceTheConfirmationStopsTheWholeRemovalAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    RemovalWorld world;
    const fs::path first = world.system.file("Library/Caches/com.example.one/data", "one");
    const fs::path second = world.system.file("Library/Caches/com.example.two/data", "two");
    const fs::path elsewhere = world.system.file("Library/Application Support/Keep/data", "keep");
    // The iterator does not yield its starting folder, so the root gets its mode in a separate
    // call. Unlike folder creation, chmod ignores the umask, so the modes are the same whoever
    // runs the test.
    for (const auto& entry : fs::recursive_directory_iterator(world.system.root()))
        if (entry.is_directory()) ::chmod(entry.path().c_str(), 0755);
    ::chmod(world.system.root().c_str(), 0755);
    RunningHelper helper(world.rootPath);
    ASSERT_TRUE(helper.ready()) << helper.errors();
    ScanContext context = world.context();
    context.privilegedRun = helper.run();

    const std::vector<ScanItem> items{ScanItem(world.rootPath / "Library/Caches/com.example.one", 3),
                                      ScanItem(world.rootPath / "Library/Caches/com.example.two", 3)};
    // Built while both items are still real folders; this text is what the user agreed to.
    const auto confirmed = SystemRemoval::systemRemovalCommand(context, items, std::nullopt, {});
    ASSERT_TRUE(confirmed);
    // The folder has to go first, because a link cannot be created where an entry already exists.
    // The new link leads out of Caches to the folder that holds the file to keep.
    fs::remove_all(items[1].url());
    fs::create_directory_symlink(elsewhere.parent_path(), items[1].url());

    const CleanupResult result = ScanContextRemoval::remove(
        context, ScanContextRemoval::Request{.systemItems = items, .confirmedSystemCommand = confirmed});

    EXPECT_EQ(helper.runs(), 0);
    // Plans again from the changed state to learn how the items are now split: those still allowed
    // must have failed with the message below, the others must be reported as refused.
    const auto plan = SystemRemoval::systemRemoval(context, items, context.systemPolicy(), {});
    ASSERT_TRUE(plan.script);
    ASSERT_FALSE(plan.script->allowed.empty());
    ASSERT_EQ(result.failed.size(), plan.script->allowed.size());
    for (const FailedItem& failed : result.failed)
        EXPECT_EQ(
            failed.message,
            "Nicht ausgeführt: Seit der Bestätigung hat sich etwas geändert, etwa ein Systemobjekt ist in "
            "Benutzung, und der Befehl wäre ein anderer. Bitte neu auswählen und bestätigen.");
    EXPECT_EQ(urls(result.refused), urls(plan.script->refused));
    EXPECT_TRUE(result.deleted.empty());
    EXPECT_FALSE(result.isClean());
    EXPECT_TRUE(entryExists(first));
    EXPECT_TRUE(entryExists(items[1].url()));
    // Following the link while deleting would have taken this file.
    EXPECT_TRUE(entryExists(elsewhere));
    EXPECT_EQ(context.history->entries().size(), 1u) << "the refusal is on record";
}

TEST(SystemRemoval, WithoutAMatchingConfirmationNothingRuns) {
    RemovalWorld world;
    world.system.file("Library/Caches/com.example.one/data", "one");
    ScanContext context = world.context();
    int runs = 0;
    // Answers with success, so a run that should not happen would look like a normal removal; the
    // counter gives it away.
    context.privilegedRun = [&](const MaintenanceTask&, std::stop_token) {
        ++runs;
        return CommandResult(0, "");
    };
    const std::vector<ScanItem> allowed{ScanItem(world.rootPath / "Library/Caches/com.example.one", 3)};
    const std::vector<ScanItem> protectedOnly{ScanItem(world.rootPath / "System/Library/Kernels", 3)};
    const std::string text = *SystemRemoval::systemRemovalCommand(context, allowed, std::nullopt, {});

    struct Case {
        const char* name;
        std::vector<ScanItem> items;
        std::optional<std::string> confirmed;
        bool failsAll; // every item fails with the refusal text
        bool clean;    // the result may be shown as a success
    };
    // The text was built for the allowed item. One added blank is enough to make it another
    // command, so the comparison is exact. The last two cases use the same items and differ only
    // in whether a command was confirmed.
    const std::vector<Case> cases{
        {"no confirmation at all", allowed, std::nullopt, true, false},
        {"another text", allowed, text + " ", true, false},
        // Nothing may go any more although the user confirmed a command: refused, and not a success.
        {"confirmed, but nothing is allowed now", protectedOnly, text, false, false},
        // Nothing allowed and nothing promised: an ordinary refusal.
        {"nothing allowed, nothing confirmed", protectedOnly, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CleanupResult result =
            SystemRemoval::removeSystemItems(context, c.items, context.systemPolicy(), {}, c.confirmed);
        // An item lands in exactly one of the two lists: the allowed one counts as 1 failed and 0
        // refused, the protected one as 0 and 1.
        EXPECT_EQ(result.failed.size(), c.failsAll ? c.items.size() : 0u);
        EXPECT_EQ(result.refused.size(), c.failsAll ? 0u : c.items.size());
        // The last two cases have the same failed and refused counts but differ here, so the
        // result must also reflect that a confirmed command was not carried out.
        EXPECT_EQ(result.isClean(), c.clean);
    }
    EXPECT_EQ(runs, 0);
}

// Promised stops: folded into the one command, refused when launchd changed, re-checked after.
TEST(SystemRemoval, StopsAreCheckedBeforeAndAfterTheRun) {
    RemovalWorld world;
    const fs::path daemons = world.rootPath / "Library/LaunchDaemons";
    world.system.plist("Library/LaunchDaemons/com.example.kept.plist", {{"Label", "com.example.kept"}});
    world.system.plist("Library/LaunchDaemons/com.example.moved.plist", {{"Label", "com.example.moved"}});
    // The first job is loaded from the plist its promise names. The second is loaded from another
    // file, so its promise no longer holds.
    world.extensions->loadJob("com.example.kept", (daemons / "com.example.kept.plist").string());
    world.extensions->loadJob("com.example.moved", "/Library/LaunchDaemons/other.plist");
    ScanContext context = world.context();
    context.privilegedRun = [&](const MaintenanceTask& task, std::stop_token) {
        // The daemon runs the command; here the items go and the stopped job stays loaded.
        for (const auto& path : task.privileged->removal()->paths)
            fs::remove_all(path);
        return CommandResult(0, "");
    };
    const std::vector<ScanItem> items{ScanItem(daemons / "com.example.kept.plist", 1),
                                      ScanItem(daemons / "com.example.moved.plist", 1)};
    const std::string keptPath = (daemons / "com.example.kept.plist").string();
    // The kept job is promised twice on purpose: the command may stop it only once, while the list
    // of promises keeps both entries.
    const std::vector<PromisedStop> stopping{
        promise(daemons / "com.example.kept.plist", "com.example.kept", keptPath),
        promise(daemons / "com.example.kept.plist", "com.example.kept", keptPath),
        promise(daemons / "com.example.moved.plist", "com.example.moved",
                (daemons / "com.example.moved.plist").string()),
    };
    const SystemSafetyPolicy policy = context.extensionPolicy();

    const SystemRemoval plan = SystemRemoval::systemRemoval(context, items, policy, stopping);
    ASSERT_TRUE(plan.script);
    const std::string stop = world.extensions->command(SystemChange::stopJob(
        "com.example.kept", LaunchDomain::system(), JobExpectation::loadedFrom(keptPath)));
    // Moves on by one character after each match, so overlapping matches count as well: "aa"
    // occurs twice in "aaa".
    const auto count = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(plan.script->command, stop), 1u) << plan.script->command;
    // The closing quote matters: the plist path also contains the label, followed by ".plist", and
    // may stay in the command because the file is still removed.
    EXPECT_EQ(plan.script->command.find("com.example.moved'"), std::string::npos)
        << "no stop for the moved job";
    const std::string changed =
        "com.example.moved wurde nicht gestoppt: launchd zeigt den Job nicht mehr wie bei der Bestätigung.";
    EXPECT_EQ(plan.notStopped, std::vector<std::string>{changed});

    // The plan shown for confirmation and the one used for removal must produce the same text, or
    // an unchanged system would be refused. Of three promises the two for the kept job remain.
    const SystemRemoval::Promise promised =
        SystemRemoval::systemRemovalPlan(context, items, policy, stopping);
    EXPECT_EQ(promised.command, plan.script->command);
    EXPECT_EQ(promised.stops.size(), 2u) << "each promise of the kept job stays";

    // Passes the same items, policy and stops the command was built from; the stops are part of
    // its text, so a different list would not match the confirmation.
    const CleanupResult result =
        SystemRemoval::removeSystemItems(context, items, policy, stopping, plan.script->command);
    // A stop that was dropped does not hold back the file: the moved job's plist is deleted too.
    EXPECT_EQ(urls(result.deleted), urls(items));
    // The check's message first, then one re-check per stop of the plan.
    ASSERT_EQ(result.notStopped.size(), 3u);
    // Three messages in all: one for the moved job from the check before the run, then two for the
    // kept job, which was promised twice and is still loaded afterwards.
    EXPECT_EQ(result.notStopped[0], changed);
    EXPECT_EQ(result.notStopped[1], result.notStopped[2]);
    EXPECT_TRUE(result.notStopped[1].starts_with(
        "com.example.kept wurde nicht gestoppt: launchd führt den Job weiter aus"))
        << result.notStopped[1];

    // The counter is read first because the steps above have already asked launchd; with an empty
    // item list it must not grow, although stops are passed.
    const int asked = world.extensions->launchdQuestions();
    EXPECT_FALSE(SystemRemoval::systemRemovalPlan(context, {}, policy, stopping).command);
    EXPECT_EQ(world.extensions->launchdQuestions(), asked) << "no items, no launchd";
}

TEST(SystemRemoval, ShownStopsCarryTheCommandForTheCurrentPath) {
    RemovalWorld world;
    const fs::path plist =
        world.system.plist("Library/LaunchDaemons/com.example.job.plist", {{"Label", "com.example.job"}});
    // The loaded job, the promise and the expected command all use this one spelling, since a
    // temporary folder may be reached through a symbolic link and the paths are compared as text.
    const std::string path = CanonicalPath::of(plist);
    world.extensions->loadJob("com.example.job", path);
    const ScanContext context = world.context();
    // Carries no path, so the path expected below can only come from launchd's current answer.
    const PromisedStop notPromised = promise(path, "com.example.job", std::nullopt);

    const std::vector<ShownStop> shown = SystemRemoval::shownStops(context, {notPromised});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].stop.launchdPath, path);
    EXPECT_EQ(shown[0].command,
              world.extensions->command(SystemChange::stopJob("com.example.job", LaunchDomain::system(),
                                                              JobExpectation::loadedFrom(path))));
    // The same promise yields nothing once the job is unloaded: what is shown follows launchd's
    // state at the time of the call.
    world.extensions->unloadJob("com.example.job");
    EXPECT_TRUE(SystemRemoval::shownStops(context, {notPromised}).empty());
}

} // namespace
} // namespace kestrane
