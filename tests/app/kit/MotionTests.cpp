#include "app/core/settings/AppSettings.h"
#include "app/kit/AuroraDrift.h"
#include "app/kit/Motion.h"
#include "app/kit/WindowVisibility.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QSGRendererInterface>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <numbers>
#include <optional>
#include <string>

namespace kestrane::ui {
namespace {

using testing::QmlHarness;
using namespace std::chrono_literals;

// 2001-01-01T00:00:00Z, where every motion phase counts from.
const std::chrono::system_clock::time_point referenceDate{978'307'200s};

class MemoryStore final : public PreferenceStore {
public:
    std::optional<std::string> string(std::string_view key) const override {
        const auto found = values_.find(std::string(key));
        if (found == values_.end() || found->second.text() == nullptr) return std::nullopt;
        return *found->second.text();
    }
    std::optional<PreferenceValue> object(std::string_view key) const override {
        const auto found = values_.find(std::string(key));
        if (found == values_.end()) return std::nullopt;
        return found->second;
    }
    void set(std::optional<PreferenceValue> value, std::string_view key) override {
        if (value)
            values_.insert_or_assign(std::string(key), *value);
        else
            values_.erase(std::string(key));
    }
    void removeObject(std::string_view key) override { values_.erase(std::string(key)); }

private:
    std::map<std::string, PreferenceValue> values_;
};

// A motion instance of a test's own, following stored settings of its own; handed to a harness's
// engine, the QML there reads it. Declared before the harness, so it outlives the engine.
struct OwnMotion {
    explicit OwnMotion(Motion::Clock clock = {}) : motion(std::move(clock)) {
        motion.follow(settings, MotionPreference());
    }
    ~OwnMotion() { motion.stopFollowing(); }
    void reduce(bool reduces) { settings.setMotion(reduces ? MotionSetting::on : MotionSetting::off); }
    void provideTo(QmlHarness& harness) { Motion::provide(harness.engine(), motion); }

    MemoryStore store;
    AppSettings settings{store, [] { return std::optional<std::int64_t>(); },
                         [] { return std::vector<AppSettings::JunkCategory>(); }};
    Motion motion;
};

class MotionTest : public ::testing::Test {
protected:
    static bool propertyIs(QObject* object, const char* name, const QVariant& value) {
        return QmlHarness::waitFor([&] { return object->property(name) == value; });
    }
};

const QString trackedWindow = QStringLiteral(R"(
import Kestrane.Kit
import QtQuick
Item {
    id: root
    WindowVisibility.tracks: true
    property var reports: []
    property int checks: 0
    Item { id: inner; objectName: "inner"; property bool seen: WindowVisibility.isWindowVisible }
    WindowVisibilityReader {
        objectName: "reader"
        onChanged: (visible) => root.reports = root.reports.concat([visible])
    }
    WindowVisiblePolling { objectName: "polling"; interval: 0.05; onCheck: root.checks++ }
}
)");

QVariantList reportsOf(QObject* root) {
    return root->property("reports").toList();
}

TEST_F(MotionTest, VisibilityFollowsShowHideAndMinimise) {
    QmlHarness harness;
    QQuickWindow* window = harness.show(trackedWindow);
    ASSERT_NE(window, nullptr);
    QObject* inner = harness.find(QStringLiteral("inner"));
    QObject* root = harness.root();

    // Entering the window is reported, then every change once: the reports end with true and never repeat.
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        const QVariantList reports = reportsOf(root);
        return !reports.isEmpty() && reports.last() == true;
    }));
    QVariantList expected = reportsOf(root);
    for (qsizetype i = 1; i < expected.size(); ++i)
        EXPECT_NE(expected[i], expected[i - 1]) << i;
    EXPECT_TRUE(inner->property("seen").toBool());

    struct Step {
        const char* what;
        std::function<void()> act;
        bool visible;
    };
    const std::vector<Step> steps{
        {"hide", [&] { window->hide(); }, false},
        {"show", [&] { window->show(); }, true},
        {"minimise", [&] { window->showMinimized(); }, false},
        {"restore", [&] { window->showNormal(); }, true},
    };
    for (const auto& step : steps) {
        step.act();
        expected.append(step.visible);
        EXPECT_TRUE(propertyIs(inner, "seen", step.visible)) << step.what;
        EXPECT_TRUE(QmlHarness::waitFor([&] { return reportsOf(root) == expected; }))
            << step.what << ": " << QVariant(reportsOf(root)).toStringList().join(',').toStdString();
    }

    // Leaving every window reports false once.
    auto* reader = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("reader")));
    reader->setParentItem(nullptr);
    expected.append(false);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return reportsOf(root) == expected; }));
    QTest::qWait(50);
    EXPECT_EQ(reportsOf(root), expected);
    delete reader;
}

