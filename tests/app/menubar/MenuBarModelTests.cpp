/*
 * Drives the menu bar model through a World of counting and adjustable services, and checks what
 * it reads, when it stops and which late answers it drops. Results come back asynchronously, so
 * the tests wait for a counter or a state, and where nothing may happen they wait a fixed time and
 * compare again. Time is moved by hand through world.now. Services, counters and locks that a test
 * supplies itself are declared before the model, since its work refers to them. The last tests
 * check the plain height calculations of the menu bar window.
 */
#include "app/menubar/MenuBarModel.h"
#include "shared/locale/GermanFormats.h"
#include "tests/app/menubar/MenuBarWorld.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using kestrane::AppUsage;
using kestrane::AppUsageSampler;
using kestrane::BatteryHealth;
using kestrane::ExternalVolume;
using kestrane::ExternalVolumes;
using kestrane::NetworkQualityError;
using kestrane::NetworkQualityResult;
using kestrane::SystemMonitor;
using kestrane::Thermals;
using kestrane::ui::MenuBarModel;
using kestrane::ui::RunningApplication;
using namespace std::chrono_literals;
using kestrane::ui::menubartest::waitFor;
using kestrane::ui::menubartest::World;

TEST(MenuBarModel, ShowingTwiceStartsOneReadingAndHidingStopsAll) {
    World world;
    MenuBarModel model(world.services());
    QSignalSpy visible(&model, &MenuBarModel::visibleChanged);
    model.setVisible(true);
    model.setVisible(true);
    // The spy was connected before the first showing, so a repeated setVisible(true) would be
    // counted if it signalled again.
    EXPECT_EQ(visible.count(), 1);
    EXPECT_EQ(world.watches, 1);
    // No event loop has run since setVisible, so the first sample is taken within that call.
    EXPECT_EQ(world.cpuReads, 1) << "one monitor run, sampled at once";
    ASSERT_TRUE(waitFor([&] { return world.thermalReads >= 3; })) << "the loop keeps reading";
    // At least three passes of the loop are over by now, yet volumes and trash were read once:
    // they belong to the showing and not to the loop.
    EXPECT_EQ(world.volumeReads, 1);
    EXPECT_EQ(world.trashReads, 1);
    EXPECT_EQ(model.trashApps(), std::vector<std::string>{"Old"});
    EXPECT_EQ(model.cpuTemperature(), 48.0);

    model.setVisible(false);
    model.setVisible(false);
    // One signal for showing and one for hiding; the repeated calls add none.
    EXPECT_EQ(visible.count(), 2);
    EXPECT_EQ(world.liveWatches, 0);
    EXPECT_FALSE(model.monitor().isRunning());
    // Nothing is read any more: whatever was in flight ends, and the loop stays quiet.
    QTest::qWait(300);
    const int thermals = world.thermalReads;
    const int cpu = world.cpuReads;
    QTest::qWait(300);
    EXPECT_EQ(world.thermalReads, thermals);
    EXPECT_EQ(world.cpuReads, cpu);
    EXPECT_EQ(world.usageReads, 0) << "no detail was open";
}

TEST(MenuBarModel, HealthIsReadAgainOnlyAfterMoreThanTenMinutesOfTheMonotonicClock) {
    World world;
    MenuBarModel model(world.services());
    // The offsets count from the start and not from the step before. At 600 s the first reading is
    // exactly ten minutes old and still holds; at 601 s it is read again.
    const struct {
        std::chrono::seconds later;
        int reads;
    } steps[] = {{0s, 1}, {300s, 1}, {600s, 1}, {601s, 2}};
    const auto start = world.now;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.later.count());
        world.now = start + step.later;
        // After the first reading the wall clock is of no concern: it may be set back freely.
        model.setVisible(true);
        ASSERT_TRUE(waitFor([&] { return world.trashReads > 0 && world.healthReads >= step.reads; }));
        // Leaves time for a surplus reading to show up, which the wait above would not notice.
        QTest::qWait(50);
        EXPECT_EQ(world.healthReads, step.reads);
        // The cycle count goes up with each reading, so this also tells that the model shows the
        // latest one.
        EXPECT_EQ(model.battery()->cycles, step.reads);
        // Hiding makes the next step a new showing; setVisible(true) on a visible model would do
        // nothing.
        model.setVisible(false);
    }
}

