#include "app/core/settings/AppSettings.h"
#include "app/core/settings/UserDefaults.h"
#include "app/kit/Motion.h"
#include "app/notch/NotchIslandHostingView.h"
#include "shared/locale/GermanFormats.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/HostileNames.h"
#include "tests/support/gui/QmlHarness.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QColor>
#include <QImage>
#include <QLocale>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using kestrane::AppSettings;
using kestrane::MotionSetting;
using kestrane::testing::QmlHarness;
using kestrane::ui::Motion;

// The root view over plain objects that carry the names the island's models give it: a stage, a
// presentation model, sources with their callbacks recorded, and a keep-awake controller.
const QString fixture = QStringLiteral(R"(
import QtQuick
import Kestrane.Notch

Item {
    id: world
    width: 520
    height: 470
    property var calls: []
    function record(call) { calls = calls.concat([call]); }

    QtObject {
        id: keepAwake
        property bool isActive: true
        property string kind: "until"
        property bool hasEnd: kind === "until"
        property date end: new Date(Date.now() + 3725000)
        property double remaining: hasEnd ? 3725 : -1
        property string status: "Noch 1 Std., 2 Min."
        function extendBy(minutes) { world.record("extend:" + minutes); }
        function removeEnd() { world.record("removeEnd"); kind = "indefinite"; }
        function endByPerson() { world.record("end"); isActive = false; kind = ""; }
    }
    QtObject {
        id: stage
        property size notch: Qt.size(200, 32)
        property real width: 200
        property real height: 32
        property real flare: 0
        property real corner: 8
        property size target: Qt.size(200, 32)
        property var content
        property bool squashed: false
        property bool casts: false
    }
    QtObject {
        id: model
        property var presentation: ({ kind: "rest" })
    }
    QtObject {
        id: sources
        property var keepAwake: keepAwake
        property var keepAwakeShare: 0.6
        property var scanProgress: 0.4
        property string scanStep: "systemJunk"
        property var scanAreas: [{ area: "systemJunk", state: "done" }, { area: "updates", state: "running" },
                                 { area: "protection", state: "waiting" }]
        property var junkFound: undefined
        property var openRows: ["keepAwake", "scan", "trash", "system"]
        property var edges: []
        property bool increasesContrast: false
        property bool opens: true
        property var warnings: ({ active: ["fullTrash"], values: { fullTrash: 3200000000 } })
        property var system: ({
            latest: { cpuUsage: 0.23, memory: { total: 16000000000, used: 9600000000 },
                      disk: { total: 500000000000, available: 120000000000 } },
            temperature: 52,
            cpu: [0.1, 0.3, 0.25, 0.5, 0.23], memory: [0.55, 0.58, 0.6, 0.6, 0.6],
            disk: [0.76, 0.76, 0.76, 0.76, 0.76], battery: [], temperatures: [0.4, 0.45, 0.5, 0.48, 0.52]
        })
        function stepText(area) { return "Suche nach Updates ..."; }
        function show(area) { world.record("show:" + area); }
        function openFromAlert() { world.record("openFromAlert"); }
        function answerIntro(yes) { world.record("answer:" + yes); }
        function announce(text) { world.record("announce:" + text); }
        function opensOnRequest() { return opens; }
        function openByAccessibility() { world.record("open"); }
        function closeByAccessibility() { world.record("close"); }
    }

    function present(kind, content, width, height, flare, corner) {
        stage.width = width;
        stage.height = height;
        stage.flare = flare;
        stage.corner = corner;
        stage.target = Qt.size(width, height);
        stage.casts = kind !== "peek";
        stage.content = content;
        model.presentation = content;
    }
    function showPeek(kind) { present("peek", { kind: "peek", peek: { kind: kind, serial: 1 } }, 272, 32, 0, 8); }
    function showAlert(id, kind, bytes, warning) {
        const alert = { id: id, kind: kind, found: kind === "scanDone" ? bytes : undefined,
                        freed: kind === "cleaned" ? bytes : 0, warning: warning,
                        value: kind === "warning" ? bytes : undefined };
        present("alert", { kind: "alert", alert: alert }, 340, 88, 8, 20);
    }
    function showOpen() { present("open", { kind: "open" }, 420, 32 + 14 + 84 + 84 + 38 + 100, 10, 24); }
    function showIntro() { present("intro", { kind: "intro" }, 460, 172, 10, 24); }
    function rest() {
        present("rest", undefined, 200, 32, 0, 8);
        model.presentation = { kind: "rest" };
    }

    NotchIslandRootView {
        objectName: "root"
        anchors.fill: parent
        stage: stage
        model: model
        sources: sources
    }
}
)");