TEST_F(MotionTest, ViewsOfAWindowNobodyTracksCountAsVisible) {
    QmlHarness harness;
    QQuickWindow* window = harness.show(QStringLiteral(R"(
import Kestrane.Kit
import QtQuick
Item {
    property bool seen: WindowVisibility.isWindowVisible
    Item { id: tracker; objectName: "tracker"; property bool seen: WindowVisibility.isWindowVisible }
}
)"));
    ASSERT_NE(window, nullptr);
    QObject* root = harness.root();
    QObject* tracker = harness.find(QStringLiteral("tracker"));
    window->hide();
    QTest::qWait(100);
    EXPECT_TRUE(root->property("seen").toBool());

    // Once a view of the window tracks, every view of it reads the window's state; when the tracking view is
    // gone, they count as visible again.
    auto* attached = qmlAttachedPropertiesObject<WindowVisibility>(tracker, true);
    attached->setProperty("tracks", true);
    EXPECT_TRUE(propertyIs(root, "seen", false));
    EXPECT_FALSE(tracker->property("seen").toBool());
    delete tracker;
    EXPECT_TRUE(propertyIs(root, "seen", true));
}

TEST_F(MotionTest, PollingChecksWhileTheWindowIsVisible) {
    QmlHarness harness;
    QQuickWindow* window = harness.show(trackedWindow);
    ASSERT_NE(window, nullptr);
    QObject* root = harness.root();
    QObject* polling = harness.find(QStringLiteral("polling"));
    auto checks = [&] { return root->property("checks").toInt(); };

    ASSERT_TRUE(QmlHarness::waitFor([&] { return checks() >= 3; }));
    EXPECT_TRUE(polling->property("polling").toBool());

    // A hidden window gets no check, not even when the interval changes meanwhile.
    window->hide();
    ASSERT_TRUE(propertyIs(polling, "polling", false));
    const int hidden = checks();
    polling->setProperty("interval", 30.0);
    QTest::qWait(200);
    EXPECT_EQ(checks(), hidden);

    // Becoming visible checks at once, then keeps the long interval.
    window->show();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return checks() == hidden + 1; }));
    QTest::qWait(200);
    EXPECT_EQ(checks(), hidden + 1);

    // A new interval while visible checks at once and then follows it.
    polling->setProperty("interval", 0.05);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return checks() >= hidden + 4; }));

    // Taken out of the window, as a closed sheet's content is, the item is not shown: no check, although
    // nothing tracks it there; put back, it checks at once.
    auto* item = qobject_cast<QQuickItem*>(polling);
    QQuickItem* parent = item->parentItem();
    item->setParentItem(nullptr);
    ASSERT_TRUE(propertyIs(polling, "polling", false));
    const int outside = checks();
    QTest::qWait(200);
    EXPECT_EQ(checks(), outside);
    item->setParentItem(parent);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return checks() >= outside + 2; }));
}

TEST_F(MotionTest, ReducesMotionFollowsTheStoredChoiceAndTheDesktop) {
    struct Case {
        MotionSetting setting;
        std::optional<bool> desktop;
        bool reduces;
    };
    const Case cases[] = {
        {MotionSetting::on, false, true},
        {MotionSetting::off, true, false},
        {MotionSetting::system, true, true},
        {MotionSetting::system, false, false},
        {MotionSetting::system, std::nullopt, false},
    };
    Motion motion(Motion::Clock{});
    EXPECT_FALSE(motion.reducesMotion()) << "nothing followed";
    for (const auto& c : cases) {
        MemoryStore store;
        AppSettings settings(
            store, [] { return std::optional<std::int64_t>(); },
            [] { return std::vector<AppSettings::JunkCategory>(); });
        settings.setMotion(c.setting);
        motion.follow(settings, MotionPreference([&] { return c.desktop; }));
        EXPECT_EQ(motion.reducesMotion(), c.reduces) << toString(c.setting);
        motion.stopFollowing();
    }

    // A change of the stored choice reaches the views at once.
    MemoryStore store;
    AppSettings settings(
        store, [] { return std::optional<std::int64_t>(); },
        [] { return std::vector<AppSettings::JunkCategory>(); });
    motion.follow(settings, MotionPreference([] { return std::optional<bool>(false); }));
    int changes = 0;
    QObject::connect(&motion, &Motion::reducesMotionChanged, [&] { ++changes; });
    settings.setMotion(MotionSetting::on);
    EXPECT_TRUE(motion.reducesMotion());
    EXPECT_EQ(changes, 1);
    settings.setMotion(MotionSetting::off);
    EXPECT_FALSE(motion.reducesMotion());
    EXPECT_EQ(changes, 2);
    settings.setMotion(MotionSetting::on);
    motion.stopFollowing();
    EXPECT_FALSE(motion.reducesMotion());

    // An engine handed its own instance reads that one; every other engine reads the shared one.
    QQmlEngine own;
    QQmlEngine other;
    Motion::provide(own, motion);
    EXPECT_EQ(Motion::create(&own, &own), &motion);
    EXPECT_EQ(Motion::create(&other, &other), &Motion::shared());
}