TEST(MenuBarModel, UsageIsReadOnlyWithADetailOpenAndRanksCpuFromTheSecondReading) {
    World world;
    MenuBarModel model(world.services());
    model.setVisible(true);
    // Two passes of the loop give a usage reading enough chance to happen, if one were made
    // without a detail.
    ASSERT_TRUE(waitFor([&] { return world.thermalReads >= 2; }));
    EXPECT_EQ(world.usageReads, 0);
    EXPECT_TRUE(model.apps().empty());

    model.setExpanded(MenuBarModel::Detail::cpu);
    ASSERT_TRUE(waitFor([&] { return !model.apps().empty(); }));
    EXPECT_FALSE(model.measured(MenuBarModel::Detail::cpu)) << "first reading: still measuring";
    EXPECT_TRUE(model.measured(MenuBarModel::Detail::memory));
    // CPU use is a difference between two readings and needs time between them, and this clock
    // stands still until it is moved. Memory is known from a single reading.
    world.now += 2s;
    ASSERT_TRUE(waitFor([&] { return model.measured(MenuBarModel::Detail::cpu); }));
    ASSERT_EQ(model.top(MenuBarModel::Detail::cpu).size(), 1u);
    EXPECT_EQ(model.top(MenuBarModel::Detail::cpu)[0].name, "Editor");

    model.setExpanded(std::nullopt);
    // There is no wait here: closing the detail empties the list within the call.
    EXPECT_TRUE(model.apps().empty());
    model.setExpanded(MenuBarModel::Detail::memory);
    model.setVisible(false);
    EXPECT_TRUE(model.apps().empty());
    EXPECT_EQ(model.expanded(), MenuBarModel::Detail::memory) << "the open detail stays for the next showing";
}

TEST(MenuBarModel, NoAppRunningIsMeasuredFromTheSecondReadingAndSaidOnce) {
    World world;
    MenuBarModel::Services services = world.services();
    std::atomic<int> reads = 0;
    // An empty list inside the optional is a reading that succeeded and found no app, which is
    // different from nullopt, no reading at all.
    services.usage = [&reads] {
        ++reads;
        return std::optional(std::vector<AppUsageSampler::Reading>{});
    };
    MenuBarModel model(std::move(services));
    int changes = 0;
    QObject::connect(&model, &MenuBarModel::appsChanged, [&] { ++changes; });
    model.setVisible(true);
    model.setExpanded(MenuBarModel::Detail::cpu);
    // Memory counts as measured after the first reading, so this marks the point at which CPU must
    // still be open.
    ASSERT_TRUE(waitFor([&] { return model.measured(MenuBarModel::Detail::memory); }));
    EXPECT_FALSE(model.measured(MenuBarModel::Detail::cpu));
    world.now += 2s;
    ASSERT_TRUE(waitFor([&] { return model.measured(MenuBarModel::Detail::cpu); }));
    EXPECT_TRUE(model.apps().empty());
    const int told = changes;
    EXPECT_GE(told, 2) << "each step of the note is told";
    // The count is taken before the clock moves, so the wait below sees at least one further
    // reading, and the short pause after it lets the result reach the model.
    const int readsBefore = reads;
    world.now += 2s;
    ASSERT_TRUE(waitFor([&] { return reads >= readsBefore + 1; }));
    QTest::qWait(20);
    EXPECT_EQ(changes, told) << "an unchanged empty list is not told again";
    model.setExpanded(std::nullopt);
    // Closing the detail discards the measurement, so the next opening starts again with a first
    // reading.
    EXPECT_FALSE(model.measured(MenuBarModel::Detail::cpu));
}

