/*
 * Tests the whole island: settings, keep-awake sessions, screens and other apps' windows go in,
 * and panel frames, stage sizes and presentations come out. The fixture replaces the island's
 * hooks with fakes that share one virtual clock, so sessions, delays and animation ends keep the
 * same time. A test usually sets the setting, calls start, causes an event, runs the clock and
 * then looks at the state. Two tests use a real Qt Quick panel instead of the fake window and
 * therefore also wait in real time.
 */
#include "app/core/settings/AppSettings.h"
#include "app/core/settings/KeepAwakeSettings.h"
#include "app/core/settings/UserDefaults.h"
#include "app/keepawake/KeepAwakeController.h"
#include "app/kit/QmlSetup.h"
#include "app/notch/IslandPanel.h"
#include "app/notch/IslandStageAnimator.h"
#include "app/notch/IslandSystemValues.h"
#include "app/notch/IslandWarnings.h"
#include "app/notch/NotchIsland.h"
#include "app/notch/NotchIslandModel.h"
#include "app/platform/WindowRoles.h"
#include "tests/app/notch/VirtualClock.h"
#include "tests/fixtures/TempDir.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace kestrane::ui {
namespace {

using Shown = IslandPresentation::Case;
using namespace std::chrono_literals;

// Hands the island's delays to the test's virtual clock.
class ClockScheduler : public IslandScheduling {
public:
    explicit ClockScheduler(testing::VirtualClock& clock) : clock_(clock) {}
    std::shared_ptr<IslandScheduled> after(double seconds, std::function<void()> action) override {
        return clock_.after(seconds, std::move(action));
    }

private:
    // Held by reference, so the clock must outlive the island that owns this scheduler. The
    // fixture's member order sees to that.
    testing::VirtualClock& clock_;
};

// The island's window as the test sees it: its frames, one after another.
struct FakeWindow : IslandPanelWindow {
    FakeWindow(QRectF first, const NotchIsland& owner) : frames{first}, island(owner) {}
    QRectF frame() const override { return frames.back(); }
    void setFrame(const QRectF& frame) override { frames.push_back(frame); }
    // Where the window takes the pointer: the hit rectangle at its last refresh.
    void refreshTracking() override { tracked = island.hitRect(); }
    void announce(const QString&) override {}
    // Never empty, since the constructor puts the first frame in; frame() relies on this. The size
    // tells how often the frame was set.
    std::vector<QRectF> frames;
    const NotchIsland& island;
    QRectF tracked;
};

// The island on a 200 × 32 notch at (656, 0), a virtual clock, animations that change the stage at
// once and complete after their logical time, and a desktop whose windows the test sets.
class Island : public ::testing::Test {
protected:
    Island() {
        keepAwake.isDemo = [] { return true; };
        keepAwake.playSound = [](KeepAwakeController::Sound) {};
        keepAwake.onEnded = [](KeepAwake::EndReason) {};
        // Sessions take their time from the virtual clock too, so their ends move with run().
        keepAwake.clock = [this] { return now(); };
        // Reads the member at each call, so a test can change `notch` and then call
        // screensChanged.
        island.notchOfAnyScreen = [this] { return notch; };
        // Keeps the callback for the tests to fire by hand. The returned pointer only stands for
        // the watch; its value is not used here.
        island.watchScreens = [this](std::function<void()> changed) {
            ++screenWatches;
            screensChanged = std::move(changed);
            return std::make_shared<int>(0);
        };
        island.makeWindow = [this](NotchIsland& made, const QRectF& frame) {
            auto window = std::make_unique<FakeWindow>(frame, made);
            // Runs while the island is still inside its own call to make the window, so what is
            // tracked here may predate the finished panel.
            window->refreshTracking();
            // A plain pointer for looking only: the island owns the window through the unique_ptr
            // returned below.
            window_ = window.get();
            ++windowsMade;
            return window;
        };
        island.animate = [this](const IslandAnimation& animation, std::function<void()> change,
                                std::function<void()> completed) {
            // The stage reaches its target inside the call, while completion waits for the
            // animation's time. Tests can thus check a size at once and still find the island
            // closing.
            change();
            clock.after(IslandStageAnimator::completion(animation, 0.01), std::move(completed));
        };
        island.reducesMotion = [this] { return reduced; };
        NotchOccupancyWatch::Desktop desktop;
        desktop.windows = [this] { return windows; };
        // Answers within the call, so an occupancy check needs no extra turn of the event loop.
        desktop.windowsLater = [this](std::function<void(std::vector<NotchWindow>)> done) { done(windows); };
        desktop.screens = [] { return std::vector<QRect>{QRect(0, 0, 1512, 982)}; };
        // The process number matches the one a test gives to a covering window.
        desktop.running = [] {
            return std::vector<NotchOccupancy::RunningApp>{{77, "org.example.dock", std::nullopt}};
        };
        desktop.launched = [](std::int32_t) { return std::optional<NotchOccupancy::Date>(); };
        desktop.listen = [](NotchOccupancyWatch&) { return std::make_shared<int>(0); };
        desktop.announce = [this](const QString&) { ++announced; };
        desktop.uptime = [this] { return clock.now(); };
        island.occupancyDesktop = desktop;
        // The callback is dropped, so no temperature arrives. The warning readings below are
        // dropped the same way, which keeps alerts to those the tests cause.
        island.system().readTemperature = [](std::function<void(std::optional<double>)>) {};
        island.watch().read = [](bool, std::function<void(IslandWarningWatch::Readings)>) {};
        island.watch().pressureLevel = [] { return std::optional<MemoryPressure>(); };
    }

