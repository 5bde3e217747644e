/*
 * Checks how a run takes the areas through their scans: one after another or together, with
 * progress, cancelling, replacement by a new start, and the recorded end. Each FakeArea hands the
 * run a step that only keeps its stop token and its answer callback, so a test decides when and
 * how a scan ends and can look at the state in between. The fixture builds the run from such steps
 * and starts it either directly through scan, where the first step has begun when the call
 * returns, or through the run's job, where the test has to wait for it. The last two tests need no
 * run: they check the step texts and the rule that allows scanning together.
 */
#include "app/core/settings/AppSettings.h"
#include "app/core/settings/UserDefaults.h"
#include "app/shell/PowerState.h"
#include "app/shell/VezodEdavRun.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/QmlHarness.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using Clock = std::chrono::system_clock;
using kestrane::testing::QmlHarness;

// An area whose scan the test ends by hand.
struct FakeArea {
    // Counts calls of the step, so a test can tell an area that was not reached (0) from one whose
    // scan has begun.
    int starts = 0;
    // The token the run passed to the latest start; through it a test sees whether a cancellation
    // reached this area.
    std::stop_token stop;
    // Holds a callback exactly while the step has been started and not yet answered, which is what
    // waiting() reads.
    VezodEdavRun::Answer answer;

    // The returned step captures this object's address, so the FakeArea must stay in place as long
    // as a run may call the step. Entries of a std::map keep their address when others are added,
    // which is why the fixture stores its fakes in one.
    VezodEdavRun::Step step() {
        return [this](std::stop_token token, VezodEdavRun::Answer done) {
            ++starts;
            stop = std::move(token);
            answer = std::move(done);
        };
    }
    bool waiting() const { return static_cast<bool>(answer); }
    void finish(bool finished) {
        // Emptied before the call, because the answer can start further steps at once: the fake
        // must already count as no longer waiting, and a callback stored during the call must not
        // be wiped afterwards.
        auto done = std::exchange(answer, {});
        ASSERT_TRUE(done) << "the step was not waiting";
        done(finished);
    }
};