TEST_F(MotionTest, PhaseIsTheClockSinceTheReferenceDateModuloThePeriod) {
    struct Case {
        std::chrono::system_clock::duration sinceReference;
        double period;
        double phase;
    };
    const Case cases[] = {
        {0s, 32, 0},
        {14s * 1000 + 3500ms, 14, 3.5},
        {32s * 40'000'000 + 31s, 32, 31},
        {-1s, 32, 31},
        {1500ms, 1.4, 0.1},
        {10s, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Motion::phase(referenceDate + c.sinceReference, c.period), c.phase, 1e-6)
            << c.period << " at " << std::chrono::duration<double>(c.sinceReference).count();
    // Waits end on a multiple of the step, never sooner than asked.
    struct Wait {
        std::chrono::system_clock::duration sinceReference;
        double after;
        double step;
        double wait;
    };
    const Wait waits[] = {
        {10s, 0, 0.25, 0},
        {10s, 0.1, 0.25, 0.25},
        {10s + 100ms, 0.1, 0.25, 0.15},
        {10s + 100ms, 0.2, 0.25, 0.4},
        {10s + 240ms, 0.005, 0.25, 0.01},
        {-100ms, 0, 0.25, 0.1},
        {10s, 0.3, 0, 0.3},
        {10s, -1, 0.25, 0},
    };
    for (const auto& w : waits)
        EXPECT_NEAR(Motion::untilStep(referenceDate + w.sinceReference, w.after, w.step), w.wait, 1e-6)
            << w.after << " by " << w.step << " at "
            << std::chrono::duration<double>(w.sinceReference).count();
}

TEST_F(MotionTest, AmbientGridIsCoarseOnlyWhereTheCpuDrawsTheFrames) {
    const double fine = 1.0 / 24.0;
    using Api = QSGRendererInterface::GraphicsApi;
    struct Case {
        Api api;
        std::optional<std::string> renderer;
        bool coarse;
    };
    const Case cases[] = {
        {Api::OpenGL, std::nullopt, false},
        {Api::OpenGL, "llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {Api::OpenGL, "softpipe", true},
        {Api::OpenGL, "Software Rasterizer", true},
        {Api::OpenGL, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {Api::OpenGL, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {Api::OpenGL, "", false},
        {Api::Software, std::nullopt, true},
        {Api::Vulkan, std::nullopt, false},
        // Only an OpenGL scene graph's renderer string says how it draws.
        {Api::Vulkan, "llvmpipe (LLVM 15.0.6, 256 bits)", false},
    };
    for (const auto& c : cases) {
        const double step = Motion::ambientStepFor(c.api, c.renderer);
        const auto name = std::to_string(static_cast<int>(c.api)) + " " + c.renderer.value_or("(no OpenGL)");
        if (c.coarse) {
            // Few enough frames a second that a window drawn on the CPU rests.
            EXPECT_GE(step, 0.3) << name;
        } else {
            EXPECT_DOUBLE_EQ(step, fine) << name;
        }
    }
}

TEST_F(MotionTest, DriftStepsWhenItHasMovedByADistance) {
    EXPECT_NEAR(AuroraDrift::ease(16), 1, 1e-12);
    EXPECT_NEAR(AuroraDrift::ease(32), 0, 1e-12);
    // The bottom left corner moves 7 % of the width and 6 % of the height.
    EXPECT_NEAR(AuroraDrift::reach(1200, 800), std::hypot(84, 48), 1e-9);
    EXPECT_EQ(AuroraDrift::reach(0, 800), 0);

    struct Case {
        double phase;
        double reach;
        double distance;
        double wait; // < 0: the strength moves by exactly distance / reach
    };
    const Case cases[] = {
        {0, 100, 1, -1},       {8, 100, 1, -1},       {12.5, 500, 2, -1}, {20, 100, 1, -1},
        {24, 100, 1, -1},      {31.5, 1000, 1, -1},   {40, 100, 1, -1},   {-8, 100, 1, -1},
        {15.99, 100, 1, 0.01}, {31.99, 100, 1, 0.01}, {4, 0, 1, 12},      {20, 1, 5, 12},
    };
    for (const auto& c : cases) {
        const double wait = AuroraDrift::untilMoved(c.phase, c.reach, c.distance);
        if (c.wait >= 0) {
            EXPECT_NEAR(wait, c.wait, 1e-6) << c.phase;
            continue;
        }
        // At the steepest point a pixel of a 100-pixel reach takes about a tenth of a second.
        EXPECT_GT(wait, 0) << c.phase;
        EXPECT_LT(wait, 16) << c.phase;
        const double moved =
            std::abs(AuroraDrift::ease(c.phase + wait) - AuroraDrift::ease(c.phase)) * c.reach;
        EXPECT_NEAR(moved, c.distance, 1e-6) << c.phase;
    }
    EXPECT_NEAR(AuroraDrift::untilMoved(8, 100, 1), 1 / (100 * std::numbers::pi / 32), 1e-3);
}

TEST_F(MotionTest, AnimationsRunOnlyWhileVisibleAndMotionIsWanted) {
    OwnMotion motion;
    QmlHarness harness;
    motion.provideTo(harness);
    QQuickWindow* window = harness.show(QStringLiteral(R"(
import Kestrane.Kit
import QtQuick
Item {
    WindowVisibility.tracks: true
    AuroraBackground { objectName: "aurora"; anchors.fill: parent }
    Orb { objectName: "orb"; anchors.centerIn: parent; diameter: 160 }
}
)"),
                                        {}, QSize(480, 360));
    ASSERT_NE(window, nullptr);
    QObject* aurora = harness.find(QStringLiteral("aurora"));
    QObject* orb = harness.find(QStringLiteral("orb"));
    QObject* drift = harness.find(QStringLiteral("auroraDrift"));
    QObject* turn = harness.find(QStringLiteral("orbTurn"));
    auto* lights = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("auroraLights")));
    auto* outerRing = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("orbOuterRing")));
    ASSERT_TRUE(drift && turn && lights && outerRing);
    // Another window takes the focus away.
    QWindow other;
    other.resize(100, 100);

    struct Case {
        const char* what;
        bool reduce;
        bool shown;
        bool active;
        bool runs;
    };
    const Case cases[] = {
        {"visible", false, true, true, true},
        {"reduced motion", true, true, true, false},
        {"visible again", false, true, true, true},
        {"another window active", false, true, false, false},
        {"active again", false, true, true, true},
        {"hidden", false, false, false, false},
        {"hidden with reduced motion", true, false, false, false},
        {"shown again", false, true, true, true},
    };
    for (const auto& c : cases) {
        motion.reduce(c.reduce);
        if (c.shown != window->isVisible()) c.shown ? window->show() : window->hide();
        if (c.active) {
            window->requestActivate();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << c.what;
        } else if (c.shown) {
            other.show();
            other.requestActivate();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other)) << c.what;
        }
        for (QObject* animation : {drift, turn})
            EXPECT_TRUE(propertyIs(animation, "running", c.runs))
                << c.what << " " << animation->objectName().toStdString();
        EXPECT_EQ(aurora->property("drifting").toBool(), c.runs) << c.what;
        EXPECT_EQ(orb->property("turning").toBool(), c.runs) << c.what;
        if (!c.runs) {
            // Still motion rests at the untransformed positions.
            QTest::qWait(50);
            EXPECT_EQ(lights->scale(), 1.0) << c.what;
            EXPECT_EQ(lights->position(), QPointF(0, 0)) << c.what;
            EXPECT_EQ(outerRing->rotation(), 0.0) << c.what;
        }
    }
}