TEST(MenuBarModel, EjectAsksFirstAsksAgainForANewVolumeAndNamesTheProgramsThatBlock) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    World world;
    const ExternalVolume data{"/media/u/Data", "Data", 100, 50};
    const ExternalVolumes::OtherVolume photos{"/media/u/Photos", "Photos"};
    const ExternalVolumes::OtherVolume music{"/media/u/Music", "Music"};
    world.volumes = {data};
    world.others[data.url] = MenuBarModel::Others{photos};
    MenuBarModel model(world.services());
    model.setVisible(true);
    ASSERT_TRUE(waitFor([&] { return model.volumes().size() == 1; }));

    // With nullopt no other volumes have been agreed to, so the model looks them up and asks. The
    // second call comes while the first is still under way.
    model.startEject(data, std::nullopt);
    model.startEject(data, std::nullopt);
    EXPECT_TRUE(model.ejecting().contains(data.url));
    ASSERT_TRUE(waitFor([&] { return model.ejectQuestions().contains(data.url); }));
    EXPECT_EQ(model.ejectQuestions().at(data.url), MenuBarModel::Others{photos});
    EXPECT_TRUE(world.unmounted.empty());

    // A third volume appeared on the disk meanwhile: confirming asks again, now naming it too.
    world.others[data.url] = MenuBarModel::Others{photos, music};
    model.confirmEject(data);
    // This relies on confirmEject removing the answered question at once. An old one left standing
    // would end the wait early and fail the comparison below.
    ASSERT_TRUE(waitFor([&] { return model.ejectQuestions().contains(data.url); }));
    EXPECT_EQ(model.ejectQuestions().at(data.url), (MenuBarModel::Others{photos, music}));
    EXPECT_TRUE(world.unmounted.empty());

    // Confirmed for both, refused while two programs use the disk (one of them twice).
    world.unmountError = "Target is busy";
    world.applications = {{5, "org.example.Zeta", "Zeta", "/Applications/Zeta.app", std::nullopt, true},
                          {6, "org.example.Zeta", "Zeta", "/Applications/Zeta.app", std::nullopt, true}};
    // Processes 5 and 6 are both Zeta, found on two volumes of the same disk, and 7 is no running
    // application and appears as rsync. The users of the other volumes are gathered too, and the
    // message names each program once, in alphabetical order: "rsync und Zeta".
    world.users[data.url] = {5, 7};
    world.users[music.url] = {6};
    model.confirmEject(data);
    ASSERT_TRUE(waitFor([&] { return model.ejectProblems().contains(data.url); }));
    // Exactly one unmount was tried in the whole test so far, and true says that it was for the
    // whole disk.
    EXPECT_EQ(world.unmounted, (std::vector<std::pair<fs::path, bool>>{{data.url, true}}));
    EXPECT_EQ(model.ejectProblems().at(data.url),
              "Wird noch verwendet von: rsync und Zeta. Beende diese Programme und versuche es erneut.");
    EXPECT_TRUE(model.ejecting().empty());

    // A mount change drops a pending question; a volume that is gone loses its problem.
    world.unmountError.reset();
    world.others[data.url] = MenuBarModel::Others{photos};
    model.startEject(data, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return model.ejectQuestions().contains(data.url); }));
    EXPECT_FALSE(model.ejectProblems().contains(data.url)) << "a new try clears the old problem";
    world.mountChanged();
    // The set of volumes on the disk may have changed, so the question is dropped within the
    // notification itself and not after a new lookup.
    EXPECT_TRUE(model.ejectQuestions().empty());
    kestrane::GermanFormats::apply();
}

TEST(MenuBarModel, EjectFailureWithoutKnownProgramsQuotesTheSystem) {
    // Process 42 matches no application and the name lookup finds nothing either. With no program
    // to name, the system's own message is all that can be shown.
    EXPECT_EQ(MenuBarModel::ejectFailure("Device busy", {42}, {}, [](std::int32_t) { return std::nullopt; }),
              "Das System hat das Auswerfen abgelehnt: Device busy");
}

// The model is not shown at any point here, but the eject still starts. Once ejecting() is empty
// the lookup has ended, and its question about Other must not be kept for a later showing.
TEST(MenuBarModel, AQuestionArrivingWhileHiddenIsDropped) {
    World world;
    const ExternalVolume data{"/media/u/Data", "Data", std::nullopt, std::nullopt};
    world.others[data.url] = MenuBarModel::Others{{"/media/u/Other", "Other"}};
    MenuBarModel model(world.services());
    model.startEject(data, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return model.ejecting().empty(); }));
    EXPECT_TRUE(model.ejectQuestions().empty());
}

