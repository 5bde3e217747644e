/*
 * Tests how a stop of a launchd job that was promised to the user is checked, carried out and
 * reported on after the removal. The tests script launchd's answer with setJob and then call
 * LaunchJobStops or RemovalSideSteps with a context holding that same scripted object. Its
 * askedJobs and applied lists then show what was asked and what was run. A promise is the plist
 * path confirmed as the job's source, or nothing if no stop was confirmed. The check weighs it
 * against launchd's present answer, and only a check that says proceed leads to a change being
 * applied.
 */
#include "engine/cleanup/LaunchJobStops.h"
#include "engine/cleanup/RemovalSideSteps.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/extensions/ExtensionSystem.h"
#include "engine/foundation/CommandResult.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/history/CleanupHistory.h"
#include "engine/storage/ICloudDrive.h"
#include "engine/storage/LiveICloudDrive.h"
#include "tests/engine/cleanup/ScriptedExtensionSystem.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;
using testing::ScriptedExtensionSystem;
using Check = StopOutcome::Check;

// Begins with a space because the tests put the job's label straight in front of it.
const std::string notAsConfirmed =
    " wurde nicht gestoppt: launchd zeigt den Job nicht mehr wie bei der Bestätigung.";

// A fixture system root with one protected macOS label, an agent in the home and a daemon in
// the system's folder; launchd is scripted.
class LaunchJobStopsTest : public ::testing::Test {
protected:
    // The members are initialised in the order they are declared, and the later ones build on the
    // earlier: the plists are written below root, makeContext reads root and launchd, and the
    // items take the plist paths. Moving one up would use an object that does not exist yet.
    MacTree root{MacTree::Kind::systemRoot};
    // File name and label differ on purpose, so a protection that went by the file name would not
    // match the label the tests ask about.
    fs::path protectedPlist =
        root.plist("System/Library/LaunchDaemons/com.vendor.core.plist", {{"Label", "org.os.protected"}});
    fs::path agentPlist = root.plist("Users/me/Library/LaunchAgents/org.example.agent.plist",
                                     {{"Label", "org.example.agent"}, {"Program", "/usr/bin/true"}});
    fs::path daemonPlist = root.plist("Library/LaunchDaemons/org.example.daemon.plist",
                                      {{"Label", "org.example.daemon"}, {"Program", "/usr/bin/true"}});
    // Another spelling of the agent's file, as launchd may report it.
    fs::path agentAlias = root.symlink("Users/me/Agents", root / "Users/me/Library/LaunchAgents");
    // Shared with the context, so a test can change the answers and read the records after the
    // context has been built.
    std::shared_ptr<ScriptedExtensionSystem> launchd = std::make_shared<ScriptedExtensionSystem>();
    ScanContext context = makeContext();

    LaunchItem agent{agentPlist, "org.example.agent", "/usr/bin/true", LaunchItem::Scope::user,
                     false,      std::nullopt,        std::nullopt,    std::nullopt};
    LaunchItem daemon{daemonPlist, "org.example.daemon", "/usr/bin/true", LaunchItem::Scope::daemon,
                      false,       std::nullopt,         std::nullopt,    std::nullopt};
    // The agent's domain belongs to the user running the tests, so its name varies between
    // machines and is never written out in an expectation.
    LaunchDomain gui = LaunchDomain::gui(static_cast<std::uint32_t>(::getuid()));

    // Runs while the fixture's members are still being initialised, so it may only use root and
    // launchd, which are declared before context.
    ScanContext makeContext() {
        const fs::path home = root / "Users/me";
        ScanContext made = testing::fixtureContext({.home = home, .systemRoot = root.root()});
        made.history = CleanupHistory::at(root / "history.json", root / "Trash");
        made.iCloud = std::make_shared<LiveICloudDrive>(home);
        made.extensionSystem = launchd;
        return made;
    }
};