TEST_F(MotionTest, DriftStandsWhereTheClockSays) {
    // A quarter into the 32-second cycle: half strength.
    OwnMotion motion([] { return referenceDate + 32s * 1000 + 8s; });
    QmlHarness harness;
    motion.provideTo(harness);
    QQuickWindow* window =
        harness.show(QStringLiteral("import Kestrane.Kit\nAuroraBackground {}"), {}, QSize(480, 360));
    ASSERT_NE(window, nullptr);
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(propertyIs(harness.root(), "drifting", true));
    auto* lights = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("auroraLights")));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return lights->scale() > 1; }));
    EXPECT_NEAR(lights->scale(), 1.03, 1e-9);
    EXPECT_NEAR(lights->x(), -0.04 * 480 * 0.5, 1e-9);
    EXPECT_NEAR(lights->y(), 0.03 * 360 * 0.5, 1e-9);

    // A new size moves the lights at once.
    qobject_cast<QQuickItem*>(harness.root())->setSize(QSizeF(600, 400));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return std::abs(lights->x() + 0.04 * 600 * 0.5) < 1e-9; }));
    EXPECT_NEAR(lights->y(), 0.03 * 400 * 0.5, 1e-9);
    // The drift waits for the next pixel of movement rather than drawing every frame.
    EXPECT_GT(harness.find(QStringLiteral("auroraDrift"))->property("interval").toInt(), 16);
}