// The fixture in a panel-sized window, with motion reduced or not through the stored setting.
struct Island {
    // The order matters: the locale and the stored motion setting are in place before the motion
    // follows them, and the engine gets the motion before the scene is loaded, so the first frame
    // already obeys the setting.
    explicit Island(bool reduced = false) {
        // The default locale belongs to the whole process, so it outlives this object until
        // something sets it again. The expected texts, such as "2,5 GB", need the German one.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        settings.setMotion(reduced ? MotionSetting::on : MotionSetting::off);
        motion.follow(settings, kestrane::MotionPreference());
        Motion::provide(harness.engine(), motion);
        harness.show(fixture, {}, {520, 470});
    }
    ~Island() {
        // The views the island dropped last go while their window still exists.
        QmlHarness::deleteDroppedViews();
        motion.stopFollowing();
        kestrane::GermanFormats::apply();
    }

    // Calls a function of the QML scene, whose parameters arrive as QVariant. The list may hold at
    // most four values. Two or three take the last branch as well, and the scene then receives
    // empty variants for the rest.
    void call(const char* function, const QVariantList& arguments = {}) {
        QVariant args[4];
        for (int i = 0; i < arguments.size(); ++i)
            args[i] = arguments[i];
        switch (arguments.size()) {
        case 0:
            QMetaObject::invokeMethod(harness.root(), function);
            break;
        case 1:
            QMetaObject::invokeMethod(harness.root(), function, Q_ARG(QVariant, args[0]));
            break;
        default:
            QMetaObject::invokeMethod(harness.root(), function, Q_ARG(QVariant, args[0]),
                                      Q_ARG(QVariant, args[1]), Q_ARG(QVariant, args[2]),
                                      Q_ARG(QVariant, args[3]));
        }
    }
    // Gives null as long as the view has not created the item, so tests wait for it before they
    // use it.
    QQuickItem* item(const char* name) const {
        return QmlHarness::itemBelow(harness.window()->contentItem(), QString::fromLatin1(name));
    }
    // Counts the items of this name that are on show, so a repeated row or chip that exists but is
    // hidden does not count.
    int visibleCount(const char* name) const {
        return static_cast<int>(
            QmlHarness::visibleItemsBelow(harness.window()->contentItem(), QString::fromLatin1(name)).size());
    }
    // The calls the scene recorded so far, oldest first. The list is never emptied within a test,
    // so comparing it whole also proves that nothing else was called.
    QStringList calls() const { return harness.root()->property("calls").toStringList(); }
    // Writes to the scene's own controller, so the bindings that depend on the property follow:
    // setting the kind to "indefinite" also makes hasEnd false and the remaining time -1.
    void setKeepAwake(const char* property, const QVariant& value) {
        QObject* keepAwake = qvariant_cast<QObject*>(sources()->property("keepAwake"));
        keepAwake->setProperty(property, value);
    }
    // Read from the root view rather than from the scene, because the object is known there only
    // by its QML id.
    QObject* sources() const {
        return qvariant_cast<QObject*>(
            QQmlProperty::read(harness.root()->findChild<QObject*>("root"), "sources"));
    }
    // Null when the element has no accessibility interface, which callers must check before use.
    QAccessibleActionInterface* actions() const {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item("islandAccessibility"));
        return element ? element->actionInterface() : nullptr;
    }
    // Empty while the item does not exist yet, so a wait can poll the text without checking for
    // the item first.
    QString text(const char* name) const {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }

    // The members build on each other from top to bottom: the defaults need the folder, the
    // settings need the defaults. The harness comes last and is destroyed first, so the scene is
    // gone before the motion and the settings it was shown with.
    kestrane::testing::TempDir folder{"settings"};
    kestrane::UserDefaults defaults{folder / "defaults.json"};
    AppSettings settings{defaults, [] { return std::optional<std::int64_t>(); },
                         [] { return std::vector<AppSettings::JunkCategory>(); }};
    Motion motion{{}};
    QmlHarness harness;
};

} // namespace

