// The screen-cleaning session over substitute hooks: it refuses without the lock or beside another
// action, counts down and ends, honours the exit chord only for keys pressed during the run, ends on
// a lost lock and on the fourth loss of the foreground, and its watchdog frees the input.
#include "app/keepawake/ScreenCleaningSession.h"
#include "tests/support/gui/QmlHarness.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using testing::QmlHarness;

struct FakeLock final : ScreenCleaningSession::InputLock {
    bool enabled = false;
    bool lost = false;
    Keys held;
    void setEnabled(bool value) override { enabled = value; }
    bool isEnabled() override { return enabled && !lost; }
    std::optional<Keys> keys() override { return held; }
};

struct CleaningRun {
    std::shared_ptr<FakeLock> lock = std::make_shared<FakeLock>();
    bool grants = true;
    int presented = 0, dismissed = 0, aborted = 0;
    std::vector<std::function<void()>> posted;
    std::vector<std::pair<double, ScreenCleaningDeadline::Action>> stages;
    std::unique_ptr<ScreenCleaningSession> session;

    explicit CleaningRun(double intro = 4.5, double tick = 1.0) {
        ScreenCleaningSession::Hooks hooks;
        hooks.createLock =
            [this](ScreenCleaningSession&) -> std::shared_ptr<ScreenCleaningSession::InputLock> {
            return grants ? lock : nullptr;
        };
        hooks.setLockEnabled = [](ScreenCleaningSession::InputLock& l, bool on) { l.setEnabled(on); };
        hooks.toMain = [this](std::function<void()> action) { posted.push_back(std::move(action)); };
        hooks.present = [this](ScreenCleaningSession&) { ++presented; };
        hooks.dismiss = [this](ScreenCleaningSession&) { ++dismissed; };
        hooks.scheduleDeadline = [this](double delay, ScreenCleaningDeadline::Action action) {
            stages.emplace_back(delay, std::move(action));
            return ScreenCleaningDeadline::Action([] {});
        };
        hooks.lastResort = [this] { ++aborted; };
        hooks.screens = [] { return std::vector<QRect>{}; };
        hooks.introDelay = intro;
        hooks.tickInterval = tick;
        hooks.exitDelay = 0.05;
        hooks.keyboardInterval = 0.005;
        session = std::make_unique<ScreenCleaningSession>(hooks);
    }
};

TEST(ScreenCleaningSessionTest, RefusesWithoutTheLockOrBesideAnotherAction) {
    CleaningRun run;
    run.session->start(QStringLiteral("Eine Aktion oder Messung läuft noch; warte, bis sie fertig ist."));
    EXPECT_EQ(run.session->phase(), ScreenCleaningSession::Phase::idle);
    EXPECT_FALSE(run.lock->enabled);
    run.grants = false;
    run.session->start();
    EXPECT_EQ(run.session->phase(), ScreenCleaningSession::Phase::idle);
    EXPECT_EQ(run.presented, 0);
    EXPECT_FALSE(run.session->hasDeadline());
    EXPECT_TRUE(run.stages.empty());
}

TEST(ScreenCleaningSessionTest, CountsDownToTheEndAndRestoresOnce) {
    CleaningRun run(0.01, 0.001);
    run.session->start();
    EXPECT_EQ(run.session->phase(), ScreenCleaningSession::Phase::intro);
    EXPECT_TRUE(run.lock->enabled);
    EXPECT_TRUE(ScreenCleaningSession::messages().contains(run.session->message()));
    ASSERT_EQ(run.stages.size(), 1u);
    EXPECT_EQ(run.stages[0].first, 129.5);
    // A second start leaves the run alone.
    run.session->start();
    EXPECT_EQ(run.presented, 1);
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return run.session->phase() == ScreenCleaningSession::Phase::idle; }));
    EXPECT_EQ(run.session->remaining(), 0);
    EXPECT_FALSE(run.lock->enabled);
    EXPECT_FALSE(run.session->hasDeadline());
    EXPECT_EQ(run.dismissed, 1);
    run.session->end();
    EXPECT_EQ(run.dismissed, 1);
}

TEST(ScreenCleaningSessionTest, TheChordCountsOnlyForKeysPressedDuringTheRun) {
    CleaningRun run;
    run.lock->held = {true, false}; // Escape down at the start
    run.session->start();
    run.lock->held = {true, true};
    run.session->readKeyboard();
    run.session->readKeyboard();
    ASSERT_FALSE(
        QmlHarness::waitFor([&] { return run.session->phase() == ScreenCleaningSession::Phase::idle; },
                            std::chrono::milliseconds(200)));
    // Let go of both, then the chord: the run ends a moment later, once.
    run.lock->held = {false, false};
    run.session->readKeyboard();
    run.lock->held = {true, true};
    run.session->readKeyboard();
    run.session->exitRequested();
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return run.session->phase() == ScreenCleaningSession::Phase::idle; }));
    EXPECT_EQ(run.dismissed, 1);
    // A new run can be left the same way.
    run.lock->held = {};
    run.session->start();
    run.lock->held = {true, true};
    run.session->readKeyboard();
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return run.session->phase() == ScreenCleaningSession::Phase::idle; }));
}

TEST(ScreenCleaningSessionTest, ALostLockOrTheFourthLostForegroundEndsTheRun) {
    {
        CleaningRun run;
        run.session->start();
        run.lock->lost = true;
        run.session->readKeyboard();
        EXPECT_EQ(run.session->phase(), ScreenCleaningSession::Phase::idle);
    }
    CleaningRun run;
    run.session->start();
    for (int i = 0; i < 3; ++i)
        run.session->foregroundLost();
    EXPECT_EQ(run.session->phase(), ScreenCleaningSession::Phase::intro);
    run.session->foregroundLost();
    EXPECT_EQ(run.session->phase(), ScreenCleaningSession::Phase::idle);
}

TEST(ScreenCleaningSessionTest, TheWatchdogFreesTheInputAndEndsOnTheMainThread) {
    CleaningRun run;
    run.session->start();
    ASSERT_EQ(run.stages.size(), 1u);
    run.stages[0].second(); // the limit passed with the main thread hung
    EXPECT_FALSE(run.lock->enabled) << "input is back without the main thread";
    EXPECT_EQ(run.session->phase(), ScreenCleaningSession::Phase::intro);
    ASSERT_EQ(run.posted.size(), 1u);
    ASSERT_EQ(run.stages.size(), 2u);
    EXPECT_EQ(run.stages[1].first, 5.0);
    run.posted[0](); // the main thread comes back
    EXPECT_EQ(run.session->phase(), ScreenCleaningSession::Phase::idle);
    run.stages[1].second();
    EXPECT_EQ(run.aborted, 0);

    // With the main thread gone for good, the last resort runs once.
    CleaningRun hung;
    hung.session->start();
    hung.stages[0].second();
    hung.stages[1].second();
    EXPECT_EQ(hung.aborted, 1);
}

} // namespace
} // namespace kestrane::ui
