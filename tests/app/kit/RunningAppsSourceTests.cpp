/*
 * Checks how RunningAppsSource reports running apps and programs and how it ends them. Most tests
 * inject a Services struct of lambdas, so each one fixes the process table, application records
 * and parent map it needs and sees which operations were used. The live tests at the end use the
 * default services on real processes, started from a temporary bundle that LiveBundle builds.
 * contextWith decides whether a source answers from a simulated set of identifiers or goes to its
 * services. Live children must have executed their program before they are counted, so those tests
 * poll first.
 */
#include "app/kit/RunningAppsSource.h"
#include "engine/cleanup/Cleaner.h"
#include "platform/Processes.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/TempDir.h"

#include <QSignalSpy>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kestrane::BundleProcesses;
using kestrane::ScanContext;
using kestrane::testing::TempDir;
using kestrane::ui::AppToQuit;
using kestrane::ui::BundleProgram;
using kestrane::ui::RunningApplication;
using kestrane::ui::RunningAppsSource;
using Paths = std::optional<std::vector<std::string>>;

// Without a value, runningApps stays as the fixture context made it and the source goes to its
// services. A set replaces it with exactly those identifiers, and an empty set is still a
// simulation, since the check asks whether a set was given and not whether it has entries.
ScanContext contextWith(std::optional<std::set<std::string>> simulated) {
    ScanContext context =
        kestrane::testing::fixtureContext({.home = "/nonexistent-home"}, kestrane::testing::neverTrashes());
    if (simulated) context.runningApps = kestrane::RunningApps::only(std::move(*simulated));
    return context;
}

// Operations that fail the test when any of them is used.
RunningAppsSource::Services untouchable() {
    // ADD_FAILURE records the failure and carries on, so the lambdas with a result still have to
    // return something. They return empty values, which only let the test run to its end.
    return {
        .terminate = [](const std::string&) { ADD_FAILURE() << "terminate"; },
        .endProgram = [](std::int32_t, const fs::path&, bool) { ADD_FAILURE() << "endProgram"; },
        .listPaths = []() -> Paths {
            ADD_FAILURE() << "listPaths";
            return std::nullopt;
        },
        .listOwnPaths = [](const fs::path&) -> Paths {
            ADD_FAILURE() << "listOwnPaths";
            return std::nullopt;
        },
        .applications =
            [] {
                ADD_FAILURE() << "applications";
                return std::vector<RunningApplication>{};
            },
        .requestQuit = [](const RunningApplication&) { ADD_FAILURE() << "requestQuit"; },
        .runningInside =
            [](const fs::path&) {
                ADD_FAILURE() << "runningInside";
                return std::vector<BundleProcesses::Listed>{};
            },
        .parents =
            [] {
                ADD_FAILURE() << "parents";
                return std::optional<RunningAppsSource::ParentMap>{};
            },
    };
}