TEST(IslandViewTest, ShowsEachPresentationForAPerson) {
    Island island;
    island.call("showPeek", {u"keepAwake"_qs});
    // 3725 s are 1 h, 2 min and 5 s; the peek shows hours and minutes and counts the minute that
    // has begun, hence 1:03.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return island.text("islandPeekValue") == u"1:03"_qs; }));
    island.harness.screenshot(u"island-peek"_qs);

    island.call("showOpen");
    // The scene lists four rows to open, and each must be on show.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return island.visibleCount("islandOpenRow") == 4; }));
    EXPECT_EQ(island.text("islandKeepAwakeDetail"), u"Wischen: +15 Min. je Schritt"_qs);
    // The scan stands at 0.4, and German formatting puts a no-break space before the percent sign.
    EXPECT_EQ(island.text("islandScanHeadline"), u"40\u00A0%"_qs);
    EXPECT_EQ(island.visibleCount("islandScanChip"), 3);
    EXPECT_TRUE(island.item("islandTileCpu")->isVisible());
    // The battery's history in the scene is empty, so its tile exists but stays hidden.
    EXPECT_FALSE(island.item("islandTileBattery")->isVisible());
    EXPECT_TRUE(island.item("islandTileTemperature")->isVisible());
    // Lets the entry animations run on before the picture is taken.
    QTest::qWait(600);
    island.harness.screenshot(u"island-open"_qs);

    island.call("showAlert", {u"a1"_qs, u"cleaned"_qs, 2500000000.0, QString()});
    // With motion on, the freed amount counts up, so the test waits for the final number and not
    // merely for the item.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return island.text("islandAlertCount") == u"2,5 GB frei"_qs; }));
    EXPECT_EQ(island.text("islandAlertTitle"), u"Aufgeräumt."_qs);
    island.harness.screenshot(u"island-alert-cleaned"_qs);

    island.call("showAlert", {u"a2"_qs, u"warning"_qs, 9900000000.0, u"lowDisk"_qs});
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return island.text("islandAlertTitle") == u"Festplatte fast voll"_qs; }));
    EXPECT_EQ(island.text("islandAlertValue"), u"9,9 GB frei"_qs);
    QTest::qWait(400);
    island.harness.screenshot(u"island-alert-low-disk"_qs);

    island.call("showIntro");
    // With motion on, the buttons of the intro are created only after a while, so this wait gets a
    // longer limit.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return island.item("notchIsland.intro.accept") != nullptr; },
                                    std::chrono::seconds(10)));
    QTest::qWait(400);
    island.harness.screenshot(u"island-intro"_qs);
}

