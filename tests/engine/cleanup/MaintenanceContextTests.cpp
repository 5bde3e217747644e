/*
 * Tests the layer that settles maintenance tasks before a runner sees them, loads malware rules
 * from XProtect bundles, and forms the Mail and purgeable-space tasks from what probes report. The
 * fixture supplies a scripted Mail probe and runner steps that only record commands, so an empty
 * ran list proves that a task was stopped beforehand. One test swaps in the live probes and starts
 * a real process for them to find.
 */
#include "engine/cleanup/MaintenanceContext.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/foundation/CommandResult.h"
#include "engine/history/CleanupHistory.h"
#include "engine/maintenance/MailSpeedUp.h"
#include "engine/maintenance/MaintenanceTask.h"
#include "engine/maintenance/PurgeableSpace.h"
#include "engine/protection/XProtectRules.h"
#include "engine/storage/ICloudDrive.h"
#include "engine/storage/LiveICloudDrive.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// An empty command and a given reason are two separate ways for a task to be unable to run, and a
// test may combine them.
MaintenanceTask task(std::string id, std::string command,
                     std::optional<std::string> unavailable = std::nullopt) {
    MaintenanceTask made;
    made.id = std::move(id);
    made.command = std::move(command);
    made.unavailableReason = std::move(unavailable);
    return made;
}

// A context over a fixture home whose Mail probe the test sets, and runner steps that start
// nothing but note every command that would have run.
class MaintenanceThroughContext : public ::testing::Test {
protected:
    // Declared first because makeContext builds its paths from home while the members are being
    // initialised.
    testing::MacTree home{testing::MacTree::Kind::home};
    // Three states: true for running, false for not running, and empty when the probe cannot tell.
    std::optional<bool> mailRuns = false;
    std::vector<std::string> ran;
    ScanContext context = makeContext();
    MaintenanceRunner::Steps steps = makeSteps();

    ScanContext makeContext() {
        ScanContext made = testing::fixtureContext({.home = home.root(), .systemRoot = home.root()});
        made.history = CleanupHistory::at(home / "history.json", home / "Trash");
        made.iCloud = std::make_shared<LiveICloudDrive>(home.root());
        // The probe captures the fixture and reads mailRuns when it is called, so a test can
        // change the answer after the context was built. The context must not outlive the fixture.
        made.probes = MaintenanceProbes{.mailRuns = [this] { return mailRuns; }};
        return made;
    }

    MaintenanceRunner::Steps makeSteps() {
        MaintenanceRunner::Steps made;
        made.mayRunForReal = [] { return true; };
        made.execute = [this](const ToolCommand& command, std::stop_token) {
            // The tests expect the task's command as the last argument, so that is the one
            // recorded. A command without arguments is noted as an empty string, since back() on
            // an empty vector is undefined.
            ran.push_back(command.arguments.empty() ? std::string() : command.arguments.back());
            return CommandResult(0, "ran " + ran.back());
        };
        return made;
    }
};

TEST_F(MaintenanceThroughContext, SettlesWhatCannotRunBeforeTheRunner) {
    // This task has both an empty command and a reason. The answer names the reason, so the reason
    // is looked at before the command.
    const auto unavailable =
        MaintenanceContext::runMaintenance(context, task("a", "", "nur mit APFS."), steps);
    EXPECT_EQ(unavailable, CommandResult(-1, "Nicht ausgeführt: nur mit APFS."));
    // The result counts as started although no command ran, so callers cannot use didStart to tell
    // a refusal from a run; the code -1 and the text do that.
    EXPECT_TRUE(unavailable.didStart);
    EXPECT_EQ(MaintenanceContext::runMaintenance(context, task("b", ""), steps),
              CommandResult(-1, "Nicht ausgeführt: kein Befehl."));

    // The Mail rule goes by the task's id, not its command: with Mail running, the task called
    // other is not refused.
    const MaintenanceTask mail = task(std::string(MailSpeedUp::taskID), "compact-mail");
    mailRuns = true;
    EXPECT_EQ(MaintenanceContext::refusal(context, mail), MailSpeedUp::mailRunningRefusal());
    EXPECT_EQ(MaintenanceContext::runMaintenance(context, mail, steps), MailSpeedUp::mailRunningRefusal());
    EXPECT_EQ(MaintenanceContext::refusal(context, task("other", "x")), std::nullopt);
    // Covers the unavailable task, the one without a command and the refused Mail task together.
    EXPECT_TRUE(ran.empty());

    // A probe that cannot tell lets the task run, and the runner's answer comes back unchanged.
    mailRuns = std::nullopt;
    EXPECT_EQ(MaintenanceContext::runMaintenance(context, mail, steps), CommandResult(0, "ran compact-mail"));
    EXPECT_EQ(ran, std::vector<std::string>{"compact-mail"});
}