TEST_F(MotionTest, RingsStartAtTheAngleOfTheClock) {
    // 3.5 seconds into the outer ring's 14-second turn, 3.5 into the idle inner 6, 0.7 into the busy 1.4.
    OwnMotion motion([] { return referenceDate + 14s * 3 * 1000 + 3500ms; });
    QmlHarness harness;
    motion.provideTo(harness);
    QQuickWindow* window =
        harness.show(QStringLiteral("import Kestrane.Kit\nOrb { diameter: 200 }"), {}, QSize(300, 300));
    ASSERT_NE(window, nullptr);
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QObject* orb = harness.root();
    QObject* turn = harness.find(QStringLiteral("orbTurn"));
    auto* outer = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("orbOuterRing")));
    auto* inner = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("orbInnerRing")));
    ASSERT_TRUE(turn && outer && inner);
    ASSERT_TRUE(propertyIs(turn, "running", true));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return outer->rotation() != 0; }));
    EXPECT_NEAR(outer->rotation(), 90, 1e-6);
    EXPECT_NEAR(inner->rotation(), -3.5 / 6 * 360, 1e-6);
    // Idle, the rings step at the inner ring's pace, well below the refresh rate, on the next tick of the
    // clock's 1/24-second grid (the clock stands on one), just after it.
    EXPECT_EQ(turn->property("interval").toInt(), 43);

    // Busy switches the inner ring to its fast period at the phase of that period, stepping on
    // every frame.
    orb->setProperty("isBusy", true);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return std::abs(inner->rotation() + 0.7 / 1.4 * 360) < 1e-6; }));
    EXPECT_NEAR(outer->rotation(), 90, 1e-6);
    EXPECT_EQ(turn->property("interval").toInt(), 16);
}

TEST_F(MotionTest, OrbSizesFollowTheDiameter) {
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral("import Kestrane.Kit\nOrb { diameter: 200 }"), {}, QSize(300, 300)),
              nullptr);
    struct Case {
        const char* name;
        double side;
    };
    // Rings with room for the glow on every side: 20 points for the blur; under Qt's software renderer,
    // whose rotated texture is drawn whole on every step, only the 8 its bands reach.
    const bool software = qEnvironmentVariable("QT_QUICK_BACKEND") == QStringLiteral("software");
    const double room = software ? 8 : 20;
    for (const auto& c : {Case{"orbOuterRing", 220 + 2 * room}, Case{"orbInnerRing", 188 + 2 * room},
                          Case{"orbSphere", 132}}) {
        auto* item = qobject_cast<QQuickItem*>(harness.find(QString::fromLatin1(c.name)));
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(item->width(), c.side) << c.name;
        EXPECT_EQ(item->height(), c.side) << c.name;
        EXPECT_TRUE(item->isVisible()) << c.name;
    }
    harness.root()->setProperty("diameter", 0);
    for (const char* name : {"orbOuterRing", "orbInnerRing", "orbSphere"})
        EXPECT_FALSE(qobject_cast<QQuickItem*>(harness.find(QString::fromLatin1(name)))->isVisible()) << name;
}