TEST(IslandViewTest, AlertsAnnounceThemselvesAndLeadToTheirArea) {
    Island island;
    island.call("showAlert", {u"a1"_qs, u"warning"_qs, 9900000000.0, u"lowDisk"_qs});
    ASSERT_TRUE(QmlHarness::waitFor([&] { return island.item("islandAlertShow") != nullptr; }));
    // The announcement joins title and value with a colon, so a tool reads the whole alert in one
    // go.
    EXPECT_TRUE(island.calls().contains(u"announce:Festplatte fast voll: 9,9 GB frei"_qs));
    island.harness.click(island.item("islandAlertShow"));
    EXPECT_TRUE(island.calls().contains(u"show:zidivIred"_qs));

    // Nothing found: no way onward; a tap on the alert opens the island.
    island.call("showAlert", {u"a2"_qs, u"scanDone"_qs, 0.0, QString()});
    // Waits for the text of the new alert, since the items of the previous one carry the same
    // names.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return island.text("islandAlertValue") == u"Kein Müll gefunden."_qs; }));
    // The button is there but hidden, so the test asks for its visibility rather than for null.
    EXPECT_FALSE(island.item("islandAlertShow")->isVisible());
    island.harness.click(island.item("islandAlertTitle"));
    EXPECT_TRUE(island.calls().contains(u"openFromAlert"_qs));

    // Memory pressure reads "Hoch" and leads nowhere.
    island.call("showAlert", {u"a3"_qs, u"warning"_qs, -1.0, u"memoryPressure"_qs});
    // The amount of -1 plays no part here, because this warning has a fixed word as its value.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return island.text("islandAlertValue") == u"Hoch"_qs; }));
    EXPECT_FALSE(island.item("islandAlertShow")->isVisible());
}

TEST(IslandViewTest, ReducedMotionShowsEndStatesWithoutCelebration) {
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        // Each pass builds a new island, because the constructor stores the motion setting before
        // it loads the scene.
        Island island(reduced);
        island.call("showAlert", {u"a1"_qs, u"cleaned"_qs, 2500000000.0, QString()});
        // Waits only until the item exists. Waiting for its text would let the count reach the end
        // and hide the difference checked next.
        ASSERT_TRUE(QmlHarness::waitFor([&] { return island.item("islandAlertCount") != nullptr; }));
        // The count-up shows its final number at once only with reduced motion.
        EXPECT_EQ(island.text("islandAlertCount") == u"2,5 GB frei"_qs, reduced);
        // The wave exists only with motion; with reduced motion it is not created at all, so the
        // item itself is the proof.
        EXPECT_EQ(island.item("islandWave") != nullptr, !reduced);
        if (!reduced) {
            EXPECT_NE(island.item("islandSparkBurst"), nullptr);
        }
        // Qt Quick advances animations by rendered frames: under the software renderer on a busy
        // machine the 0.9 s climb takes several seconds of wall time.
        EXPECT_TRUE(QmlHarness::waitFor([&] { return island.text("islandAlertCount") == u"2,5 GB frei"_qs; },
                                        std::chrono::seconds(30)));

        // The intro: everything at once, or tiles and buttons after their time.
        island.call("showIntro");
        // The wordmark is there in both modes, which makes it a fair moment to compare what else
        // has appeared.
        ASSERT_TRUE(QmlHarness::waitFor([&] { return island.item("islandIntroWordmark") != nullptr; }));
        // Read at once after the wordmark: with reduced motion the button, three tiles and the
        // revealed width are all present, otherwise none of them yet.
        EXPECT_EQ(island.item("notchIsland.intro.accept") != nullptr, reduced);
        EXPECT_EQ(island.visibleCount("islandIntroTile"), reduced ? 3 : 0);
        EXPECT_EQ(island.item("islandIntroReveal")->width() > 0, reduced);
        if (reduced) {
            EXPECT_EQ(island.item("islandSparks"), nullptr);
            // The wand exists in the reduced intro too and is merely hidden, unlike the sparks,
            // which are missing.
            EXPECT_FALSE(island.item("islandIntroWand")->isVisible());
        }
    }
}

TEST(IslandViewTest, IntroButtonsHandTheirAnswerOnce) {
    Island island(true);
    island.call("showIntro");
    // Reduced motion puts both buttons up at once, so waiting for one is enough to click either.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return island.item("notchIsland.intro.decline") != nullptr; }));
    island.harness.click(island.item("notchIsland.intro.decline"));
    // The scene only records an answer and leaves the intro open, so the second button can still
    // be clicked. Comparing the whole list shows that each click gave exactly one answer.
    island.harness.click(island.item("notchIsland.intro.accept"));
    EXPECT_EQ(island.calls(), (QStringList{u"answer:false"_qs, u"answer:true"_qs}));
}

