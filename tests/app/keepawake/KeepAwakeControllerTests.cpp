// The keep-awake controller over a fake machine: sessions begin, replace, extend and end with the
// designed sounds, refusals and snapshots; the watchers end sessions on the battery, unplugging and
// the app's quit, pause front-most-only sessions and nudge the pointer on time.
#include "app/core/settings/KeepAwakeSettings.h"
#include "app/core/settings/UserDefaults.h"
#include "app/keepawake/KeepAwakeController.h"
#include "tests/app/keepawake/FakePower.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>
#include <memory>

namespace kestrane::ui {
namespace {

using namespace std::chrono_literals;
using keepawaketest::FakeMachine;
using keepawaketest::FakePower;
using Sound = KeepAwakeController::Sound;

// One world per scenario. Members are built in declaration order: the store needs the directory's
// path, the settings need the store, and the controller needs the settings. The machine comes
// before the controller, so it is destroyed after it. The callbacks capture this, so a World must
// stay where it was built and not be copied or moved.
struct World {
    testing::TempDir dir;
    UserDefaults store{dir / "defaults.json"};
    KeepAwakeSettings settings{store};
    FakeMachine machine;
    KeepAwakeController controller{settings};
    // The controller's only clock here. Tests move it by hand, so an hour-long session needs no
    // waiting, but a step in time has no effect until a test calls something that reads it.
    KeepAwake::Date now = KeepAwake::Date(std::chrono::seconds(1'800'000'000));
    std::vector<Sound> sounds;
    std::vector<KeepAwake::EndReason> notified;
    std::vector<KeepAwakeSnapshot> published;

    World() {
        // Every power object made here works on the same machine, so its flags and call list cover
        // the old and the new hold when one session replaces another.
        controller.makePower = [this](bool) { return std::make_unique<FakePower>(machine); };
        controller.clock = [this] { return now; };
        controller.playSound = [this](Sound sound) { sounds.push_back(sound); };
        controller.onEnded = [this](KeepAwake::EndReason reason) { notified.push_back(reason); };
        controller.publishToWidget = [this](const KeepAwakeSnapshot& snapshot) {
            published.push_back(snapshot);
        };
    }
    // The end is a fixed moment worked out at the call; moving now afterwards uses the session up.
    void beginMinutes(int minutes) {
        controller.begin(KeepAwake::Until{now + std::chrono::minutes(minutes)}, now);
    }
    // The shown name is the identifier plus " App", which lets the tests tell the two apart in
    // status texts and snapshots.
    void beginWhile(const std::string& app, bool frontmostOnly) {
        controller.begin(KeepAwake::WhileAppRuns{app, app + " App", frontmostOnly}, now);
    }
};

TEST(KeepAwakeControllerTest, ABeginReplacesTheRunningSessionWithTheNewHoldTakenFirst) {
    World w;
    w.beginMinutes(30);
    ASSERT_TRUE(w.controller.isActive());
    EXPECT_TRUE(w.controller.isHolding());
    EXPECT_EQ(w.machine.calls, (std::vector<std::string>{"hold:1"}));
    // Dropping the first begin's entry leaves only the replacement's calls in the list compared
    // below.
    w.machine.calls.clear();

    w.controller.begin(KeepAwake::Indefinite{}, w.now);
    // The new object holds before the old one lets go; the fake's shared flags show the order.
    EXPECT_EQ(w.machine.calls, (std::vector<std::string>{"hold:1", "release"}));
    EXPECT_EQ(w.sounds, (std::vector<Sound>{Sound::start, Sound::start})) << "no end sound on replacement";
    EXPECT_TRUE(w.notified.empty());
    // An open-ended session has no remaining time at all, rather than zero; the snapshot likewise
    // carries no end.
    EXPECT_FALSE(w.controller.remaining().has_value());
    ASSERT_FALSE(w.published.empty());
    ASSERT_TRUE(w.published.back().session);
    EXPECT_FALSE(w.published.back().session->end);
}

TEST(KeepAwakeControllerTest, RefusalsKeepTheRunningSessionAndSayWhy) {
    // One refusal: arrange prepares a fresh World, act tries to begin, and failure is the exact
    // text the controller must then report.
    struct Case {
        const char* name;
        std::function<void(World&)> arrange;
        std::function<void(World&)> act;
        QString failure;
    };
    const std::vector<Case> cases{
        {"hold refused", [](World& w) { w.machine.refusesSystem = true; },
         [](World& w) { w.beginMinutes(10); },
         QStringLiteral(
             "Der Sitzungsdienst des Systems (logind) hat das Wachhalten abgelehnt oder läuft nicht.")},
        {"app gone", [](World&) {}, [](World& w) { w.beginWhile("com.example.Gone", false); },
         QStringLiteral("Die App läuft nicht mehr.")},
        {"battery below the limit",
         [](World& w) {
             // The limit is in percent while the charge is a fraction, so 0.15 on battery counts
             // as 15 against 20 and the begin is refused.
             w.settings.setBatteryLimit({true, 20, true, false});
             w.machine.power = {0.15, false};
         },
         [](World& w) { w.beginMinutes(10); }, QStringLiteral("Der Akku liegt unter der Grenze von 20 %.")},
    };
    for (const auto& c : cases) {
        // A new World for each case keeps one refusal's text or machine flags from passing into
        // the next.
        World w;
        c.arrange(w);
        c.act(w);
        EXPECT_FALSE(w.controller.isActive()) << c.name;
        EXPECT_EQ(w.controller.failure(), c.failure) << c.name;
        // A refused begin must leave no system hold behind, or the machine would stay awake with
        // no session to end it.
        EXPECT_FALSE(w.machine.systemHeld) << c.name;
    }
    // At the limit itself, or on the adapter with the charge ignored there, the session starts.
    for (const PowerState power : {PowerState{0.20, false}, PowerState{0.15, true}}) {
        World w;
        // The comparison is strict: 0.20 against 20 % is not below the limit and starts. 0.15 was
        // refused on battery above, yet starts when the adapter is connected.
        w.settings.setBatteryLimit({true, 20, true, false});
        w.machine.power = power;
        w.beginMinutes(10);
        EXPECT_TRUE(w.controller.isActive());
    }
}

TEST(KeepAwakeControllerTest, ARefusedDisplayHoldTakesTheSystemHoldBackOrSaysNothingHolds) {
    {
        World w;
        // Beginning without the display makes the later switch a real change, which has to ask for
        // a new hold.
        w.settings.setKeepsDisplayAwake(false);
        w.beginMinutes(10);
        // Set only after the begin, so the refusal hits the change in mid-session and not the
        // start.
        w.machine.refusesDisplay = true;
        w.controller.setKeepsDisplayAwake(true);
        EXPECT_TRUE(w.controller.isHolding());
        EXPECT_TRUE(w.machine.systemHeld);
        // The session's own flag falls back to false, so it describes what is really held and not
        // what was asked for.
        EXPECT_FALSE(w.controller.session()->keepsDisplayAwake);
        EXPECT_EQ(w.controller.failure(),
                  QStringLiteral("Weder das Desktop-Portal noch der Bildschirmschoner hat das Wachhalten des "
                                 "Displays erlaubt."));
    }
    {
        // When the system hold cannot be taken back either, nothing holds: that is said, not the
        // display's refusal.
        World w;
        w.settings.setKeepsDisplayAwake(false);
        w.beginMinutes(10);
        w.machine.refusesDisplay = true;
        w.machine.refusesSystem = true;
        w.controller.setKeepsDisplayAwake(true);
        EXPECT_FALSE(w.controller.isHolding());
        EXPECT_EQ(
            w.controller.failure(),
            QStringLiteral(
                "Der Sitzungsdienst des Systems (logind) hat das Wachhalten abgelehnt oder läuft nicht."));
        // The session is still published although nothing holds; a widget has to read isHolding
        // and not take a session's presence as proof.
        ASSERT_TRUE(w.published.back().session);
        EXPECT_FALSE(w.published.back().session->isHolding);
    }
}

// A display hold asked for without waiting may be refused or lost afterwards: the session goes on
// with the system hold alone, and says which it was.
TEST(KeepAwakeControllerTest, ADisplayHoldEndingLaterLeavesTheSystemHoldAndSaysWhy) {
    // False stands for a request refused after the fact, true for a granted hold whose service
    // went away; only the message differs.
    for (const bool lost : {false, true}) {
        World w;
        w.beginMinutes(10);
        ASSERT_TRUE(w.controller.session()->keepsDisplayAwake);
        ASSERT_TRUE(w.machine.displayEnded) << "the controller does not watch the display hold";
        // Without this, the snapshot from the begin would satisfy the check below even if the
        // event published nothing.
        w.published.clear();
        // Plays the machine's part by calling the callback the controller registered when the
        // session began.
        w.machine.displayEnded(lost);
        EXPECT_TRUE(w.controller.isActive()) << lost;
        EXPECT_TRUE(w.controller.isHolding()) << lost;
        EXPECT_FALSE(w.controller.session()->keepsDisplayAwake) << lost;
        EXPECT_EQ(w.controller.failure(),
                  lost ? QStringLiteral("Der Dienst, der das Display wach hielt, hat sich beendet; das "
                                        "Display darf wieder ausgehen.")
                       : QStringLiteral("Weder das Desktop-Portal noch der Bildschirmschoner hat das "
                                        "Wachhalten des Displays erlaubt."))
            << lost;
        ASSERT_FALSE(w.published.empty()) << lost;
        ASSERT_TRUE(w.published.back().session);
        EXPECT_FALSE(w.published.back().session->keepsDisplayAwake) << lost;
        w.controller.endByPerson();
        EXPECT_FALSE(w.machine.displayEnded) << "the watch outlived the session";
    }
}

TEST(KeepAwakeControllerTest, TimeUpEndsWithGlassAndAnIdleSnapshotWithoutNotice) {
    World w;
    w.beginMinutes(1);
    w.now += 30s;
    w.controller.refresh();
    EXPECT_TRUE(w.controller.isActive());
    // One minute less the 30 seconds that have passed; the value is in seconds.
    EXPECT_EQ(w.controller.remaining(), 30.0);
    w.now += 30s;
    // The clock now stands exactly on the end, 60 seconds after the begin, and that already counts
    // as over.
    w.controller.refresh();
    EXPECT_FALSE(w.controller.isActive());
    EXPECT_EQ(w.sounds, (std::vector<Sound>{Sound::start, Sound::end}));
    EXPECT_TRUE(w.notified.empty());
    // The last thing published equals a default snapshot, so widgets do not keep showing the
    // finished session.
    EXPECT_EQ(w.published.back(), KeepAwakeSnapshot{});
    EXPECT_FALSE(w.machine.systemHeld);
    EXPECT_EQ(w.machine.watches, 0);
}

TEST(KeepAwakeControllerTest, ExtendingStartsFromNowWhenTheEndHasPassedAndRemovingTheEndTicksNoMore) {
    World w;
    w.beginMinutes(10);
    // No refresh follows, so the session is still there although its end passed five minutes ago.
    w.now += 15min;
    w.controller.extend(30);
    // Counted from the start, the new end is minute 45 (15 + 30). Adding to the old end would give
    // minute 40, and so only 25 more minutes.
    EXPECT_EQ(w.controller.session()->end(), w.now + 30min);
    w.controller.removeEnd();
    EXPECT_FALSE(w.controller.session()->end());
    // Removing the end plays the same sound as extending, hence two of them after the start.
    EXPECT_EQ(w.sounds, (std::vector<Sound>{Sound::start, Sound::extend, Sound::extend}));
    // Neither applies to an open-ended session.
    w.controller.extend(30);
    w.controller.removeEnd();
    // Still three sounds: both calls on an open-ended session are silent.
    EXPECT_EQ(w.sounds.size(), 3u);
}

TEST(KeepAwakeControllerTest, TheBatteryWatchEndsOnTheLimitAndOnUnplugging) {
    {
        World w;
        w.settings.setBatteryLimit({true, 20, true, false});
        // One point above the limit of 20, so the session may start; the drop to 0.19 is what ends
        // it.
        w.machine.power = {0.21, false};
        w.beginMinutes(60);
        ASSERT_TRUE(w.machine.powerChanged);
        w.machine.power = {0.19, false};
        // Changing the fake's power tells nobody; the controller looks again only when this
        // callback runs.
        w.machine.powerChanged();
        EXPECT_FALSE(w.controller.isActive());
        EXPECT_EQ(w.notified, (std::vector<KeepAwake::EndReason>{KeepAwake::EndReason::lowBattery}));
    }
    {
        // Started on battery, plugged in, then pulled: the check at plug-in keeps the adapter state.
        World w;
        // A full battery keeps the limit of 10 out of play, so only the unplugging can end this
        // session. The last flag is true here alone, and this is the one case that expects that
        // ending.
        w.settings.setBatteryLimit({true, 10, true, true});
        w.machine.power = {1.0, false};
        w.beginMinutes(60);
        w.machine.power = {1.0, true};
        // This reading has to be remembered. Compared with the state at the begin, the later one
        // would be battery against battery and the unplugging would go unnoticed.
        w.machine.powerChanged();
        EXPECT_TRUE(w.controller.isActive());
        w.machine.power = {1.0, false};
        w.machine.powerChanged();
        EXPECT_EQ(w.notified, (std::vector<KeepAwake::EndReason>{KeepAwake::EndReason::unplugged}));
    }
    {
        // Switching the limit on mid-session below the charge ends at once; off, nothing is watched.
        World w;
        w.machine.power = {0.18, false};
        w.beginMinutes(60);
        EXPECT_FALSE(w.machine.powerChanged);
        w.settings.setBatteryLimit({true, 15, true, false});
        // Writing the setting is not enough; this call makes the controller apply it. A charge of
        // 18 is above 15, so the session goes on, and the limit of 20 then ends it.
        w.controller.batteryLimitChanged();
        EXPECT_TRUE(w.controller.isActive());
        w.settings.setBatteryLimit({true, 20, true, false});
        w.controller.batteryLimitChanged();
        EXPECT_FALSE(w.controller.isActive());
    }
}

TEST(KeepAwakeControllerTest, AWhileAppSessionOutlivesOneInstanceAndEndsWithTheLast) {
    World w;
    w.machine.running["com.example.Editor"] = {101, 102};
    w.beginWhile("com.example.Editor", false);
    ASSERT_TRUE(w.machine.quit);
    // Another app's quit must leave the session alone.
    w.controller.appQuit("com.example.Other", 7);
    // The instance leaves the running set before its quit is reported, so a look at that moment
    // finds only 102 and the session stays.
    w.machine.running["com.example.Editor"].erase(101);
    w.machine.quit(101);
    EXPECT_TRUE(w.controller.isActive());
    w.machine.running["com.example.Editor"].clear();
    w.machine.quit(102);
    EXPECT_FALSE(w.controller.isActive());
    EXPECT_EQ(w.notified, (std::vector<KeepAwake::EndReason>{KeepAwake::EndReason::appQuit}));
    // Ending by the app's quit must also stop what was being watched for it.
    EXPECT_EQ(w.machine.watches, 0);
}

TEST(KeepAwakeControllerTest, AFrontmostOnlySessionPausesWhileAnotherAppIsInFront) {
    World w;
    w.machine.running["com.example.Slides"] = {201};
    w.machine.front = "com.example.Mail";
    // The app runs but is not in front, so the session begins paused: active, with no hold taken.
    w.beginWhile("com.example.Slides", true);
    ASSERT_TRUE(w.controller.isActive());
    EXPECT_FALSE(w.controller.isHolding());
    EXPECT_FALSE(w.machine.systemHeld);
    EXPECT_EQ(w.controller.status(), QStringLiteral("Pausiert, bis com.example.Slides App wieder vorn ist"));
    ASSERT_TRUE(w.published.back().session);
    EXPECT_FALSE(w.published.back().session->isHolding);

    w.machine.front = "com.example.Slides";
    w.machine.frontChanged();
    EXPECT_TRUE(w.controller.isHolding());
    EXPECT_EQ(w.controller.status(), QStringLiteral("Solange com.example.Slides App vorn ist"));
    w.machine.front = "com.example.Mail";
    w.machine.frontChanged();
    // Moving from one other app to another changes nothing; the session stays paused and takes no
    // hold.
    w.machine.front = "com.example.Notes";
    w.machine.frontChanged();
    EXPECT_FALSE(w.controller.isHolding());
    EXPECT_FALSE(w.machine.systemHeld);
}

TEST(KeepAwakeControllerTest, TheNudgeWaitsForTheIdleDelayThenFollowsTheInterval) {
    World w;
    w.settings.setMovesPointer(true);
    w.beginMinutes(60);
    // The call list also records holds and releases, so only the nudge entries are counted.
    const auto nudges = [&] { return std::count(w.machine.calls.begin(), w.machine.calls.end(), "nudge"); };
    w.machine.idle = 59.0;
    w.controller.nudgeIfDue();
    EXPECT_EQ(nudges(), 0);
    // Half a second makes the difference: 59.0 is too early and 59.5 is enough.
    w.machine.idle = 59.5;
    w.controller.nudgeIfDue();
    EXPECT_EQ(nudges(), 1);
    // No input since: the interval counts from the nudge (which itself reset the idle time).
    w.now += 9s;
    // Idle time equals the time since the nudge, which is how the controller can tell that nobody
    // touched the machine. Nine seconds are too few for the interval; 9.5 are enough.
    w.machine.idle = 9;
    w.controller.nudgeIfDue();
    EXPECT_EQ(nudges(), 1);
    w.now += 500ms;
    w.machine.idle = 9.5;
    w.controller.nudgeIfDue();
    EXPECT_EQ(nudges(), 2);
    // Input in between: the idle delay applies again.
    w.now += 10s;
    // Ten seconds have passed since the last nudge, enough for the interval, but an idle time of 2
    // shows input eight seconds after it. The long delay therefore has to run again.
    w.machine.idle = 2;
    w.controller.nudgeIfDue();
    EXPECT_EQ(nudges(), 2);
}

TEST(KeepAwakeControllerTest, ThePointerSwitchWaitsForThePermissionAndTurnsOnWhenItArrives) {
    World w;
    w.machine.mayMove = false;
    EXPECT_FALSE(w.controller.pointerNeedsAccess()) << "off needs nothing";
    w.controller.setMovesPointer(true);
    // The wish is kept in the controller and the stored setting stays off until the permission is
    // there.
    EXPECT_FALSE(w.settings.movesPointer());
    EXPECT_TRUE(w.controller.explainsPointerAccess());
    EXPECT_TRUE(w.controller.wantsPointer());
    int prompts = 0;
    // Replaces the real prompt with a counter, so the test opens no dialog.
    w.controller.accessHooks.prompt = [&] { ++prompts; };
    w.controller.requestPointerAccess();
    EXPECT_EQ(prompts, 1);
    // Asking closes the explanation, but the wish stays open until the permission arrives.
    EXPECT_FALSE(w.controller.explainsPointerAccess());

    w.controller.accessMayHaveChanged();
    EXPECT_FALSE(w.settings.movesPointer()) << "still no permission";
    w.machine.mayMove = true;
    // The controller learns of the permission only through this call. It then writes the setting
    // and drops the wish, which is now fulfilled.
    w.controller.accessMayHaveChanged();
    EXPECT_TRUE(w.settings.movesPointer());
    EXPECT_FALSE(w.controller.wantsPointer());
}

TEST(KeepAwakeControllerTest, TheSnapshotCarriesTheSessionAndThisProcessAsHolder) {
    World w;
    w.machine.running["com.example.Editor"] = {101};
    w.beginWhile("com.example.Editor", true);
    w.machine.front = "com.example.Editor";
    w.machine.frontChanged();
    const auto snapshot = w.controller.widgetSnapshot();
    ASSERT_TRUE(snapshot.session);
    // The clock has not moved since the begin, so the start equals now.
    EXPECT_EQ(snapshot.session->started, w.now);
    EXPECT_EQ(snapshot.session->appName, "com.example.Editor App");
    EXPECT_TRUE(snapshot.session->frontmostOnly);
    EXPECT_TRUE(snapshot.session->isHolding);
    ASSERT_TRUE(snapshot.session->holder);
    // The holder names a process that can be checked, so a reader of the snapshot can tell whether
    // the session's owner is still alive.
    EXPECT_TRUE(snapshot.session->holder->isRunning());
    // A demo session never reaches the widgets.
    World demo;
    // Swapped in before the begin, because that is when the power object is made.
    demo.controller.makePower = [](bool) { return std::make_unique<DemoKeepAwakePower>(); };
    demo.beginMinutes(5);
    EXPECT_EQ(demo.controller.widgetSnapshot(), KeepAwakeSnapshot{});
}

} // namespace
} // namespace kestrane::ui