// With a promise, only the identical path text lets the stop go on; every other answer, even an
// unreadable one, is refused. Without a promise, the job matters only if launchd loaded it from
// the item's own file, and anything else counts as not loaded.
TEST_F(LaunchJobStopsTest, CheckTable) {
    const std::string own = agentPlist.string();
    // The alias reaches the agent's own file through the symlinked folder: same file, different
    // text. The foreign path ends in the same file name but lies in another folder, so a match on
    // the file name alone would show up as a failure.
    const std::string alias = (agentAlias / "org.example.agent.plist").string();
    const std::string foreign = (root / "elsewhere/org.example.agent.plist").string();
    struct Case {
        const char* name;
        std::optional<std::string> promised;
        std::optional<LoadedJob> launchdNow;
        Check expected;
    };
    const std::vector<Case> cases = {
        {"still loaded from the promised path", own, LoadedJob::loaded(own), Check::proceed(own)},
        {"now loaded from another file", own, LoadedJob::loaded(foreign),
         Check::refused(agent.label + notAsConfirmed)},
        {"no longer loaded", own, LoadedJob::notLoaded(), Check::refused(agent.label + notAsConfirmed)},
        {"launchd unreadable", own, std::nullopt, Check::refused(agent.label + notAsConfirmed)},
        {"loaded without a path", own, LoadedJob::loaded(std::nullopt),
         Check::refused(agent.label + notAsConfirmed)},
        // The same file under another spelling: the shell guard compares launchd's text, so the
        // promise no longer holds as confirmed.
        {"expectation text differs", own, LoadedJob::loaded(alias),
         Check::refused(agent.label + notAsConfirmed)},
        {"unpromised and still unloaded", std::nullopt, LoadedJob::notLoaded(), Check::notLoaded()},
        {"unpromised and unreadable", std::nullopt, std::nullopt, Check::notLoaded()},
        {"unpromised, loaded from another file", std::nullopt, LoadedJob::loaded(foreign),
         Check::notLoaded()},
        {"unpromised, loaded since from its own file", std::nullopt, LoadedJob::loaded(alias),
         Check::proceed(alias)},
    };
    // Each round overwrites the scripted answer for the same label, so the rows do not depend on
    // one another. An empty launchdNow stands for launchd being unreadable, which differs from
    // notLoaded.
    for (const auto& c : cases) {
        launchd->setJob(gui, agent.label, c.launchdNow);
        EXPECT_EQ(LaunchJobStops::check(context, PromisedStop{agent, c.promised}), c.expected) << c.name;
    }
}

TEST_F(LaunchJobStopsTest, ProtectedAndUnreadableItemsAreRefusedBeforeLaunchdIsAsked) {
    LaunchItem macOS{protectedPlist, "org.os.protected", std::nullopt, LaunchItem::Scope::daemon,
                     false,          std::nullopt,       std::nullopt, std::nullopt};
    // Has the agent's intact plist but carries a read error, so the refusal can only come from the
    // item's readError, whose text becomes the reason after the label.
    LaunchItem broken{agentPlist, "org.example.broken", std::nullopt, LaunchItem::Scope::user,
                      false,      std::nullopt,         std::nullopt, std::nullopt};
    broken.readError = "Die Datei ist keine Eigenschaftsliste.";
    // launchd would report exactly the promised path, so the promise itself holds and the refusal
    // rests on the label alone.
    launchd->setJob(LaunchDomain::system(), macOS.label, LoadedJob::loaded(protectedPlist.string()));

    EXPECT_EQ(LaunchJobStops::check(context, PromisedStop{macOS, protectedPlist.string()}),
              Check::refused("org.os.protected wurde nicht gestoppt: Dieses Label gehört zu einem Dienst von "
                             "macOS. Kestrane übergibt es nie an launchctl."));
    EXPECT_EQ(
        LaunchJobStops::check(context, PromisedStop{broken, std::nullopt}),
        Check::refused("org.example.broken wurde nicht gestoppt: Die Datei ist keine Eigenschaftsliste."));
    EXPECT_FALSE(LaunchJobStops::ownJob(context, macOS));
    // Covers all three calls above: neither check nor ownJob may put a question to launchd about
    // such items.
    EXPECT_TRUE(launchd->askedJobs.empty());
}

TEST_F(LaunchJobStopsTest, DaemonsAreAskedInTheSystemDomainAgentsInTheUsersGuiDomain) {
    launchd->setJob(LaunchDomain::system(), daemon.label, LoadedJob::loaded(daemonPlist.string()));
    launchd->setJob(gui, agent.label, LoadedJob::loaded(agentPlist.string()));
    EXPECT_EQ(LaunchJobStops::ownJob(context, daemon), daemonPlist.string());
    EXPECT_EQ(LaunchJobStops::ownJob(context, agent), agentPlist.string());
    // The whole list is compared, so each ownJob call asks exactly once, in its own domain, and
    // does not try the other one as a fallback.
    EXPECT_EQ(launchd->askedJobs,
              (std::vector<std::string>{"system/org.example.daemon", gui.name() + "/org.example.agent"}));
    // The command carries the path as an expectation, so the condition that was checked travels
    // with the stop and can be tested again when it runs.
    EXPECT_EQ(LaunchJobStops::stopCommand(context, daemon, daemonPlist.string()),
              SystemChange::stopJob(daemon.label, LaunchDomain::system(),
                                    JobExpectation::loadedFrom(daemonPlist.string()))
                  .command());
}