TEST(IslandViewTest, AccessibilityActionsFollowTheSessionAndThePresentation) {
    Island island(true);
    // One interface is kept for the whole test; its list of names is asked for again after each
    // change and must follow the state of the scene.
    QAccessibleActionInterface* actions = island.actions();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(),
              (QStringList{u"Öffnen"_qs, u"Eine Stunde mehr"_qs, u"Wachhalten beenden"_qs}));
    actions->doAction(u"Öffnen"_qs);
    actions->doAction(u"Eine Stunde mehr"_qs);
    // The extra hour reaches the controller as 60 minutes.
    EXPECT_EQ(island.calls(), (QStringList{u"open"_qs, u"extend:60"_qs}));

    // Open, the first action closes; a session without an end offers no extra hour.
    island.call("showOpen");
    // The scene derives hasEnd from the kind, so this takes away the end and with it the offer of
    // an extra hour.
    island.setKeepAwake("kind", u"indefinite"_qs);
    EXPECT_EQ(actions->actionNames(), (QStringList{u"Schließen"_qs, u"Wachhalten beenden"_qs}));
    // The scene's controller records "end" and turns itself inactive, which is what the next list
    // of names depends on.
    actions->doAction(u"Wachhalten beenden"_qs);
    EXPECT_EQ(island.calls().last(), u"end"_qs);
    // The session is over: only closing is left, and an action no longer offered does nothing.
    EXPECT_EQ(actions->actionNames(), (QStringList{u"Schließen"_qs}));
    // Naming an action that is no longer in the list must leave the record as it was, so the last
    // call is still the end.
    actions->doAction(u"Eine Stunde mehr"_qs);
    EXPECT_EQ(island.calls().last(), u"end"_qs);

    island.call("rest");
    // Three things together empty the list: the island is not open, so there is nothing to close;
    // it may not open on request; and no session runs.
    island.sources()->setProperty("opens", false);
    island.setKeepAwake("isActive", false);
    EXPECT_TRUE(actions->actionNames().isEmpty());
}

TEST(IslandViewTest, KeepAwakeCardControlsTheSession) {
    Island island(true);
    island.call("showOpen");
    // The card's controls come with the open row, so the clicks have to wait for the first of
    // them.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return island.item("notchIsland.extend") != nullptr; }));
    island.harness.click(island.item("notchIsland.extend"));
    // The scene answers this click by changing the kind to "indefinite", so the card has to
    // rebuild its texts from the live session.
    island.harness.click(island.item("notchIsland.indefinite"));
    // Without an end the card reads "Unbegrenzt" with the status line, and only "Beenden" is left.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return island.text("islandKeepAwakeHeadline") == u"Unbegrenzt"_qs; }));
    EXPECT_EQ(island.text("islandKeepAwakeDetail"), u"Noch 1 Std., 2 Min."_qs);
    EXPECT_FALSE(island.item("notchIsland.extend")->isVisible());
    // Still on show without an end, as a session of either kind can be stopped.
    island.harness.click(island.item("notchIsland.end"));
    EXPECT_EQ(island.calls(), (QStringList{u"extend:60"_qs, u"removeEnd"_qs, u"end"_qs}));
}

// A session kept while an app runs carries that app's own name into the card's status line: shown
// as written, fetching nothing.
TEST(IslandViewTest, TheKeepAwakeCardShowsAnAppsNameAsWritten) {
    kestrane::testing::HostileNames names;
    Island island(true);
    // Only a session without an end shows the status line in the card; with an end the hint about
    // swiping stands there.
    island.setKeepAwake("kind", u"indefinite"_qs);
    island.setKeepAwake("status", QStringLiteral("Solange %1 läuft").arg(names.markup()));
    island.call("showOpen");
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        // The text property returns the string as it was set, whether or not it is drawn as
        // markup. This wait proves only that the name has arrived; the checks after the picture
        // look at how it is treated.
        return island.text("islandKeepAwakeDetail") == QStringLiteral("Solange %1 läuft").arg(names.markup());
    }));
    island.harness.screenshot(QStringLiteral("island-hostile-name"));
    EXPECT_EQ(names.guessedTexts(island.harness.window()->contentItem()), QStringList());
    EXPECT_FALSE(names.fetched());
}