// Screenshots are taken with motion held still, so they show the resting picture. The test runs
// once more under Qt's software renderer (QT_QUICK_BACKEND=software), which leaves shader effects
// out: the same picture must show there too.
TEST_F(MotionTest, ScreenshotsOfTheBackdropGlassAndOrb) {
    OwnMotion motion;
    motion.reduce(true);
    {
        QmlHarness harness;
        motion.provideTo(harness);
        ASSERT_NE(
            harness.show(QStringLiteral("import Kestrane.Kit\nAuroraBackground {}"), {}, QSize(900, 600)),
            nullptr);
        const QImage shot = harness.screenshot(QStringLiteral("kit-aurora"));
        const QColor corner = shot.pixelColor(5, 5);
        EXPECT_EQ(corner, QColor(8, 8, 15)) << "the window colour shows where no light falls";
        // The violet pool sits right of the centre, high up (the light area overhangs every edge by a fifth).
        const QColor violet =
            shot.pixelColor(shot.width() * (1.4 * 0.74 - 0.2), shot.height() * (1.4 * 0.26 - 0.2));
        EXPECT_GT(violet.blue(), corner.blue() + 60);
        EXPECT_GT(violet.blue(), violet.green());
    }
    {
        QmlHarness harness;
        motion.provideTo(harness);
        ASSERT_NE(harness.show(QStringLiteral(R"(
import Kestrane.Kit
import QtQuick
AuroraBackground {
    Glass {
        objectName: "glass"
        x: 240; y: 150; width: 420; height: 240
        cornerRadius: 18
        Text { anchors.centerIn: parent; text: "Glas"; color: Palette.text; font.pixelSize: 28 }
    }
}
)"),
                               {}, QSize(900, 600)),
                  nullptr);
        const QImage shot = harness.screenshot(QStringLiteral("kit-glass"));
        // Inside the panel the glass lifts the dark backdrop a little.
        EXPECT_GT(shot.pixelColor(260, 370).lightness(), QColor(8, 8, 15).lightness());
    }
    {
        QmlHarness harness;
        motion.provideTo(harness);
        QQuickWindow* window = harness.show(QStringLiteral(R"(
import Kestrane.Kit
import QtQuick
Rectangle {
    color: Palette.window
    Orb { anchors.centerIn: parent; diameter: 200 }
}
)"),
                                            {}, QSize(360, 360));
        ASSERT_NE(window, nullptr);
        const bool software = qEnvironmentVariable("QT_QUICK_BACKEND") == QStringLiteral("software");
        EXPECT_EQ(window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software, software)
            << "the renderer asked for draws";
        // The software renderer is known from the window at once; an OpenGL renderer's name is read
        // only when a scene graph starts, which this one already has.
        motion.motion.followRenderer(*window);
        EXPECT_EQ(motion.motion.ambientStep() >= 0.3, software);
        const QImage shot = harness.screenshot(QStringLiteral("kit-orb"));
        const QColor background(8, 8, 15);
        EXPECT_EQ(shot.pixelColor(5, 5), background);
        // The sphere's highlight lies up and left of its centre; its rim is deep violet.
        const QColor highlight = shot.pixelColor(180 - 66 + 0.34 * 132, 180 - 66 + 0.28 * 132);
        EXPECT_GT(highlight.lightness(), 200);
        const QColor rim = shot.pixelColor(180 - 60, 180 + 20);
        EXPECT_GT(rim.blue(), rim.green());
        // The brightest of three pixels in a row from (x, 180): a ring's thin line on the horizontal axis.
        const auto lineAt = [&](int x) {
            return std::max({shot.pixelColor(x, 180).lightness(), shot.pixelColor(x + 1, 180).lightness(),
                             shot.pixelColor(x + 2, 180).lightness()});
        };
        // At rest the inner ring (radius 94) is lit on the right and dark on the left; the outer ring
        // (radius 110, faint) is lit on the right too.
        EXPECT_GT(lineAt(272), lineAt(86) + 60);
        EXPECT_GT(lineAt(288), background.lightness() + 20);
        // The sphere's violet shadow falls below it, between the sphere and the inner ring.
        const QColor shadow = shot.pixelColor(180, 258);
        EXPECT_GT(shadow.blue(), background.blue() + 60);
        EXPECT_GT(shadow.blue(), shadow.green() + 40);
    }
}

} // namespace
} // namespace kestrane::ui