TEST_F(LaunchJobStopsTest, StillRunningAfterTheRemoval) {
    const std::string path = daemonPlist.string();
    // An unreadable answer must not pass for success: the note says that the outcome could not be
    // read.
    launchd->setJob(LaunchDomain::system(), daemon.label, std::nullopt);
    EXPECT_EQ(LaunchJobStops::stillRunning(context, daemon, path),
              "org.example.daemon: Ob der Job gestoppt wurde, ließ sich bei launchd nicht lesen.");
    // Each of these means the removed plist's job is gone. A job with the same label from another
    // file, or from no known file, is not the one that was to be stopped.
    for (const auto& gone :
         {LoadedJob::notLoaded(), LoadedJob::loaded(std::nullopt), LoadedJob::loaded("/other.plist")}) {
        launchd->setJob(LaunchDomain::system(), daemon.label, gone);
        EXPECT_FALSE(LaunchJobStops::stillRunning(context, daemon, path));
    }
    launchd->setJob(LaunchDomain::system(), daemon.label, LoadedJob::loaded(path));
    // The note shows the path as seen from the fixture's system root, so the temporary folder in
    // front of /Library does not appear.
    EXPECT_EQ(LaunchJobStops::stillRunning(context, daemon, path),
              "org.example.daemon wurde nicht gestoppt: launchd führt den Job weiter aus "
              "/Library/LaunchDaemons/org.example.daemon.plist.");
}

// The plist's path is set apart from the sentence, as the label is: a right-to-left mark in a file
// name must not turn the rest of the note around.
TEST_F(LaunchJobStopsTest, StillRunningSetsThePlistsPathApart) {
    // U+202E switches the following text to right-to-left. The path is only passed as text, both
    // as launchd's answer and as the argument, so no such file has to be created.
    const fs::path odd = daemonPlist.parent_path() / "org.ex\u202Eample.plist";
    launchd->setJob(LaunchDomain::system(), daemon.label, LoadedJob::loaded(odd.string()));
    const auto note = LaunchJobStops::stillRunning(context, daemon, odd.string());
    // Must be an assertion that ends the test, because the next line dereferences the optional.
    ASSERT_TRUE(note);
    EXPECT_NE(note->find(UnicodeText::isolated(context.displayPath(odd))), std::string::npos) << *note;
}

TEST_F(LaunchJobStopsTest, StopAppliesTheCheckedStopAndReportsItsOutcome) {
    const std::string path = daemonPlist.string();
    launchd->setJob(LaunchDomain::system(), daemon.label, LoadedJob::loaded(path));
    EXPECT_EQ(RemovalSideSteps::stop(context, PromisedStop{daemon, path}), StopOutcome::stopped());
    ASSERT_EQ(launchd->applied.size(), 1u);
    EXPECT_EQ(launchd->applied[0],
              SystemChange::stopJob(daemon.label, LaunchDomain::system(), JobExpectation::loadedFrom(path)));

    // The scripted job stays loaded after the first stop, so this second one passes the check
    // again and reaches the failing command. The output's outer blanks and line break are trimmed
    // before it joins the message.
    launchd->applyResult = CommandResult(1, "  Boot-out failed: 5: Input/output error\n");
    EXPECT_EQ(
        RemovalSideSteps::stop(context, PromisedStop{daemon, path}),
        StopOutcome::refused("org.example.daemon wurde nicht gestoppt: Fehlgeschlagen (Code 1): Boot-out "
                             "failed: 5: Input/output error"));

    // One answer from launchd, two outcomes: without a promise there is nothing to do, while with
    // one the job is no longer as confirmed and the stop is refused.
    launchd->setJob(LaunchDomain::system(), daemon.label, LoadedJob::notLoaded());
    EXPECT_EQ(RemovalSideSteps::stop(context, PromisedStop{daemon, std::nullopt}),
              StopOutcome::notRunningHere());
    EXPECT_EQ(RemovalSideSteps::stop(context, PromisedStop{daemon, path}),
              StopOutcome::refused(daemon.label + notAsConfirmed));
    // The two entries are the successful stop and the failed one; a failed command still counts as
    // applied.
    EXPECT_EQ(launchd->applied.size(), 2u) << "refused and unneeded stops run nothing";
}

} // namespace
} // namespace kestrane