// Passed to the run in place of the real clock, so the stored date can be compared for equality.
const Clock::time_point runEnd = Clock::time_point(std::chrono::seconds(1'700'000'000));

// Members are destroyed in reverse order, so the run goes before the fakes its steps point to, and
// before the settings and the store. Keep that order when adding members.
class VezodEdavRunTest : public ::testing::Test {
protected:
    kestrane::testing::TempDir dir;
    UserDefaults store{dir.path() / "defaults.json"};
    AppSettings settings{store, [] { return std::optional<std::int64_t>(256'000'000'000); },
                         [] {
                             return std::vector<AppSettings::JunkCategory>{{"caches", "Caches"}};
                         }};
    std::map<AppArea, FakeArea> fakes;
    std::unique_ptr<VezodEdavRun> run;
    std::stop_source stop;
    int finishedCalls = 0;

    // Makes a fresh run with one step for each given area; fakes[area] creates the fake when there
    // is none yet. Settings that decide the areas are changed before this call in the tests below.
    void build(std::vector<AppArea> withModels = {AppArea::systemJunk, AppArea::protection, AppArea::updates},
               bool together = false) {
        std::map<AppArea, VezodEdavRun::Step> steps;
        for (AppArea area : withModels)
            steps[area] = fakes[area].step();
        run = std::make_unique<VezodEdavRun>(settings, std::move(steps));
        // Replaces the rule based on cores, power and heat with a fixed answer, so the tests
        // behave the same on any machine.
        run->setTogether([together] { return together; });
    }
    // Calls scan directly with the fixture's own stop source, without the job, so nothing has to
    // be waited for. Once a test has requested the stop, the source stays stopped and later runs
    // would get a stopped token.
    void startRun() {
        run->scan(
            stop.get_token(), [this] { ++finishedCalls; }, [] { return runEnd; });
    }
    // Reads the store instead of asking the run, which proves the date was really written; no
    // stored value gives nullopt.
    std::optional<Clock::time_point> lastRun() const {
        const auto stored = store.object(VezodEdavRun::lastRunKey);
        return stored ? stored->date() : std::nullopt;
    }
    // What an ended run leaves behind: lists empty, total back to 0, and progress absent instead
    // of staying at 1. The end is not checked here, because it remains after the run.
    void expectIdle() const {
        EXPECT_TRUE(run->running().empty());
        EXPECT_EQ(run->total(), 0);
        EXPECT_TRUE(run->completed().empty());
        EXPECT_EQ(run->progress(), std::nullopt);
    }
};

using Areas = std::vector<AppArea>;
constexpr AppArea junkArea = AppArea::systemJunk, protectionArea = AppArea::protection,
                  updatesArea = AppArea::updates;

TEST_F(VezodEdavRunTest, SerialRunGoesAreaByAreaWithProgressAndRecordsTheEnd) {
    build();
    EXPECT_EQ(run->progress(), std::nullopt);
    startRun();
    EXPECT_EQ(run->total(), 3);
    EXPECT_EQ(run->running(), Areas{junkArea});
    EXPECT_EQ(run->progress(), 0.0);
    EXPECT_EQ(fakes[protectionArea].starts, 0);

    fakes[junkArea].finish(true);
    EXPECT_EQ(run->running(), Areas{protectionArea});
    EXPECT_EQ(run->completed(), Areas{junkArea});
    // Progress is the completed areas divided by the total: 0 of 3 at the start, now 1 of 3.
    EXPECT_DOUBLE_EQ(*run->progress(), 1.0 / 3.0);
    EXPECT_EQ(fakes[updatesArea].starts, 0);

    fakes[protectionArea].finish(true);
    EXPECT_EQ(run->running(), Areas{updatesArea});
    // With two of three areas done nothing may be stored yet; the date is written only when the
    // whole run has finished.
    EXPECT_FALSE(lastRun());
    fakes[updatesArea].finish(true);

    expectIdle();
    EXPECT_EQ(run->end(), (VezodEdavEnd{1, true}));
    EXPECT_EQ(lastRun(), runEnd);
    EXPECT_EQ(finishedCalls, 1);
}

TEST_F(VezodEdavRunTest, TogetherRunStartsEveryStepAtOnceAndShrinksAsStepsEnd) {
    build({junkArea, protectionArea, updatesArea}, true);
    startRun();
    EXPECT_EQ(run->running(), (Areas{junkArea, protectionArea, updatesArea}));
    for (AppArea area : {junkArea, protectionArea, updatesArea})
        EXPECT_EQ(fakes[area].starts, 1);

    // Steps end in any order; completed keeps the order they ended in.
    fakes[updatesArea].finish(true);
    // The ended area is taken out and the others keep the order they were started in.
    EXPECT_EQ(run->running(), (Areas{junkArea, protectionArea}));
    EXPECT_EQ(run->completed(), Areas{updatesArea});
    fakes[junkArea].finish(true);
    EXPECT_DOUBLE_EQ(*run->progress(), 2.0 / 3.0);
    fakes[protectionArea].finish(true);

    expectIdle();
    EXPECT_EQ(run->end(), (VezodEdavEnd{1, true}));
    EXPECT_EQ(lastRun(), runEnd);
}

// A step that could not start (its screen is acting) still counts as completed for the progress,
// but the run is incomplete and records nothing.
TEST_F(VezodEdavRunTest, AStepThatDidNotFinishMakesTheRunIncompleteInBothModes) {
    // Six rounds, each of the three areas failing once in both modes. A failing first area matters
    // most in serial mode, where the later ones must still run.
    for (bool together : {false, true}) {
        for (AppArea failing : {junkArea, protectionArea, updatesArea}) {
            SCOPED_TRACE(::testing::Message()
                         << "together " << together << ", failing " << toString(failing));
            // The store lives through all rounds, so a date written in one of them would otherwise
            // show up as a failure in the next.
            store.removeObject(VezodEdavRun::lastRunKey);
            fakes.clear();
            build({junkArea, protectionArea, updatesArea}, together);
            double highest = 0;
            // Progress is already gone when the run has ended, so the peak has to be caught from
            // the signal; the absent value then counts as 0 and cannot lower it.
            QObject::connect(run.get(), &VezodEdavRun::progressChanged, run.get(),
                             [&] { highest = std::max(highest, run->progress().value_or(0)); });
            startRun();
            // This order fits both modes: together all three wait from the start, and in serial
            // mode each answer starts the next area just before its turn comes.
            for (AppArea area : {junkArea, protectionArea, updatesArea}) {
                if (!fakes[area].waiting()) continue;
                fakes[area].finish(area != failing);
            }
            // 3 of 3 areas were counted although one of them failed.
            EXPECT_DOUBLE_EQ(highest, 1.0);
            EXPECT_EQ(run->end(), (VezodEdavEnd{1, false}));
            EXPECT_FALSE(lastRun());
            expectIdle();
        }
    }
}

TEST_F(VezodEdavRunTest, CancellingDuringTheSecondSerialStepStopsTheRunWithoutHalfState) {
    build();
    startRun();
    fakes[junkArea].finish(true);
    stop.request_stop();
    // The request travels from the fixture's source to the token of the step that is running.
    EXPECT_TRUE(fakes[protectionArea].stop.stop_requested());
    // The scan answers once it has stopped.
    fakes[protectionArea].finish(false);

    EXPECT_EQ(fakes[updatesArea].starts, 0);
    expectIdle();
    EXPECT_EQ(run->end(), (VezodEdavEnd{1, false}));
    EXPECT_FALSE(lastRun());
    // The finished callback comes exactly once for a cancelled run too, so a caller waiting for it
    // is not left hanging.
    EXPECT_EQ(finishedCalls, 1);
}

TEST_F(VezodEdavRunTest, CancellingATogetherRunReachesEveryStepAndCompletesNothingMore) {
    build({junkArea, protectionArea, updatesArea}, true);
    startRun();
    fakes[junkArea].finish(true);
    stop.request_stop();
    EXPECT_TRUE(fakes[protectionArea].stop.stop_requested());
    EXPECT_TRUE(fakes[updatesArea].stop.stop_requested());
    // Even a step that reports success after the cancellation is not counted.
    fakes[protectionArea].finish(true);
    EXPECT_EQ(run->completed(), Areas{junkArea});
    // The cancelled run is not over while a step has yet to answer; only the last answer below
    // makes it idle.
    EXPECT_EQ(run->running(), Areas{updatesArea});
    fakes[updatesArea].finish(false);
    expectIdle();
    EXPECT_EQ(run->end(), (VezodEdavEnd{1, false}));
    EXPECT_FALSE(lastRun());
}

// The number grows by one with each end, so two runs with the same outcome, here the second and
// third, still give different values and the change can be noticed.
TEST_F(VezodEdavRunTest, EndsAreNumberedWhateverTheirOutcome) {
    build({junkArea});
    for (const auto& [finished, serial] : {std::pair{false, 1}, {true, 2}, {true, 3}}) {
        startRun();
        fakes[junkArea].finish(finished);
        EXPECT_EQ(run->end(), (VezodEdavEnd{serial, finished}));
    }
}

TEST_F(VezodEdavRunTest, RunCoversOnlyEnabledAreasThatHaveAModel) {
    struct Case {
        std::set<AppArea> disabled;
        Areas withModels;
        Areas expected;
    };
    // The third case gives the models in reverse and still expects junk before updates, so the
    // order comes from the areas themselves. The last one disables the only area that has a model,
    // which leaves nothing.
    for (const Case& c : {
             Case{{}, {junkArea, protectionArea, updatesArea}, {junkArea, protectionArea, updatesArea}},
             Case{{protectionArea}, {junkArea, protectionArea, updatesArea}, {junkArea, updatesArea}},
             Case{{}, {updatesArea, junkArea}, {junkArea, updatesArea}},
             Case{{junkArea, protectionArea, updatesArea}, {junkArea, protectionArea, updatesArea}, {}},
             Case{{junkArea}, {junkArea}, {}},
         }) {
        settings.setDisabledVezodEdavAreas(c.disabled);
        fakes.clear();
        build(c.withModels);
        EXPECT_EQ(run->areas(), c.expected);
    }
}

TEST_F(VezodEdavRunTest, WithNothingToScanARunChangesNothingAndPublishesNoEnd) {
    settings.setDisabledVezodEdavAreas({junkArea, protectionArea, updatesArea});
    build();
    QSignalSpy total(run.get(), &VezodEdavRun::totalChanged);
    QSignalSpy end(run.get(), &VezodEdavRun::endChanged);
    startRun();
    // The callback comes before scan returns, even though no step was started.
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_EQ(total.count(), 0);
    EXPECT_EQ(end.count(), 0);
    EXPECT_FALSE(run->end());
    EXPECT_FALSE(lastRun());
}

// Runs are the job's work: a new start cancels the run in progress, and the old run's late answers
// must not disturb the new run's state.
TEST_F(VezodEdavRunTest, ANewStartReplacesTheRunningOneWithoutMixingTheirState) {
    build({junkArea, protectionArea});
    run->start([] { return runEnd; });
    // A start through the job does not promise that the step has begun when the call returns, so
    // the test waits for the fake to be called.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return fakes[junkArea].waiting(); }));
    // Moves the first run's token and answer out before the second start would overwrite them, so
    // its late answer can still be sent. The entry itself stays in the map, because the step
    // points to it.
    FakeArea first = std::exchange(fakes[junkArea], FakeArea{});
    fakes[junkArea].starts = first.starts;

    run->start([] { return runEnd; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return fakes[junkArea].waiting(); }));
    EXPECT_TRUE(first.stop.stop_requested());
    // The late answer of the replaced run. The checks below hold only if it neither moves the new
    // run on to protection nor publishes an end.
    first.finish(false);
    EXPECT_EQ(run->running(), Areas{junkArea});
    EXPECT_EQ(run->total(), 2);
    EXPECT_FALSE(run->end());

    fakes[junkArea].finish(true);
    fakes[protectionArea].finish(true);
    // Numbered 1: the replaced run used up no number.
    EXPECT_EQ(run->end(), (VezodEdavEnd{1, true}));
    EXPECT_EQ(lastRun(), runEnd);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !run->job().isRunning(); }));
}