namespace {

// Builds a wheel event at (260, 16), inside the rectangle the test uses for the island. Without an
// angle of its own the event repeats the pixel distance there. The last argument says that the
// direction is not inverted, that is, no natural scrolling.
QWheelEvent wheel(QPoint pixels, Qt::ScrollPhase phase, QPoint angle = {}) {
    return QWheelEvent(QPointF(260, 16), QPointF(260, 16), pixels, angle.isNull() ? pixels : angle,
                       Qt::NoButton, Qt::NoModifier, phase, false);
}

} // namespace

TEST(IslandHostingViewTest, HoverClicksAndSwipesCountOnlyOverTheIsland) {
    QmlHarness harness;
    // An empty scene serves only to provide a window for the hosting view.
    harness.show(QStringLiteral("import QtQuick\nItem {}"), {}, {520, 470});
    // Owned by the window's item tree, as the panel's content is.
    auto& view = *new kestrane::ui::NotchIslandHostingView(harness.window()->contentItem());
    view.setSize({520, 470});
    std::vector<bool> hovers;
    int clicks = 0;
    std::vector<int> swipes;
    view.onHover = [&](bool inside) { hovers.push_back(inside); };
    view.onClick = [&] { ++clicks; };
    view.onSwipe = [&](int steps) { swipes.push_back(steps); };
    // The island covers x from 160 to 360 and y from 0 to 32; the positions below are chosen
    // around these edges.
    view.hitRect = [] { return QRectF(160, 0, 200, 32); };

    // A point 1.5 outside counts as over the island for hovering, never for a click; moving within
    // the island tells nothing new.
    view.decide(QPointF(158.5, 10));
    view.decide(QPointF(200, 10));
    view.decide(QPointF(300, 20));
    EXPECT_EQ(hovers, (std::vector<bool>{true}));
    // 159 is within the margin for hovering but outside the rectangle itself, so the click does
    // not count.
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, QPoint(159, 10));
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, QPoint(200, 10));
    EXPECT_EQ(clicks, 1);
    // Far below the island, so this is the one report of leaving.
    view.decide(QPointF(260, 200));
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));

    // Fingers to the left without natural scrolling travel forward: 50, then 130 (two steps).
    auto begin = wheel({-50, 0}, Qt::ScrollBegin);
    QCoreApplication::sendEvent(&view, &begin);
    auto update = wheel({-80, 0}, Qt::ScrollUpdate);
    QCoreApplication::sendEvent(&view, &update);
    EXPECT_TRUE(update.isAccepted());
    // The glide after the fingers lifted and a wheel's clicks pass on uncounted.
    auto glide = wheel({-200, 0}, Qt::ScrollMomentum);
    QCoreApplication::sendEvent(&view, &glide);
    EXPECT_FALSE(glide.isAccepted());
    // A wheel's click has an angle but no pixels and no phase, which tells it apart from fingers
    // on a trackpad.
    auto click = wheel({}, Qt::NoScrollPhase, {0, -120});
    QCoreApplication::sendEvent(&view, &click);
    EXPECT_FALSE(click.isAccepted());
    // The distance of the end event still counts: 130 + 50 = 180 gives the third step. Had the
    // glide's 200 been added, more steps would have come.
    auto end = wheel({-50, 0}, Qt::ScrollEnd);
    QCoreApplication::sendEvent(&view, &end);
    EXPECT_EQ(swipes, (std::vector<int>{2, 1}));
}