    KeepAwake::Date now() const {
        // A fixed start plus the clock in whole milliseconds: at 2.5 s it is the start plus 2500
        // ms. Fractions of a millisecond are cut off.
        return KeepAwake::Date(1'700'000'000s) +
               std::chrono::milliseconds(static_cast<long>(clock.now() * 1000));
    }
    // run(0) moves no time but lets what is already due happen. Tests call it after a session
    // begins or ends, before they look at the presentation.
    void run(double seconds) { clock.advance(seconds); }
    const IslandPresentation& shown() const { return island.model().presentation(); }
    // The window still on screen, or none.
    FakeWindow* window() const { return island.panel() != nullptr ? window_ : nullptr; }
    // The island's real panel, made in `engine`, shown and opened by a click during a two-hour
    // session.
    void openRealPanel(QQmlEngine& engine, IslandPanel*& panel) {
        prepareQmlEngine(engine);
        // Must replace the fake factory before start(), which makes the panel. From then on
        // window_ is not set, so such tests use `panel` and not window().
        island.makeWindow = [&engine](NotchIsland& made,
                                      const QRectF& frame) -> std::unique_ptr<IslandPanelWindow> {
            return std::make_unique<IslandPanel>(made, &engine, frame);
        };
        settings.setNotchIsland(true);
        island.start();
        panel = dynamic_cast<IslandPanel*>(island.panel());
        // A fatal assertion returns only from this function, which must be void for it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, and the panel comes back through the
        // reference.
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        keepAwake.begin(KeepAwake::Until{now() + 2h}, now());
        run(0);
        island.model().click();
        run(0.5);
        ASSERT_TRUE(shown().is(Shown::open));
    }

    // First among the members, because the hooks, the sessions and the scheduler read it; it is
    // destroyed last.
    testing::VirtualClock clock;
    testing::TempDir folder{"island"};
    UserDefaults defaults{folder.path() / "defaults.json"};
    AppSettings settings{defaults, [] { return std::optional<std::int64_t>(100'000'000'000); },
                         [] { return std::vector<AppSettings::JunkCategory>(); }};
    KeepAwakeSettings keepAwakeSettings{defaults};
    KeepAwakeController keepAwake{keepAwakeSettings};
    std::optional<QRectF> notch = QRectF(656, 0, 200, 32);
    std::vector<NotchWindow> windows;
    bool reduced = false;
    int screenWatches = 0;
    int windowsMade = 0;
    int announced = 0;
    std::function<void()> screensChanged;
    // Not cleared when the island deletes its panel, so it can dangle. Tests go through window(),
    // which asks the island first.
    FakeWindow* window_ = nullptr;
    NotchIsland island{keepAwake, NotchIslandApp{}, settings, nullptr,
                       std::make_unique<ClockScheduler>(clock)};
};

TEST_F(Island, APeekGrowsThePanelAndRestHangsTheGlowFromTheNotch) {
    settings.setNotchIsland(true);
    island.start();
    // A second start must change nothing: one screen watch and one announcement.
    island.start();
    EXPECT_EQ(screenWatches, 1);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->frame(), QRectF(656, 0, 200, 32));
    EXPECT_EQ(announced, 1) << "the other copies hear of the new island";

    keepAwake.begin(KeepAwake::Until{now() + 2h}, now());
    run(0);
    ASSERT_TRUE(shown().is(Shown::peek));
    EXPECT_EQ(window()->frame(), QRectF(496, 0, 520, 470)) << "centred on the notch, from the top";
    run(0.1);
    // A peek widens the 200 wide notch by 72 and keeps its height.
    EXPECT_EQ(island.stage().target(), QSizeF(272, 32));
    EXPECT_EQ(island.stage().height(), 32);
    run(3.5);
    ASSERT_TRUE(shown().is(Shown::rest));
    // At 3.6 s the peek's 3.5 s are over, but the panel may shrink only once the closing animation
    // has ended, or it would cut the stage off.
    EXPECT_TRUE(island.isClosing());
    run(1);
    EXPECT_FALSE(island.isClosing());
    EXPECT_EQ(window()->frame(), QRectF(646, 0, 220, 42)) << "10 wider each side and below for the glow";
    EXPECT_TRUE(island.stage().isSettled());
}

TEST_F(Island, EventsHoldingBeforeTheStartOrWhileUndecidedShowNothing) {
    keepAwake.begin(KeepAwake::Until{now() + 2h}, now());
    settings.setNotchIsland(true);
    island.start();
    run(1);
    EXPECT_TRUE(shown().is(Shown::rest)) << "a session already running at start gives no peek";
    // Undecided, the island shows only its intro; the events of that time are dropped for good.
    settings.setNotchIsland(std::nullopt);
    keepAwake.finish(KeepAwake::EndReason::byPerson);
    run(0);
    keepAwake.begin(KeepAwake::Until{now() + 2h}, now());
    run(1);
    EXPECT_TRUE(shown().is(Shown::rest));
    // Switching on again must not bring up the session begun while the choice was open, though it
    // is still running.
    settings.setNotchIsland(true);
    run(1);
    EXPECT_TRUE(shown().is(Shown::rest));
}

TEST_F(Island, TheIntroIsOfferedOnceAndAnUnansweredOneLeavesTheIslandOff) {
    island.start();
    ASSERT_NE(window(), nullptr) << "undecided and not yet offered: the island shows";
    run(2.4);
    keepAwake.begin(KeepAwake::Indefinite{}, now()); // another pass meanwhile
    // The intro is due about 2.5 s after the start: not yet at 2.45 s, but shown at 2.55 s. The
    // session begun at 2.4 s must neither delay it nor start a second one.
    run(0.05);
    EXPECT_FALSE(shown().is(Shown::intro));
    run(0.1);
    ASSERT_TRUE(shown().is(Shown::intro));
    // Recorded as soon as the intro shows, not when it is answered, so an ignored intro is not
    // offered again.
    EXPECT_TRUE(settings.notchIslandIntroShown());
    run(10);
    EXPECT_TRUE(shown().is(Shown::intro)) << "one intro, not restarted by a second pending start";
    run(10);
    EXPECT_TRUE(shown().is(Shown::rest));
    run(2);
    EXPECT_EQ(window(), nullptr) << "the close's end removes the panel of an island no longer wanted";
    EXPECT_FALSE(settings.notchIsland().has_value());
}

TEST_F(Island, AcceptingTheIntroKeepsTheIslandDecliningWithdrawsIt) {
    for (const bool accepts : {true, false}) {
        SCOPED_TRACE(accepts);
        settings.setNotchIsland(std::nullopt);
        // The second pass follows an accepted intro on an island already running, so both settings
        // go back to bring the offer about again.
        settings.setNotchIslandIntroShown(false);
        NotchIsland& i = island;
        if (!i.isStarted()) i.start();
        run(1);
        ASSERT_NE(window(), nullptr);
        run(2);
        ASSERT_TRUE(shown().is(Shown::intro));
        i.answerIntro(accepts);
        run(3);
        EXPECT_EQ(settings.notchIsland(), std::optional(accepts));
        EXPECT_TRUE(shown().is(Shown::rest));
        // Declining also removes the panel, which needs the 3 s above for the close to end.
        EXPECT_EQ(window() != nullptr, accepts);
    }
}

TEST_F(Island, AnotherWindowAtTheNotchDismissesTheIslandAndItsEvents) {
    settings.setNotchIsland(true);
    island.start();
    keepAwake.begin(KeepAwake::Until{now() + 2h}, now());
    run(0);
    ASSERT_TRUE(shown().is(Shown::peek));
    // The window spans x 606 to 906 and is 40 high, so it covers the whole notch at 656 to 856.
    windows = {{77, 25, QRectF(606, 0, 300, 40), 1.0, false, std::nullopt}};
    island.occupancy().activated();
    run(0.1);
    EXPECT_TRUE(shown().is(Shown::rest));
    // The presentation falls to rest first; the panel goes only when the close has ended.
    run(1);
    EXPECT_EQ(window(), nullptr);
    // A session ends and another begins while the notch is covered. Neither may bring the panel
    // back, nor show as a peek once the window has gone.
    keepAwake.finish(KeepAwake::EndReason::byPerson);
    run(0);
    keepAwake.begin(KeepAwake::Until{now() + 2h}, now());
    run(0);
    EXPECT_EQ(window(), nullptr);
    // The window goes: the island comes back, without the start it missed.
    windows.clear();
    island.occupancy().activated();
    run(0);
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(shown().is(Shown::rest));
}

TEST_F(Island, ThePointerComingBackDuringACloseKeepsThePanelExpanded) {
    settings.setNotchIsland(true);
    island.start();
    island.model().click();
    run(1);
    ASSERT_TRUE(shown().is(Shown::open));
    EXPECT_TRUE(island.system().isRunning()) << "the open island samples its values";
    island.model().collapse();
    // Short enough to be still inside the closing animation, whose end is pending when the pointer
    // returns.
    run(0.03);
    EXPECT_FALSE(island.system().isRunning());
    island.hover(true);
    ASSERT_TRUE(shown().is(Shown::nudged));
    run(0.1);
    // The nudge calls off the close, so its late end must not shrink the panel. 0.1 s is also less
    // than the 0.25 s after which a nudge opens.
    EXPECT_FALSE(island.isClosing());
    EXPECT_EQ(window()->frame(), QRectF(496, 0, 520, 470));
    EXPECT_EQ(island.stage().target(), QSizeF(200, 32));
}

TEST_F(Island, SwipesLengthenOnlyATimedSessionOfTheOpenIsland) {
    settings.setNotchIsland(true);
    island.start();
    keepAwake.begin(KeepAwake::Until{now() + 1h}, now());
    run(0);
    // Reads the end afresh at each call. It dereferences the optional, so it may be used only
    // while the session has an end; after removeEnd the test asks has_value() instead.
    const auto end = [&] { return *keepAwake.session()->end(); };
    const auto before = end();
    island.swiped(2);
    EXPECT_EQ(end(), before) << "not open";
    island.model().click();
    island.swiped(1);
    EXPECT_EQ(end(), before + 15min);
    // Each step adds 15 minutes to the current end: 15 from the swipe before and 3 × 15 now make
    // 60.
    island.swiped(3);
    EXPECT_EQ(end(), before + 60min);
    island.swiped(0);
    EXPECT_EQ(end(), before + 60min);
    keepAwake.removeEnd();
    // A session without an end must not gain one from a swipe.
    island.swiped(1);
    EXPECT_FALSE(keepAwake.session()->end().has_value());
}

TEST_F(Island, HoveringAnIslandNotSwitchedOnNeitherNudgesNorMarksWarningsSeen) {
    island.start();
    island.warnings().markUnseen(IslandWarning::lowDisk);
    island.hover(true);
    EXPECT_TRUE(shown().is(Shown::rest));
    EXPECT_FALSE(island.warnings().unseen().empty());
    settings.setNotchIsland(true);
    // The pointer has been over the island since before it was switched on. It leaves first, so
    // that the next call is a fresh entry.
    island.hover(false);
    island.hover(true);
    EXPECT_TRUE(shown().is(Shown::nudged));
    EXPECT_TRUE(island.warnings().unseen().empty());
}

TEST_F(Island, OnlyAScreenChangeThatMovesTheNotchRemovesThePanel) {
    settings.setNotchIsland(true);
    island.start();
    ASSERT_NE(window(), nullptr);
    // The notch is where it was, so the panel is kept: the count of windows made stays at 1.
    screensChanged();
    EXPECT_EQ(windowsMade, 1);
    notch = QRectF(700, 0, 200, 32);
    screensChanged();
    // A moved notch gets a new panel rather than a moved one.
    EXPECT_EQ(windowsMade, 2);
    EXPECT_EQ(window()->frame(), QRectF(700, 0, 200, 32));
    notch.reset();
    screensChanged();
    EXPECT_EQ(window(), nullptr);
}

TEST_F(Island, ReducedMotionSkipsTheSquashAndEveryDelay) {
    settings.setNotchIsland(true);
    island.start();
    // Read through the hook when an animation is due, so it can change on a running island.
    reduced = true;
    island.model().post(IslandAlert::make(IslandAlert::Cleaned{5}));
    EXPECT_FALSE(island.stage().squashed());
    EXPECT_EQ(island.stage().height(), 88) << "no 0.04 s wait for the height";
    reduced = false;
    island.model().dismissAll();
    // Lets the close finish, so that the second alert starts from a resting stage.
    run(2);
    island.model().post(IslandAlert::make(IslandAlert::Cleaned{5}));
    EXPECT_TRUE(island.stage().squashed());
    run(0.12);
    EXPECT_FALSE(island.stage().squashed());
    EXPECT_EQ(island.stage().target(), QSizeF(340, 88));
}

// The panel taken away while the island is open (the notch's screen gone) takes every item of its
// island with it at once: an item left for a later turn of the event loop would go after the
// window and reach into its freed pointer state.
TEST_F(Island, ThePanelTakesEveryItemOfItsIslandWithIt) {
    QQmlEngine engine;
    IslandPanel* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRealPanel(engine, panel));
    QTest::qWait(500);

    // A QPointer turns null when its object is deleted, so the list can be checked after the panel
    // has gone without touching freed items.
    QList<QPointer<QQuickItem>> items;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        items.append(item);
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    collect(panel->contentItem());
    const auto named = [&](const QString& name) {
        return std::any_of(items.begin(), items.end(), [&](const QPointer<QQuickItem>& item) {
            return item && item->objectName() == name;
        });
    };
    // Guards the test itself: with no open content collected, the check below would prove little.
    ASSERT_TRUE(named(u"islandKeepAwakeHeadline"_qs)) << "the island is not open";

    notch.reset();
    screensChanged();
    // No event loop turn lies between the change and these checks, so an item merely marked for
    // later deletion would still be found here.
    ASSERT_EQ(island.panel(), nullptr);
    for (const QPointer<QQuickItem>& item : items)
        EXPECT_TRUE(item.isNull()) << item->metaObject()->className() << " "
                                   << item->objectName().toStdString();
    // Turns the event loop once more, so that work left over from the removed panel runs inside
    // this test.
    QTest::qWait(50);
}

// Without a compositor (this X server has none) the panel draws only the island's body: flared at
// the top and rounded below, not the square box of its hit rectangle.
TEST_F(Island, WithoutACompositorThePanelsShapeFollowsTheIslandsOutline) {
    ASSERT_FALSE(WindowRoles::hasCompositor());
    QQmlEngine engine;
    IslandPanel* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRealPanel(engine, panel));
    const QRect hit = island.hitRect().toAlignedRect();
    const auto shape = WindowRoles::boundingShape(panel->winId());
    ASSERT_TRUE(shape.has_value());
    // Each row's drawn span.
    std::map<int, std::pair<int, int>> rows;
    // A row can be covered by several pieces, so each row keeps its leftmost and rightmost pixel:
    // pieces 10 to 19 and 30 to 39 give 10 to 39. Gaps between them are not seen.
    for (const QRect& piece : *shape)
        for (int y = piece.top(); y <= piece.bottom(); ++y) {
            auto [at, added] = rows.try_emplace(y, piece.left(), piece.right());
            if (!added)
                at->second = {std::min(at->second.first, piece.left()),
                              std::max(at->second.second, piece.right())};
        }
    ASSERT_FALSE(rows.empty());
    // QRect's right edge is the last pixel inside, hence the + 1. at() throws for a row that no
    // piece covers.
    const auto width = [&](int y) { return rows.at(y).second - rows.at(y).first + 1; };
    EXPECT_GE(rows.begin()->first, hit.top());
    EXPECT_LE(rows.rbegin()->first, hit.bottom());
    const int middle = (rows.begin()->first + rows.rbegin()->first) / 2;
    EXPECT_GE(width(rows.begin()->first), hit.width() - 2) << "the top sweeps out to the full width";
    // The limits leave room for rounding of the curves: they ask for at least 16 pixels less than
    // the hit rectangle at mid-height, and 20 less again in the last row.
    EXPECT_LE(width(middle), hit.width() - 16) << "the sides are pulled in by the flare";
    EXPECT_LE(width(rows.rbegin()->first), width(middle) - 20) << "the lower corners are rounded";
    QTest::qWait(50);
}

// A panel made while the island rests (switched on, or back after a covering app quit) takes the
// pointer over the island at once, not only after its frame first changes.
TEST_F(Island, APanelMadeAtRestTakesThePointerOverTheIsland) {
    settings.setNotchIsland(true);
    island.start();
    ASSERT_NE(window(), nullptr);
    ASSERT_TRUE(shown().is(Shown::rest));
    EXPECT_EQ(window()->frames.size(), 1u) << "the panel's frame changed, refreshing it anyway";
    // The hit rectangle is relative to the panel, so it starts at 0 and not at the notch's 656. As
    // the frame was never set again, only a refresh of its own can have brought this value in.
    EXPECT_EQ(window()->tracked, QRectF(0, 0, 200, 32));
}

} // namespace
} // namespace kestrane::ui