TEST_F(MaintenanceThroughContext, SeveralTasksRefusedAloneTheRestTogether) {
    // The vector is spelled out to select the overload for several tasks; a bare pair of braces
    // could also stand for a single task.
    EXPECT_TRUE(MaintenanceContext::runMaintenance(context, std::vector<MaintenanceTask>{}, steps).empty());
    EXPECT_TRUE(ran.empty());

    mailRuns = true;
    // One task can run and three cannot, each for a different reason. A refusal must not hold back
    // the others, and every task gets an entry under its id.
    const auto results = MaintenanceContext::runMaintenance(
        context,
        {task("flush", "flush-cmd"), task(std::string(MailSpeedUp::taskID), "compact-mail"), task("none", ""),
         task("gone", "x", "fehlt hier.")},
        steps);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results.at("flush"), CommandResult(0, "ran flush-cmd"));
    EXPECT_EQ(results.at(std::string(MailSpeedUp::taskID)), MailSpeedUp::mailRunningRefusal());
    EXPECT_EQ(results.at("none").output, "Nicht ausgeführt: kein Befehl.");
    EXPECT_EQ(results.at("gone").output, "Nicht ausgeführt: fehlt hier.");
    EXPECT_EQ(ran, std::vector<std::string>{"flush-cmd"});

    // A later task with the same id replaces the earlier answer.
    const auto twice =
        MaintenanceContext::runMaintenance(context, {task("t", "", "erst."), task("t", "zweit")}, steps);
    // The first task is refused for its reason and the second one runs, so the kept answer is the
    // later one and not the first one settled.
    EXPECT_EQ(twice.at("t"), CommandResult(0, "ran zweit"));
}

TEST_F(MaintenanceThroughContext, MalwareRulesFromTheNewestBundle) {
    // The fixture's files belong to whoever runs the tests.
    const std::set<std::uint32_t> owners{0, static_cast<std::uint32_t>(::geteuid())};
    const fs::path bundle = home.folder("XProtect.bundle");
    // The folder exists but has neither Info.plist nor rules, and an empty bundle is an error, not
    // an empty rule set.
    EXPECT_THROW(MaintenanceContext::malwareRules({bundle}, owners), XProtectRules::ReadError);
    home.plist("XProtect.bundle/Contents/Info.plist", {{"CFBundleShortVersionString", "5300"}});
    home.file("XProtect.bundle/Contents/Resources/XProtect.yara", "rule A { condition: false }");
    const auto rules = MaintenanceContext::malwareRules({bundle}, owners);
    EXPECT_EQ(rules->version(), "5300");
    EXPECT_EQ(rules->timeout(), 10);
    EXPECT_EQ(rules->ruleCount(), 1u);
    // The file is overwritten between two calls, so the error also shows that the rules are read
    // anew and not kept from the call before. Text that does not compile raises a different
    // exception from a file that cannot be found.
    home.file("XProtect.bundle/Contents/Resources/XProtect.yara", "rule {");
    EXPECT_THROW(MaintenanceContext::malwareRules({bundle}, owners), YaraCompileError);
    // This system has no XProtect bundle at the live places.
    EXPECT_THROW(MaintenanceContext::malwareRules(context), XProtectRules::ReadError);
}

// The context's system root is the fixture home, so the bundle is written at its usual place below
// that folder and no list of bundles is passed. Two rules and another version tell this result
// apart from the one in the test before.
TEST_F(MaintenanceThroughContext, MalwareRulesComeFromTheBundlesBelowTheSystemRoot) {
    home.plist("Library/Apple/System/Library/CoreServices/XProtect.bundle/Contents/Info.plist",
               {{"CFBundleShortVersionString", "5291"}});
    home.file("Library/Apple/System/Library/CoreServices/XProtect.bundle/Contents/Resources/XProtect.yara",
              "rule A { condition: false } rule B { condition: false }");
    const auto rules = MaintenanceContext::malwareRules(context);
    EXPECT_EQ(rules->version(), "5291");
    EXPECT_EQ(rules->ruleCount(), 2u);

    // The live system has no bundle at either place.
    try {
        MaintenanceContext::malwareRules(ScanContext::live());
        FAIL() << "no live bundle here";
    } catch (const XProtectRules::ReadError& error) {
        EXPECT_STREQ(error.what(), "Die Datei „XProtect.yara“ wurde nicht gefunden.");
    }
}