TEST(MenuBarModel, AStalledVolumeReadingThatEndsLastIsDropped) {
    World world;
    auto services = world.services();
    const ExternalVolume share{"/mnt/share", "Share", std::nullopt, std::nullopt};
    std::mutex stall;
    std::atomic<int> reads = 0;
    std::atomic<bool> stalledReturned = false;
    // The first reading still saw the share and then stopped answering; the share is gone since.
    services.volumes = [&] {
        // The counter rises before the stall, so the test can tell that the first reading has
        // begun while it is still blocked. Each later call returns an empty list at once.
        if (reads++ > 0) return std::vector<ExternalVolume>{};
        std::lock_guard waits(stall);
        stalledReturned = true;
        return std::vector<ExternalVolume>{share};
    };
    // Locked before the model exists, so the first reading is sure to get stuck. That reading must
    // run on another thread, or the test would block itself here.
    stall.lock();
    MenuBarModel model(services);
    model.setVisible(true);
    ASSERT_TRUE(waitFor([&] { return reads == 1; }));
    // Starts a second reading although the first has not returned. After the unlock the older one
    // ends last and brings the share with it.
    world.mountChanged();
    ASSERT_TRUE(waitFor([&] { return reads == 2; }));
    stall.unlock();
    ASSERT_TRUE(waitFor([&] { return stalledReturned.load(); }));
    // Meant to run out: for half a second the outdated list must not appear.
    EXPECT_FALSE(QTest::qWaitFor([&] { return !model.volumes().empty(); }, 500))
        << "the unmounted share shows";
}

TEST(MenuBarModel, ACancelledSpeedTestsLateResultIsDropped) {
    World world;
    auto services = world.services();
    std::mutex gate;
    std::unique_lock held(gate);
    std::atomic<int> runs{0};
    std::atomic<bool> restarted{false};
    // The cancelled test (its stop is requested before the test starts again) ends only when the
    // test lets it, with a result of its own; the one started again ends at once.
    services.measure = [&](std::stop_token stop) {
        ++runs;
        for (;;) {
            // The stop is checked before restarted, so a run that sees its cancellation goes on to
            // the gate and brings 1e6, while the run started afterwards brings 2e6. The two
            // figures tell whose result the model shows.
            if (stop.stop_requested()) {
                std::lock_guard wait(gate);
                return NetworkQualityResult{1e6, 1e6, std::nullopt};
            }
            if (restarted) return NetworkQualityResult{2e6, 2e6, std::nullopt};
            std::this_thread::yield();
        }
    };
    MenuBarModel model(std::move(services));
    model.startSpeedTest();
    model.startSpeedTest();
    EXPECT_EQ(model.speed().state, MenuBarModel::Speed::State::running);
    model.cancelSpeedTest();
    // Cancelling shows at once, although the cancelled run is still held at the gate.
    EXPECT_EQ(model.speed().state, MenuBarModel::Speed::State::idle);
    model.startSpeedTest();
    restarted = true;
    ASSERT_TRUE(waitFor([&] { return model.speed().state == MenuBarModel::Speed::State::done; }));
    EXPECT_EQ(model.speed().result->downloadBitsPerSecond, 2e6);
    // Only now can the cancelled run return, after the newer result is already in place.
    held.unlock();
    QTest::qWait(200);
    EXPECT_EQ(model.speed().result->downloadBitsPerSecond, 2e6) << "the cancelled test's result came late";
    // The second of the two calls at the start began no run of its own: one came before the
    // cancellation and one after it.
    EXPECT_EQ(runs, 2);
}

TEST(MenuBarModel, SpeedTestFailuresShowTheirTextAndCancellationsGoIdle) {
    // Both outcomes arrive as exceptions. A failure keeps its text for display, while a
    // cancellation leads back to idle without a message, as it is no error to the user.
    const struct {
        std::function<NetworkQualityResult()> outcome;
        MenuBarModel::Speed::State state;
        std::string message;
    } cases[] = {
        {[]() -> NetworkQualityResult { throw NetworkQualityError::failed("Keine Verbindung."); },
         MenuBarModel::Speed::State::failed, "Keine Verbindung."},
        {[]() -> NetworkQualityResult { throw NetworkQualityError::cancelled(); },
         MenuBarModel::Speed::State::idle, ""},
    };
    for (const auto& c : cases) {
        World world;
        auto services = world.services();
        services.measure = [&](std::stop_token) { return c.outcome(); };
        MenuBarModel model(std::move(services));
        // Connected before the start, so that the change to running is counted even if it is
        // signalled within the call.
        QSignalSpy changed(&model, &MenuBarModel::speedChanged);
        model.startSpeedTest();
        // Running first, then the outcome.
        ASSERT_TRUE(waitFor([&] { return changed.count() == 2; }));
        EXPECT_EQ(model.speed().state, c.state);
        EXPECT_EQ(model.speed().message, c.message);
    }
}