TEST_F(VezodEdavRunTest, CancelOfTheJobEndsTheRun) {
    build({junkArea, protectionArea});
    run->start();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return fakes[junkArea].waiting(); }));
    run->cancel();
    // The job counts as stopped right after cancel, while the run itself becomes idle only when
    // the waiting step answers.
    EXPECT_FALSE(run->job().isRunning());
    fakes[junkArea].finish(false);
    EXPECT_EQ(fakes[protectionArea].starts, 0);
    expectIdle();
    EXPECT_EQ(run->end(), (VezodEdavEnd{1, false}));
}

TEST(VezodEdavStepText, NamesTheStepOfEachArea) {
    EXPECT_EQ(VezodEdavRun::stepText(AppArea::systemJunk), QStringLiteral("Suche Müll ..."));
    EXPECT_EQ(VezodEdavRun::stepText(AppArea::updates), QStringLiteral("Suche nach Updates ..."));
    EXPECT_EQ(VezodEdavRun::stepText(AppArea::protection), QStringLiteral("Prüfe auf Bedrohungen ..."));
    EXPECT_EQ(VezodEdavRun::stepText(AppArea::health), QStringLiteral("Zustand ..."));
    // An identifier that names no area gives an empty text, whereas health has a text without
    // being one of the areas a run covers.
    EXPECT_EQ(VezodEdavRun::stepText(QStringLiteral("nothing")), QString());
    EXPECT_EQ(VezodEdavRun::vezodEdavAreas(), (Areas{junkArea, protectionArea, updatesArea}));
}

TEST(VezodEdavTogetherRule, NeedsEightCoresNoPowerSavingAndACoolMachine) {
    struct Case {
        int cores;
        bool lowPower;
        ThermalState thermal;
        bool together;
    };
    // The first case passes with exactly 8 cores; the failing ones each change one input of it. 7
    // cores is just below the limit, and fair heat is still allowed while serious is not.
    for (const Case& c : {
             Case{8, false, ThermalState::nominal, true},
             Case{16, false, ThermalState::fair, true},
             Case{7, false, ThermalState::nominal, false},
             Case{4, false, ThermalState::nominal, false},
             Case{8, true, ThermalState::nominal, false},
             Case{8, false, ThermalState::serious, false},
             Case{8, false, ThermalState::critical, false},
         })
        EXPECT_EQ(PowerState::runsTogether(c.cores, c.lowPower, c.thermal), c.together)
            << c.cores << " cores, low power " << c.lowPower << ", thermal " << static_cast<int>(c.thermal);
}

} // namespace
} // namespace kestrane::ui
