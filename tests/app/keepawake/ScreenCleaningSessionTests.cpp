// The screen-cleaning session over substitute hooks: it refuses without the lock or beside another
// action, counts down and ends, honours the exit chord only for keys pressed during the run, ends on
// a lost lock and on the fourth loss of the foreground, and its watchdog frees the input.
#include "app/keepawake/ScreenCleaningSession.h"
#include "tests/app/keepawake/ScreenCleaningFixture.h"
#include "tests/support/gui/QmlHarness.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using testing::QmlHarness;

using cleaningtest::CleaningRun;
using cleaningtest::FakeLock;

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

// A chord pressed and let go between two looks at the keys is seen in the presses the lock
// delivered, with the same rule for keys held at the start.
TEST(ScreenCleaningSessionTest, AChordBetweenTwoLooksAtTheKeysCounts) {
    using Keys = ScreenCleaningSession::InputLock::Keys;
    CleaningRun run;
    run.lock->held = {false, true}; // Super down at the start
    run.session->start();
    run.lock->held = {};
    run.lock->changes = {{true, true}, {false, true}, {false, false}};
    run.session->readKeyboard();
    ASSERT_FALSE(
        QmlHarness::waitFor([&] { return run.session->phase() == ScreenCleaningSession::Phase::idle; },
                            std::chrono::milliseconds(200)))
        << "a Super held from before the run counted";
    run.lock->changes = {Keys{false, true}, Keys{true, true}, Keys{false, true}, Keys{false, false}};
    run.session->readKeyboard();
    EXPECT_TRUE(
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