TEST(MenuBarModel, QuitIsOfferedForRegularAppsOnlyAndAsksEveryInstance) {
    World world;
    MenuBarModel model(world.services());
    const AppUsage editor{"/Applications/Editor.app", "Editor", 5.0, 1, std::nullopt};
    const AppUsage agent{"/Applications/Agent.app", "Agent", 5.0, 1, std::nullopt};
    const AppUsage own{"/Applications/Kestrane.app", "Kestrane", 5.0, 1, std::nullopt};
    // The two editors differ by a trailing slash in the path and must still count as the same app.
    // Agent differs from the others by the false at the end, and Kestrane is left out although its
    // flag is true, because the app does not offer to quit itself.
    world.applications = {
        {1, "a.editor", "Editor", "/Applications/Editor.app", std::nullopt, true},
        {2, "a.editor2", "Editor", "/Applications/Editor.app/", std::nullopt, true},
        {3, "a.agent", "Agent", "/Applications/Agent.app", std::nullopt, false},
        {4, "a.own", "Kestrane", "/Applications/Kestrane.app", std::nullopt, true},
    };
    EXPECT_TRUE(model.offersQuit(editor));
    EXPECT_FALSE(model.offersQuit(agent));
    EXPECT_FALSE(model.offersQuit(own));
    // The overload for a list answers in the order of its input, one entry for each app.
    EXPECT_EQ(model.offersQuit(std::vector<AppUsage>{agent, editor, own}),
              (std::vector<bool>{false, true, false}));
    // Called without asking offersQuit first: quit makes the same check itself, so no request goes
    // out for the agent.
    model.quit(agent);
    model.quit(editor);
    EXPECT_EQ(world.quitRequests, (std::vector<std::string>{"a.editor", "a.editor2"}));
}

} // namespace

#include "app/menubar/MenuBarLayout.h"

namespace {

using kestrane::ui::MenuBarLayout;

TEST(MenuBarLayout, FitsTheContentUpToTheScreenLessFooterAndMargin) {
    // With a content of 2000 on a screen of 900, the footer of 60 and a margin of 16 leave 824 to
    // scroll, and the window is 824 + 60 = 884. On a screen of 200 only 124 would be left, so the
    // lower limit of 160 applies and the window, at 220, is taller than the screen. If content or
    // footer is 0, the window height is 0.
    const struct {
        double content, footer, screen, scroll, window;
    } cases[] = {
        {300, 60, 900, 300, 360}, {2000, 60, 900, 824, 884}, {2000, 60, 200, 160, 220},
        {0, 60, 900, 0, 0},       {300, 0, 900, 300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(MenuBarLayout::scrollHeight(c.content, c.footer, c.screen), c.scroll);
        EXPECT_EQ(MenuBarLayout::windowHeight(c.content, c.footer, c.screen), c.window);
    }
}

TEST(MenuBarLayout, TakesTheScreenUnderThePointerElseThePrimaryElse800) {
    // Each entry holds the full area of a screen and then the part left free for windows; the
    // height comes from the second. The pointer at x = 2000 is on the second screen and gives 760.
    // At (-50, -50) it is on neither, so the first entry serves as the primary one and gives 1000.
    const std::vector<MenuBarLayout::Screen> screens = {
        {QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1000)},
        {QRect(1920, 0, 1280, 800), QRect(1920, 0, 1280, 760)},
    };
    EXPECT_EQ(MenuBarLayout::visibleScreenHeight(screens, QPointF(2000, 100)), 760);
    EXPECT_EQ(MenuBarLayout::visibleScreenHeight(screens, QPointF(100, 100)), 1000);
    EXPECT_EQ(MenuBarLayout::visibleScreenHeight(screens, QPointF(-50, -50)), 1000);
    EXPECT_EQ(MenuBarLayout::visibleScreenHeight({}, QPointF(0, 0)), 800);
}

} // namespace