// Goes through the queries and both ending actions with a simulated set. Only quit changes
// anything: it takes com.a out of the set and emits the signal once, and later answers see the
// smaller set.
TEST(RunningAppsSource, SimulationAnswersFromTheContextAndTouchesNoProgram) {
    RunningAppsSource source(contextWith(std::set<std::string>{"com.a", "com.b"}), untouchable());
    QSignalSpy changed(&source, &RunningAppsSource::runningAppsChanged);

    EXPECT_EQ(source.bundleIDs(), (std::set<std::string>{"com.a", "com.b"}));
    source.quit("com.a");
    EXPECT_EQ(source.bundleIDs(), (std::set<std::string>{"com.b"}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(source.runningBundleIDs(), QStringList{QStringLiteral("com.b")});
    EXPECT_TRUE(source.names().empty());
    // A false here is a definite answer. The result is an optional, and an empty one would not
    // compare equal to false.
    EXPECT_EQ(source.runsProgram("/Applications/A.app", {}), false);
    EXPECT_EQ(source.runsProgram("/Applications/A.app", {"/x"}), false);
    EXPECT_EQ(source.runsOwnProgram("/Applications/A.app"), false);
    EXPECT_TRUE(source.programs("/Applications/A.app", "com.a").empty());
    // There is no result to look at. The check lies in the services: reaching endProgram or
    // requestQuit, even with force set, would fail the test.
    source.end(BundleProgram{42, "/Applications/A.app", "/Applications/A.app/Contents/MacOS/A", false}, true);
}

// The answer has three states: true, false, and no value when a table that is needed cannot be
// read. The own paths matter only when a stop set is given, because a path in that set still
// counts if a process of the same user runs it.
TEST(RunningAppsSource, RunsProgramReadsOwnPathsOnlyForAStopSet) {
    const fs::path bundle = "/Applications/Tool.app";
    const std::string inside = "/Applications/Tool.app/Contents/MacOS/Tool";
    struct Case {
        const char* name;
        Paths all;
        Paths own;
        std::set<std::string> stopped;
        std::optional<bool> expected;
        bool readsOwn;
    };
    // In the last three cases the full list and the stop set both hold the inside path, so the own
    // list decides: empty gives false, the path gives true, unreadable gives no value. An empty
    // list is written out as a vector because a plain empty Paths has no value and would mean an
    // unreadable table.
    const std::vector<Case> cases = {
        {"unreadable table", std::nullopt, Paths(std::vector<std::string>{}), {}, std::nullopt, false},
        {"running, nothing stopped", Paths{{"/bin/sh", inside}}, std::nullopt, {}, true, false},
        {"not running", Paths{{"/bin/sh"}}, std::nullopt, {}, false, false},
        {"stopped path of another user",
         Paths{{inside}},
         Paths(std::vector<std::string>{}),
         {inside},
         false,
         true},
        {"own process counts though stopped", Paths{{inside}}, Paths{{inside}}, {inside}, true, true},
        {"own paths unreadable", Paths{{inside}}, std::nullopt, {inside}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool readOwn = false;
        // Only the two listing services are named; the other members keep the defaults of
        // Services. The lambdas capture by reference, which works because the case and readOwn
        // outlive the source.
        RunningAppsSource source(contextWith(std::nullopt), {.listPaths = [&] { return c.all; },
                                                             .listOwnPaths =
                                                                 [&](const fs::path&) {
                                                                     readOwn = true;
                                                                     return c.own;
                                                                 }});
        EXPECT_EQ(source.runsProgram(bundle, c.stopped), c.expected);
        EXPECT_EQ(readOwn, c.readsOwn);
    }
}

// An empty list means that nothing of this user runs there, a missing list that nobody knows.
// Callers get false for the first and no value for the second.
TEST(RunningAppsSource, RunsOwnProgramTellsEmptyFromUnreadable) {
    const std::vector<std::pair<Paths, std::optional<bool>>> cases = {
        {std::nullopt, std::nullopt},
        {Paths(std::vector<std::string>{}), false},
        {Paths{{"/A.app/Contents/MacOS/A"}}, true}};
    for (const auto& [own, expected] : cases) {
        RunningAppsSource source(contextWith(std::nullopt),
                                 {.listOwnPaths = [&](const fs::path&) { return own; }});
        EXPECT_EQ(source.runsOwnProgram("/A.app"), expected);
    }
}

TEST(RunningAppsSource, NamesCollectThreeFormsAndBundleIDsSkipMissingOnes) {
    RunningAppsSource source(contextWith(std::nullopt), {.applications = [] {
                                 // The first record yields three names: its own, the bundle folder
                                 // without its extension, and the file name of the executable. The
                                 // second has neither identifier nor name, and its bundle path
                                 // ends in a slash. Such a path has an empty last component, so
                                 // "Plain" is found only if the slash is dealt with first.
                                 return std::vector<RunningApplication>{
                                     {10, "com.example.Editor", "Editor Pro", "/Applications/Editor.app",
                                      "/Applications/Editor.app/Contents/MacOS/editor-bin"},
                                     {11, std::nullopt, std::nullopt, "/Applications/Plain.app/",
                                      "/Applications/Plain.app/Contents/MacOS/plain"},
                                 };
                             }});
    EXPECT_EQ(source.bundleIDs(), (std::set<std::string>{"com.example.Editor"}));
    EXPECT_EQ(source.names(),
              (std::set<std::string>{"Editor Pro", "Editor", "editor-bin", "Plain", "plain"}));
}

// Holds what the services return. The lambdas read these fields through `this` at the time of the
// call, so a test may change them between calls, but the fixture must stay where it is and outlive
// the sources it makes.
struct ProgramsFixture {
    fs::path bundle = "/Applications/Suite.app";
    std::vector<RunningApplication> apps;
    std::vector<BundleProcesses::Listed> running;
    std::optional<RunningAppsSource::ParentMap> parents;
    // Counts the reads of the parent table, so a test can tell whether programs asked for it.
    int parentReads = 0;

    // Each call makes a new source, built directly in the caller's place without a copy or move.
    RunningAppsSource source() {
        return RunningAppsSource(contextWith(std::nullopt),
                                 {.applications = [this] { return apps; },
                                  .runningInside = [this](const fs::path&) { return running; },
                                  .parents =
                                      [this] {
                                          ++parentReads;
                                          return parents;
                                      }});
    }
};

TEST(RunningAppsSource, ProgramsListEveryProcessWhileTheExceptedAppIsNotRunning) {
    ProgramsFixture f;
    // No record has the identifier com.suite, which the call below excepts. Record 812 has no
    // name, so its entry is called Viewer after its own path and not after the suite; 813 has no
    // record at all and is listed as a plain process.
    f.apps = {{812, "com.suite.viewer", std::nullopt, f.bundle, std::nullopt},
              {900, "com.suite.agent", "Suite Agent", f.bundle, std::nullopt}};
    f.running = {{812, "/Applications/Suite.app/Contents/Helpers/Viewer.app/Contents/MacOS/Viewer"},
                 {813, "/Applications/Suite.app/Contents/MacOS/agent"},
                 {900, "/Applications/Suite.app/Contents/MacOS/Suite Agent"}};
    const auto entries = f.source().programs(f.bundle, "com.suite");
    // With no running process of the excepted app there are no descendants to look for, so the
    // parent table is not read.
    EXPECT_EQ(f.parentReads, 0);
    const std::vector<AppToQuit> expected = {
        {"process:812", "Viewer", BundleProgram{812, f.bundle, f.running[0].path, true}},
        {"process:813", "agent", BundleProgram{813, f.bundle, f.running[1].path, false}},
        {"process:900", "Suite Agent", BundleProgram{900, f.bundle, f.running[2].path, true}},
    };
    EXPECT_EQ(entries, expected);
}

// The excepted app is left out together with what it started, directly or through another process.
TEST(RunningAppsSource, ProgramsLeaveOutWhatTheExceptedAppStarted) {
    ProgramsFixture f;
    f.apps = {{100, "com.suite", "Suite", f.bundle, std::nullopt}};
    f.running = {{100, "/Applications/Suite.app/Contents/MacOS/Suite"},
                 {200, "/Applications/Suite.app/Contents/MacOS/worker"},
                 {300, "/Applications/Suite.app/Contents/MacOS/daemon"},
                 {400, "/Applications/Suite.app/Contents/MacOS/grandchild"}};
    struct Case {
        const char* name;
        std::optional<RunningAppsSource::ParentMap> parents;
        std::vector<std::int32_t> listed;
    };
    // With the table, 200 leads to 100 and 400 leads to 200 and then 100, so both go; 300 leads to
    // 1 and stays. Without it no descent can be shown, so only the app itself, 100, is left out.
    const std::vector<Case> cases = {
        {"parents known", RunningAppsSource::ParentMap{{200, 100}, {300, 1}, {400, 200}, {100, 1}}, {300}},
        {"parent table unreadable", std::nullopt, {200, 300, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.parents = c.parents;
        std::vector<std::int32_t> listed;
        for (const auto& entry : f.source().programs(f.bundle, "com.suite"))
            listed.push_back(entry.process->pid);
        EXPECT_EQ(listed, c.listed);
    }
    // One read for each of the two cases, also where the read gave nothing.
    EXPECT_EQ(f.parentReads, 2);
}

// Each pid from 1001 to 1070 has the pid below it as its parent, so the distance to the root 1000
// is the pid minus 1000. 1064 reaches it in exactly 64 steps and is dropped; 1065 would need 65,
// so the search gives up and keeps it.
TEST(RunningAppsSource, NotStartedFollowsTheChainAtMostSixtyFourSteps) {
    RunningAppsSource::ParentMap chain;
    for (std::int32_t pid = 1001; pid <= 1070; ++pid)
        chain[pid] = pid - 1;
    const std::vector<BundleProcesses::Listed> among = {{1064, "/near"}, {1065, "/far"}};
    const auto kept = RunningAppsSource::notStarted({1000}, among, chain);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].pid, 1065);
    // Without a parent table nothing can be traced, and the list comes back unchanged.
    EXPECT_EQ(RunningAppsSource::notStarted({1000}, among, std::nullopt), among);
}

// What end does depends on what runs now. A process with an application record is asked through
// requestQuit, and with force nothing is sent to it at all; another process goes to endProgram
// with the flag passed on.
TEST(RunningAppsSource, EndAsksApplicationsAndEndsOtherProcessesWithTheFlag) {
    const fs::path bundle = "/Applications/Suite.app";
    struct Case {
        const char* name;
        bool hasRecord;
        bool stillRunning;
        bool force;
        int requests;
        std::optional<bool> endedWithForce;
    };
    // The last column has three meanings: no value says endProgram was not called, false and true
    // say it was called with that flag. In the last case runningInside no longer lists pid 77, so
    // nothing is sent even with force, because the number may belong to another program by now.
    const std::vector<Case> cases = {
        {"application asked politely", true, true, false, 1, std::nullopt},
        {"application never forced", true, true, true, 0, std::nullopt},
        {"plain process asked", false, true, false, 0, false},
        {"plain process forced", false, true, true, 0, true},
        {"process gone, pid reused outside", false, false, true, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int requests = 0;
        std::optional<bool> endedWithForce;
        RunningAppsSource source(
            contextWith(std::nullopt),
            {.endProgram =
                 [&](std::int32_t pid, const fs::path& inside, bool force) {
                     EXPECT_EQ(pid, 77);
                     EXPECT_EQ(inside, bundle);
                     endedWithForce = force;
                 },
             .applications =
                 [&] {
                     return c.hasRecord ? std::vector<RunningApplication>{{77, "com.suite", "Suite", bundle,
                                                                           std::nullopt}}
                                        : std::vector<RunningApplication>{};
                 },
             .requestQuit =
                 [&](const RunningApplication& app) {
                     EXPECT_EQ(app.pid, 77);
                     ++requests;
                 },
             .runningInside =
                 [&](const fs::path&) {
                     return c.stillRunning
                                ? std::vector<BundleProcesses::Listed>{{77, "/Applications/Suite.app/x"}}
                                : std::vector<BundleProcesses::Listed>{};
                 }});
        source.end(BundleProgram{77, bundle, "/Applications/Suite.app/x", c.hasRecord}, c.force);
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(endedWithForce, c.endedWithForce);
    }
}

// Outside a simulation quit passes the identifier on to terminate once. It emits no signal itself,
// unlike the simulated quit, which has changed the set.
TEST(RunningAppsSource, QuitAsksTerminateOutsideTheSimulation) {
    std::vector<std::string> asked;
    RunningAppsSource source(contextWith(std::nullopt),
                             {.terminate = [&](const std::string& id) { asked.push_back(id); }});
    QSignalSpy changed(&source, &RunningAppsSource::runningAppsChanged);
    source.quit("com.suite");
    EXPECT_EQ(asked, std::vector<std::string>{"com.suite"});
    EXPECT_EQ(changed.count(), 0);
}

// A real app bundle in a temporary folder whose programs are copies of system tools, started as
// children of the test.
class LiveBundle {
public:
    // Quitting ends every running app of an identifier, and the test shards run side by side: each
    // process has an identifier of its own, so no shard's quit ends another's children.
    static std::string identifier() { return "test.kestrane.Fixture" + std::to_string(::getpid()); }

    // `infoKeys`: further entries of the app's Info.plist.
    explicit LiveBundle(const std::string& infoKeys = "") {
        // copy_file does not create missing folders, so both have to exist before the programs are
        // copied.
        fs::create_directories(app() / "Contents/MacOS");
        fs::create_directories(app() / "Contents/Helpers");
        // These have to be copies: a process started through a symbolic link reports the link's
        // target as its executable, which would lie outside the bundle.
        fs::copy_file("/bin/sh", mainProgram());
        fs::copy_file("/bin/sleep", tool());
        // The stream is a temporary that closes at the end of the statement, so the whole list is
        // on disk before a program can be started.
        std::ofstream(app() / "Contents/Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>)" << identifier()
                                                     << R"(</string>
<key>CFBundleExecutable</key><string>Fixture</string>
<key>CFBundleName</key><string>Fixture Studio</string>
)" << infoKeys << "</dict></plist>";
    }
    // Members are destroyed after this body, so the bundle folder is still in place while the
    // programs inside it are looked up.
    ~LiveBundle() {
        // Programs the children started inside the bundle go too.
        for (const auto& listed : BundleProcesses::running(app()))
            ::kill(listed.pid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so the blocking wait comes to an end, and it reaps
        // the child so that no zombie is left behind.
        for (pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    fs::path app() const { return folder_ / "Fixture.app"; }
    fs::path mainProgram() const { return app() / "Contents/MacOS/Fixture"; }
    fs::path tool() const { return app() / "Contents/Helpers/tool"; }

    pid_t start(const fs::path& program, std::vector<std::string> arguments) {
        // Everything the child needs is made before the fork: this process has other threads, and
        // a child that allocates may wait forever on a lock one of them held at the fork.
        const std::string name = program.string();
        // The array points into name and arguments, so neither may change from here on. For the
        // tool with "30" it holds the tool's path, "30" and the null pointer that execv needs to
        // find the end.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(name.c_str()));
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        // The child does nothing but execv and, if that returns, _exit. A normal exit would run
        // the handlers and flush the buffers copied from the test process a second time.
        if (pid == 0) {
            ::execv(name.c_str(), argv.data());
            ::_exit(127);
        }
        children_.push_back(pid);
        return pid;
    }

    // The signal that ended the child, or none while it still runs after two seconds.
    std::optional<int> endingSignal(pid_t pid) {
        // 200 rounds of 10 ms make the two seconds. A child that left by itself gives 0, which is
        // no signal's number, so it differs both from a signal and from the timeout.
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // The child has been reaped and its number may be given to another process, so it
                // has to leave the list that the destructor kills from.
                std::erase(children_, pid);
                return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

private:
    TempDir folder_{"bundle"};
    // Children that were started and not yet reaped.
    std::vector<pid_t> children_;
};

testing::AssertionResult waitForPrograms(const RunningAppsSource& source, const fs::path& bundle,
                                         std::size_t count) {
    // Generous: a loaded machine starts processes slowly.
    std::size_t seen = 0;
    // Waits about ten seconds at most. No app in the test's bundle has the identifier "none", so
    // nothing is excepted, and the count has to match exactly: more programs than expected do not
    // pass either.
    for (int i = 0; i < 1000; ++i) {
        seen = source.programs(bundle, "none").size();
        if (seen == count) return testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return testing::AssertionFailure() << "the bundle runs " << seen << " programs, not " << count;
}

TEST(RunningAppsSource, LiveDefaultsFindQuitAndEndRealPrograms) {
    LiveBundle bundle;
    // The "; exit" keeps the shell in place. Some shells replace themselves with the last command
    // of -c, and the process would then no longer run the bundle's program. The sleep it starts is
    // the system's own, outside the bundle, so it does not count.
    const pid_t app = bundle.start(bundle.mainProgram(), {"-c", "sleep 20; exit"});
    const pid_t tool = bundle.start(bundle.tool(), {"30"});
    RunningAppsSource source(contextWith(std::nullopt));
    ASSERT_TRUE(waitForPrograms(source, bundle.app(), 2));

    const auto apps = RunningAppsSource::liveApplications();
    const auto record = std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.pid == app; });
    ASSERT_NE(record, apps.end());
    EXPECT_EQ(record->bundleID, LiveBundle::identifier());
    EXPECT_EQ(record->name, "Fixture Studio");
    EXPECT_TRUE(std::none_of(apps.begin(), apps.end(), [&](const auto& a) { return a.pid == tool; }))
        << "a tool beside the main executable is no application";
    EXPECT_TRUE(source.bundleIDs().contains(LiveBundle::identifier()));
    EXPECT_TRUE(source.names().contains("Fixture Studio"));

    const auto entries = source.programs(bundle.app(), "none");
    ASSERT_EQ(entries.size(), 2u);
    // The entries come in the order of their pids. The app is started first and usually has the
    // lower number, but pids wrap around, so the expected first name follows from comparing them.
    EXPECT_EQ(entries[0].name, app < tool ? "Fixture Studio" : "tool");
    EXPECT_EQ(source.runsOwnProgram(bundle.app()), true);
    EXPECT_EQ(source.runsProgram(bundle.app(), {}), true);

    const auto toolEntry =
        std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.process->pid == tool; });
    ASSERT_NE(toolEntry, entries.end());
    EXPECT_FALSE(toolEntry->process->isApp);
    source.end(*toolEntry->process, false);
    // This also reaps the tool. Only then is it gone from the process table, which the second call
    // to end relies on.
    EXPECT_EQ(bundle.endingSignal(tool), SIGTERM);
    // Ending it again finds nothing inside the bundle and sends nothing.
    source.end(*toolEntry->process, true);

    source.quit(LiveBundle::identifier());
    EXPECT_EQ(bundle.endingSignal(app), SIGTERM);
    // The shell's sleep may still run at this point, but its executable is not in the bundle.
    EXPECT_EQ(source.runsOwnProgram(bundle.app()), false);
}

TEST(RunningAppsSource, LiveApplicationsAreRegularUnlessAnAgentOrBackgroundOnly) {
    // A missing key leaves the app regular. True, the integer 1 and the strings "1" and "YES"
    // switch a key on, while false and "NO" leave it off.
    const struct {
        const char* keys;
        bool regular;
    } cases[] = {
        {"", true},
        {"<key>LSUIElement</key><true/>", false},
        {"<key>LSUIElement</key><string>1</string>", false},
        {"<key>LSUIElement</key><false/>", true},
        {"<key>LSBackgroundOnly</key><integer>1</integer>", false},
        {"<key>LSBackgroundOnly</key><string>YES</string>", false},
        {"<key>LSBackgroundOnly</key><string>NO</string>", true},
    };
    // The vector holds pointers, so its growth never copies or destroys a LiveBundle, whose
    // destructor would end the children.
    std::vector<std::unique_ptr<LiveBundle>> bundles;
    std::vector<pid_t> pids;
    for (const auto& c : cases) {
        bundles.push_back(std::make_unique<LiveBundle>(c.keys));
        pids.push_back(bundles.back()->start(bundles.back()->mainProgram(), {"-c", "sleep 20; exit"}));
    }
    // A child counts as the app once it has executed the bundle's program.
    std::vector<RunningApplication> apps;
    // The bundles of one test process share an identifier, so the pid is what tells them apart.
    // The iterator points into apps and is void once apps is assigned again.
    auto record = [&](pid_t pid) {
        return std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.pid == pid; });
    };
    // Stops as soon as every child has a record. If that never happens within about ten seconds,
    // the assertion below names the case whose record is missing.
    for (int i = 0; i < 1000; ++i) {
        apps = RunningAppsSource::liveApplications();
        if (std::all_of(pids.begin(), pids.end(), [&](pid_t pid) { return record(pid) != apps.end(); }))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (std::size_t i = 0; i < pids.size(); ++i) {
        SCOPED_TRACE(cases[i].keys);
        const auto found = record(pids[i]);
        ASSERT_NE(found, apps.end());
        EXPECT_EQ(found->isRegular, cases[i].regular);
    }
}

// The process the app started runs the tool: the pid the app wrote down, once the whole line is
// there, and that process has executed the tool (before that it is a copy of the app itself).
// It is read from a process table that holds that child alone (a link to its entry), so nothing
// else that runs on the machine is looked at.
std::optional<pid_t> startedTool(const fs::path& pidFile, const fs::path& tool, const fs::path& table) {
    // The process table gives the resolved path of an executable, so the tool's path is resolved
    // too; otherwise a linked temporary folder would keep the two from ever being equal.
    const fs::path expected = fs::canonical(tool);
    for (int i = 0; i < 3000; ++i) {
        std::ifstream in(pidFile);
        std::string line;
        // With only "12" of "1234" and its newline written, getline runs into the end of the file
        // and sets eof, so the half number is not used and the next round reads again.
        if (std::getline(in, line) && !in.eof()) {
            const pid_t pid = std::stoi(line);
            const fs::path entry = table / std::to_string(pid);
            std::error_code ignored;
            // The link is made in the first round that knows the pid, and making it again would
            // throw. symlink_status looks at the link itself, so it is found even when its target
            // is gone.
            if (!fs::is_symlink(fs::symlink_status(entry, ignored)))
                fs::create_symlink(fs::path("/proc") / std::to_string(pid), entry);
            const auto [executable, error] = kestrane::Processes(table).executable(pid);
            if (error == 0 && fs::path(executable) == expected) return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

TEST(RunningAppsSource, LiveProgramsLeaveOutChildrenOfTheExceptedApp) {
    LiveBundle bundle;
    const TempDir scratch("started");
    const fs::path pidFile = scratch / "tool.pid";
    // The app starts the tool itself, writes down its pid and waits for it. Counting only starts
    // once that child runs the tool: in the moment between fork and exec it is a second copy of
    // the app, which the listing rightly takes for an app of its own.
    // The tool outlives any wait of the test (the bundle ends it), so a slow machine never sees it
    // gone before it was counted.
    const std::string script =
        "'" + bundle.tool().string() + "' 600 & echo $! > '" + pidFile.string() + "'; wait";
    // The wait keeps the app alive as the tool's parent. If the shell ended, the tool would pass
    // to another parent and could no longer be traced to the app.
    bundle.start(bundle.mainProgram(), {"-c", script});
    fs::create_directory(scratch / "proc");
    ASSERT_TRUE(startedTool(pidFile, bundle.tool(), scratch / "proc"));
    RunningAppsSource source(contextWith(std::nullopt));
    // First both programs are seen with nothing excepted. The empty list afterwards therefore
    // comes from the exception and not from programs that have not started.
    ASSERT_TRUE(waitForPrograms(source, bundle.app(), 2));
    EXPECT_TRUE(source.programs(bundle.app(), LiveBundle::identifier()).empty());
}

} // namespace