namespace {

// What an assistive tool reaches from the window: each element on show, with its actions. Every
// element names the one it was reached from as its parent, since tools walk up as well as down.
struct Reached {
    QString name;
    QStringList actions;
    // Borrowed from Qt's accessibility layer and not owned here; use it only while the window and
    // its items exist.
    QAccessibleInterface* element;
};

// Walks the tree depth first and lists each parent before its children. It returns nothing and
// fills `into`, because an ASSERT may only stand in a function returning void; a failed one leaves
// this level only, and the levels above go on.
void reach(QAccessibleInterface* element, std::vector<Reached>& into) {
    for (int index = 0; index < element->childCount(); ++index) {
        QAccessibleInterface* child = element->child(index);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->parent(), element) << child->text(QAccessible::Name).toStdString();
        EXPECT_EQ(element->indexOfChild(child), index);
        // Skips the hidden element with everything below it, but only after its parent and its
        // index have been checked.
        if (child->state().invisible) continue;
        QAccessibleActionInterface* actions = child->actionInterface();
        into.push_back(
            {child->text(QAccessible::Name), actions ? actions->actionNames() : QStringList(), child});
        reach(child, into);
    }
}

// Starts at the window, which is itself not in the list. The ready list is a picture of the
// moment: names and actions are copied and do not follow later changes.
std::vector<Reached> reachable(QQuickWindow* window) {
    std::vector<Reached> all;
    reach(QAccessible::queryAccessibleInterface(window), all);
    return all;
}

QStringList namesOf(const std::vector<Reached>& reached) {
    QStringList names;
    for (const Reached& one : reached)
        names << one.name;
    return names;
}

// Finds the island by its accessible name and returns the first match, or nothing when the island
// cannot be reached.
std::optional<Reached> islandElement(const std::vector<Reached>& reached) {
    for (const Reached& one : reached)
        if (one.name == u"Kestrane-Insel"_qs) return one;
    return std::nullopt;
}

} // namespace

TEST(IslandViewTest, AssistiveToolsReachTheOpenIslandsTextsAndItsActionsThroughTheWindow) {
    Island island(true);
    // At rest the window already holds the island's element and its actions.
    const std::optional<Reached> resting = islandElement(reachable(island.harness.window()));
    ASSERT_TRUE(resting);
    EXPECT_EQ(resting->actions,
              (QStringList{u"Öffnen"_qs, u"Eine Stunde mehr"_qs, u"Wachhalten beenden"_qs}));

    island.call("showOpen");
    // The walk reads the tree only once, so the opened card must be there before it starts.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return island.item("islandKeepAwakeDetail") != nullptr; }));
    const std::vector<Reached> open = reachable(island.harness.window());
    const QStringList names = namesOf(open);
    // These cover plain texts, the session's buttons and the trash row, where 3,200,000,000 bytes
    // from the warning read as 3,2 GB.
    for (const QString& shown : {u"Wach halten"_qs, u"Wischen: +15 Min. je Schritt"_qs, u"+1 Std."_qs,
                                 u"Unbegrenzt"_qs, u"Beenden"_qs, u"Papierkorb: 3,2 GB"_qs})
        EXPECT_TRUE(names.contains(shown))
            << shown.toStdString() << " not in " << names.join(u" | "_qs).toStdString();
    // The countdown is a text of its own; each tile reads its title with its value, and the missing
    // battery is no tile.
    const auto count = [&](const QString& pattern) {
        return names.filter(QRegularExpression(pattern)).size();
    };
    // The pattern takes hours, minutes and seconds, such as 1:02:05, and not an exact time,
    // because the countdown may move while the test runs.
    EXPECT_EQ(count(u"^\\d+:\\d\\d:\\d\\d$"_qs), 1) << names.join(u" | "_qs).toStdString();
    // Title and value must stand in one name, so each tile is a single stop for the tool and not
    // two.
    EXPECT_EQ(count(u"^(CPU|Arbeitsspeicher|Festplatte), \\d"_qs), 3);
    EXPECT_EQ(count(u"^Akku"_qs), 0);

    // The actions act through the element the tool reached, as the session's own buttons do.
    const std::optional<Reached> element = islandElement(open);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->actions,
              (QStringList{u"Schließen"_qs, u"Eine Stunde mehr"_qs, u"Wachhalten beenden"_qs}));
    // Goes through the interface found in the walk, which shows that the reached element is the
    // working one and not just a name. The order of the two recorded calls is checked as well.
    element->element->actionInterface()->doAction(u"Eine Stunde mehr"_qs);
    element->element->actionInterface()->doAction(u"Schließen"_qs);
    EXPECT_EQ(island.calls(), (QStringList{u"extend:60"_qs, u"close"_qs}));
}