// A real process whose executable lies inside a Mail bundle, and the live probes that find it.
TEST_F(MaintenanceThroughContext, MailTaskWhileAFixtureMailRunsIsRefusedAndStartsNothing) {
    const fs::path mailIndex = home / "Library/Mail/V10/MailData/Envelope Index";
    fs::create_directories(mailIndex.parent_path());
    // Names V10 as the version folder in use, the one that holds the index created here.
    std::ofstream(home / "Library/Mail/PersistenceInfo.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>LastUsedVersionDirectoryName</key>"
           "<string>V10</string></dict></plist>";
    // The index exists but is no SQLite file, so reading its page counts fails while the path
    // itself is found.
    std::ofstream(mailIndex) << "not a database";
    const fs::path mail = home / "Mail.app/Contents/MacOS/Mail";
    fs::create_directories(mail.parent_path());
    // A copy of sleep gives a harmless process whose executable path lies inside Mail.app, which
    // the probe can find without the real Mail.
    fs::copy_file("/bin/sleep", mail);
    // The child goes straight to execl. If that fails, _exit ends it without running the test
    // program's exit handlers or flushing its buffers a second time. The 30 seconds limit how long
    // the process stays if an assertion ends the test before the kill.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(mail.c_str(), "Mail", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    const MaintenanceProbes live = MaintenanceProbes::live();
    // fork returns before the child has replaced its image, so the probe may not see it at once.
    // The loop waits at most 500 times 10 ms, about 5 seconds, and treats an empty answer like
    // false.
    for (int i = 0; i < 500 && live.mailRuns() != true; ++i)
        ::usleep(10000);
    // Replaces the scripted probe, so the refusal below comes from the real process and not from
    // mailRuns.
    context.probes = live;

    // The local variable hides the helper function task for the rest of this test.
    const MaintenanceTask task = MaintenanceContext::mailTask(context, live);
    EXPECT_EQ(task.id, MailSpeedUp::taskID);
    EXPECT_FALSE(task.command.empty());
    // The page counts cannot be read, but Mail runs: the caution alone.
    EXPECT_EQ(task.reading, (MaintenanceReading{MaintenanceReading::Kind::caution,
                                                "Mail läuft; bitte Mail beenden, dann erneut ausführen."}));
    // The task does have a command, so only the running process can be the reason for the refusal.
    EXPECT_EQ(MaintenanceContext::runMaintenance(context, task, steps), MailSpeedUp::mailRunningRefusal());
    EXPECT_TRUE(ran.empty());

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST_F(MaintenanceThroughContext, PurgeableTaskFormsFromToolAndEstimate) {
    int estimates = 0;
    // Builds an estimator that returns a fixed value and counts its calls. The counter is captured
    // by reference and the value by copy, because bytes is gone once the outer lambda returns.
    const auto estimate = [&](std::optional<std::int64_t> bytes) {
        return [&estimates, bytes] {
            ++estimates;
            return bytes;
        };
    };
    // Without the tool there is no task at all, and the estimator is not even called, as the
    // unchanged counter shows.
    EXPECT_EQ(MaintenanceContext::purgeableTask(context, std::nullopt, estimate(5)), std::nullopt);
    EXPECT_EQ(estimates, 0);
    const fs::path tool = "/opt/Kestrane/KestranePurge";
    EXPECT_EQ(MaintenanceContext::purgeableTask(context, tool, estimate(std::nullopt)),
              PurgeableSpace::unreadable());
    EXPECT_EQ(MaintenanceContext::purgeableTask(context, tool, estimate(0)),
              PurgeableSpace::nothingPurgeable());
    // A negative estimate is treated like zero, so no task offers to free a negative amount.
    EXPECT_EQ(MaintenanceContext::purgeableTask(context, tool, estimate(-3)),
              PurgeableSpace::nothingPurgeable());
    EXPECT_EQ(MaintenanceContext::purgeableTask(context, tool, estimate(42)), PurgeableSpace::task(tool, 42));
    // One call each for the empty, 0, -3 and 42 estimates; a second call within one of them would
    // raise the count.
    EXPECT_EQ(estimates, 4);
    // Here the root volume names no estimate.
    EXPECT_EQ(MaintenanceContext::purgeableTask(context, tool), PurgeableSpace::unreadable());
}

} // namespace
} // namespace kestrane