namespace {

// Pixels of the window in `item`'s rectangle that show a colour rather than black, grey or white:
// the island's gradients, where they are drawn at all.
int colouredPixels(QQuickWindow* window, QQuickItem* item) {
    // Takes the gap between the strongest and the weakest channel as a measure of colour. Grey has
    // a gap of 0 and #ff3030 one of 255 - 48 = 207, so 60 drops faint tints from smoothing and
    // keeps the gradients. Each call grabs the window anew.
    return QmlHarness::pixelsIn(window->grabWindow(), item, [](const QColor& pixel) {
        const int high = std::max({pixel.red(), pixel.green(), pixel.blue()});
        const int low = std::min({pixel.red(), pixel.green(), pixel.blue()});
        return high - low > 60;
    });
}

} // namespace

// The island's gradients, its entry and the content cut to its outline are shader effects under
// OpenGL; the test runs once more under Qt's software renderer, which runs none, and each must still
// draw there.
TEST(IslandViewTest, DrawsItsEffectsUnderEitherRenderer) {
    // The first scene holds each effect alone on an empty ground, so the coloured pixels in an
    // item's rectangle can come only from that item.
    QmlHarness harness;
    harness.show(QStringLiteral(R"(
import QtQuick
import Kestrane.Notch

Item {
    id: world
    readonly property var colors: ["#ff3030", "#3030ff"]
    IslandGradientSymbol {
        objectName: "symbol"
        x: 10; y: 10
        name: "sparkles"
        size: 24
        colors: world.colors
    }
    IslandRing {
        objectName: "ring"
        x: 60; y: 10; width: 44; height: 44
        share: 0.7
        colors: world.colors
    }
    IslandSparkline {
        objectName: "sparkline"
        x: 120; y: 10; width: 80; height: 40
        values: [0.1, 0.9, 0.3, 0.8, 0.5]
        capacity: 5
        color: "#ff3030"
    }
    Item {
        x: 230; y: 10
        IslandEdgeRun {
            objectName: "edgeRun"
            notch: Qt.size(120, 24)
            colors: world.colors
        }
    }
    // Held half way in: the entry blurs its view until it is in place.
    IslandEntry {
        objectName: "entry"
        x: 10; y: 70; width: 40; height: 40
        progress: 0.5
        delay: 3600
        Rectangle { anchors.fill: parent; color: "#ff3030" }
    }
}
)"),
                 {}, {400, 130});
    for (const char* name : {"symbol", "ring", "sparkline", "edgeRun", "entry"}) {
        SCOPED_TRACE(name);
        QQuickItem* item = QmlHarness::itemBelow(harness.window()->contentItem(), QString::fromLatin1(name));
        ASSERT_NE(item, nullptr);
        // A few coloured pixels are enough, since thin lines such as the sparkline cover little of
        // their rectangle. The check is repeated because an effect may need some frames before it
        // shows.
        EXPECT_TRUE(QmlHarness::waitFor([&] { return colouredPixels(harness.window(), item) >= 20; }));
    }

    // An alert's symbol inside the island, whose content is cut to its outline.
    Island island(true);
    island.call("showAlert", {u"a1"_qs, u"scanDone"_qs, 2500000000.0, QString()});
    // The symbol must exist before its pixels are counted, as the count needs the item's
    // rectangle.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return island.item("islandAlertSymbol") != nullptr; }));
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] { return colouredPixels(island.harness.window(), island.item("islandAlertSymbol")) >= 20; }));
}
