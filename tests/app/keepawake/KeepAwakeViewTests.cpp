// The keep-awake page and the menu-bar card in real windows over a fake machine: idle, timed,
// indefinite, while-app, paused, a failure and the pointer notes, the time pickers, and the card's
// title row. Screenshots of each state land in the build folder.
#include "app/core/settings/KeepAwakeSettings.h"
#include "app/core/settings/UserDefaults.h"
#include "app/keepawake/KeepAwakeController.h"
#include "app/keepawake/KeepAwakeText.h"
#include "tests/app/keepawake/FakePower.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/HostileNames.h"
#include "tests/support/gui/QmlHarness.h"

#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QTest>
#include <ctime>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using namespace std::chrono_literals;
using keepawaketest::FakeMachine;
using keepawaketest::FakePower;
using testing::QmlHarness;

// 14:30 today in the process's time zone, as the session's end.
KeepAwake::Date todayAt(int hour, int minute) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    // Lets mktime work out whether daylight saving applies at the chosen hour. The flag from
    // localtime_r describes the present moment, which can differ on the day the clocks change.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// Members are destroyed in reverse order, so the harness goes before the controller its QML uses,
// and the controller before the settings, store and folder beneath it. The hooks capture this, so
// a Page must stay where it was built.
struct Page {
    testing::TempDir dir;
    UserDefaults store{dir / "defaults.json"};
    KeepAwakeSettings settings{store};
    FakeMachine machine;
    KeepAwakeController controller{settings};
    // The time stands still at noon until a test assigns another; the clock hook reads this member
    // at each call, so ends can be compared exactly.
    KeepAwake::Date now = todayAt(12, 0);
    QmlHarness harness;

    Page() {
        controller.makePower = [this](bool) { return std::make_unique<FakePower>(machine); };
        controller.clock = [this] { return now; };
        controller.playSound = [](KeepAwakeController::Sound) {};
        controller.onEnded = [](KeepAwake::EndReason) {};
        // This is the app that the while-app sessions below name.
        machine.running["com.example.Slides"] = {301};
    }
    // Hands the controller over as a property named "controller", so the root of the QML must have
    // one. False means that the harness gave back no root object.
    bool show(const QString& qml, QSize size) {
        return harness.show(qml, {{QStringLiteral("controller"), QVariant::fromValue(&controller)}}, size) !=
               nullptr;
    }
    QQuickItem* item(const QString& name) const {
        return QmlHarness::itemBelow(harness.window()->contentItem(), name);
    }
    // Dereferences the item unchecked, so a test has to know that it exists before asking for its
    // text.
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
};

// Takes one window through all states in turn. Each step builds on the one before, and the status
// is waited for because the window may follow the controller only after events are handled.
TEST(KeepAwakeView, ThePageShowsEachKindOfSession) {
    Page page;
    ASSERT_TRUE(page.show(QStringLiteral("import Kestrane.KeepAwake\nKeepAwakeView {}"), QSize(900, 760)));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return page.item("keepAwake.startDefault") != nullptr; }));
    EXPECT_TRUE(page.item("keepAwake.startDefault")->isVisible());
    EXPECT_EQ(page.text("keepAwake.startDefault"), QStringLiteral("Für 2 Std. wach halten"));
    page.harness.screenshot(QStringLiteral("keepawake-page-1-idle"));

    page.harness.click(page.item("keepAwake.startDefault"));
    ASSERT_TRUE(page.controller.isActive());
    // The clock has not moved since the click, so the end is exactly 14:00.
    EXPECT_EQ(page.controller.session()->end(), page.now + 2h);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return page.item("keepAwake.status")->isVisible(); }));
    EXPECT_EQ(page.text("keepAwake.status"),
              QStringLiteral("Noch 2:00, bis ") + KeepAwakeText::time(page.now + 2h));
    EXPECT_TRUE(page.item("keepAwake.extend")->isVisible());
    page.harness.screenshot(QStringLiteral("keepawake-page-2-timed"));

    // Starts over the timed session without ending it first; the new one replaces it.
    page.controller.startIndefinitely();
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return page.text("keepAwake.status") == "An, bis du es beendest"; }));
    // A session without an end has nothing to extend.
    EXPECT_FALSE(page.item("keepAwake.extend")->isVisible());
    page.harness.screenshot(QStringLiteral("keepawake-page-3-indefinite"));

    page.controller.startWhileApp(QStringLiteral("com.example.Slides"), QStringLiteral("Slides"), false);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return page.text("keepAwake.status") == "Solange Slides läuft"; }));
    page.harness.screenshot(QStringLiteral("keepawake-page-4-while-app"));

    // Another app has to be in front before the start, so that the session bound to Slides being
    // in front is paused from its beginning.
    page.machine.front = "com.example.Mail";
    page.controller.startWhileApp(QStringLiteral("com.example.Slides"), QStringLiteral("Slides"), true);
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return page.text("keepAwake.status") == "Pausiert, bis Slides wieder vorn ist"; }));
    page.harness.screenshot(QStringLiteral("keepawake-page-5-paused"));

    // Ends the paused session before the machine starts refusing, so that the failure comes from a
    // fresh start.
    page.controller.endByPerson();
    page.machine.refusesSystem = true;
    // Asking for pointer movement on a machine that does not allow it brings up the note and the
    // access button, together with the failure, in one picture.
    page.machine.mayMove = false;
    page.settings.setMovesPointer(true);
    page.controller.startFor(30);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return page.item("keepAwakeFailure")->isVisible(); }));
    EXPECT_EQ(page.text("keepAwakeFailure"),
              QStringLiteral(
                  "Der Sitzungsdienst des Systems (logind) hat das Wachhalten abgelehnt oder läuft nicht."));
    EXPECT_TRUE(page.item("keepAwakePointerNote")->isVisible());
    EXPECT_TRUE(page.item("keepAwakeRequestAccess")->isVisible());
    page.harness.screenshot(QStringLiteral("keepawake-page-6-failure-and-pointer"));
}

TEST(KeepAwakeView, ThePickersStartWhatTheyShow) {
    Page page;
    // Late enough that 08:00 has already passed today, which the second half of the test needs.
    page.now = todayAt(22, 30);
    ASSERT_TRUE(page.show(QStringLiteral("import Kestrane.KeepAwake\nKeepAwakeControls { inMenu: false }"),
                          QSize(700, 400)));
    QObject* controls = page.harness.root();
    // Sets the properties of the controls directly instead of clicking through to the picker; only
    // the start button is really clicked.
    controls->setProperty("picking", QStringLiteral("duration"));
    // Zero hours and zero minutes make no session, so the start button has to be disabled until a
    // minute value is set.
    controls->setProperty("hours", 0);
    controls->setProperty("minutes", 0);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return page.item("keepAwakeDurationPicker")->isVisible(); }));
    QQuickItem* start = nullptr;
    // Both pickers hold a button with this object name, so the search begins at the picker meant
    // and not at the window.
    for (QQuickItem* candidate : page.item("keepAwakeDurationPicker")->findChildren<QQuickItem*>())
        if (candidate->objectName() == "keepAwakePickerStart") start = candidate;
    ASSERT_NE(start, nullptr);
    EXPECT_FALSE(start->isEnabled());
    page.harness.screenshot(QStringLiteral("keepawake-picker-1-zero"));
    controls->setProperty("minutes", 5);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return start->isEnabled(); }));
    page.harness.click(start);
    ASSERT_TRUE(page.controller.isActive());
    EXPECT_EQ(page.controller.session()->end(), page.now + 5min);
    // Without this, the later isActive() check would pass on the first session even if the second
    // button did nothing.
    page.controller.endByPerson();

    // 08:00 chosen at 22:30 ends the next morning.
    controls->setProperty("picking", QStringLiteral("until"));
    controls->setProperty("untilHour", 8);
    controls->setProperty("untilMinute", 0);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return page.item("keepAwakeUntilPicker")->isVisible(); }));
    page.harness.screenshot(QStringLiteral("keepawake-picker-2-until"));
    QQuickItem* until = nullptr;
    for (QQuickItem* candidate : page.item("keepAwakeUntilPicker")->findChildren<QQuickItem*>())
        if (candidate->objectName() == "keepAwakePickerStart") until = candidate;
    ASSERT_NE(until, nullptr);
    page.harness.click(until);
    ASSERT_TRUE(page.controller.isActive());
    const auto end = *page.controller.session()->end();
    // Today's 08:00 lies 14 and a half hours back and fails this check. The next morning's is
    // normally 9 hours 30 minutes ahead, within the 10 hours allowed below.
    EXPECT_GT(end, page.now);
    EXPECT_LE(end - page.now, 10h);
    EXPECT_EQ(KeepAwakeText::time(end), QStringLiteral("08:00"));
    // Starting also clears the choice of picker.
    EXPECT_EQ(controls->property("picking").toString(), QString());
}

TEST(KeepAwakeView, TheMenuCardStartsEndsAndOpensThePage) {
    // The card sits in a rectangle that stands in for the menu: the alias passes the controller on
    // to the card, and "opened" counts its openSettings signals where the test can read them from
    // the root.
    Page page;
    ASSERT_TRUE(
        page.show(QStringLiteral("import QtQuick\nimport Kestrane.KeepAwake\nRectangle { color: \"#11101b\"; "
                                 "property alias controller: card.controller; property int opened: 0; "
                                 "KeepAwakeMenuSection { id: card; x: 12; y: 12; width: 349; "
                                 "onOpenSettings: parent.opened++ } }"),
                  QSize(373, 260)));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return page.item("keepAwake.startDefault") != nullptr; }));
    // The selected chip is the one for 120 minutes, matching the default of 2 hours.
    EXPECT_TRUE(page.item("keepAwakeChip120")->property("isSelected").toBool());
    EXPECT_FALSE(page.item("keepAwakeChip60")->property("isSelected").toBool());
    EXPECT_EQ(page.text("keepAwake.status"), QStringLiteral("Aus"));
    page.harness.screenshot(QStringLiteral("keepawake-card-1-idle"));
    // Every chip shown holds its whole text, also those made while the card showed others.
    const auto chipsFit = [&] {
        const QList<QQuickItem*> labels = QmlHarness::visibleItemsBelow(page.harness.window()->contentItem(),
                                                                        QStringLiteral("menuChipText"));
        // An empty list would let the loop below pass without checking a single chip.
        EXPECT_FALSE(labels.isEmpty());
        for (QQuickItem* label : labels) {
            const QString text = label->property("text").toString();
            EXPECT_FALSE(text.isEmpty());
            // Compares the label with the full width of its text in its own font, so a shortened
            // text is caught; half a pixel is allowed for rounding.
            EXPECT_GE(label->width() + 0.5,
                      QFontMetricsF(label->property("font").value<QFont>()).horizontalAdvance(text))
                << text.toStdString();
        }
    };
    chipsFit();

    // From 12:00 to 14:30 leaves 2:30. The card splits what the page says in one line: the status
    // gives the end, a figure of its own the remainder.
    page.controller.begin(KeepAwake::Until{todayAt(14, 30)}, page.now);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return page.text("keepAwake.status") == "bis 14:30"; }));
    EXPECT_EQ(page.text("keepAwakeRemainingFigure"), QStringLiteral("2:30"));
    page.harness.screenshot(QStringLiteral("keepawake-card-2-timed"));
    // Measured again because the card may show other chips during a session than when idle.
    chipsFit();

    page.harness.click(page.item("menuBar.keepAwake.open"));
    EXPECT_EQ(page.harness.root()->property("opened").toInt(), 1);
    // Opening the page must leave the session running; only the stop button ends it.
    EXPECT_TRUE(page.controller.isActive());
    page.harness.click(page.item("menuBar.keepAwake.stop"));
    EXPECT_FALSE(page.controller.isActive());
}

// Running apps name themselves: the page, its menu of apps and the status line show each name as
// written, fetch nothing and keep running.
TEST(KeepAwakeView, AppsNamedWithMarkupAreListedAsWritten) {
    testing::HostileNames names;
    Page page;
    // Drops Slides, so the running apps are exactly the names under test.
    page.machine.running.clear();
    pid_t pid = 400;
    // Each name serves as the app's identifier too, and the process numbers count up from 401, so
    // no two apps share one.
    for (const QString& name : names.all())
        page.machine.running[name.toStdString()] = {++pid};
    ASSERT_TRUE(page.show(QStringLiteral("import Kestrane.KeepAwake\nKeepAwakeView {}"), QSize(900, 760)));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return page.item("keepAwake.startDefault") != nullptr; }));

    QObject* more = page.harness.find(QStringLiteral("keepAwakeMoreMenu"));
    ASSERT_NE(more, nullptr);
    QMetaObject::invokeMethod(more, "open");
    // Waits until the outer menu is open before opening the one inside it, so the names are on
    // screen when the texts are examined.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return more->property("opened").toBool(); }));
    QObject* apps = more->findChild<QObject*>(QStringLiteral("keepAwakeAppsMenu"));
    ASSERT_NE(apps, nullptr);
    QMetaObject::invokeMethod(apps, "open");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return apps->property("opened").toBool(); }));
    page.harness.screenshot(QStringLiteral("keepawake-hostile-apps-menu"));
    EXPECT_EQ(names.guessedTexts(page.harness.window()->contentItem()), QStringList());
    QMetaObject::invokeMethod(apps, "close");
    QMetaObject::invokeMethod(more, "close");

    page.controller.startWhileApp(names.markup(), names.markup(), false);
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        return page.text("keepAwake.status") == QStringLiteral("Solange %1 läuft").arg(names.markup());
    }));
    // Examined a second time because the name now stands in the status line, outside the menus.
    EXPECT_EQ(names.guessedTexts(page.harness.window()->contentItem()), QStringList());
    // Asked last, so it covers the page, the menus and the status line alike.
    EXPECT_FALSE(names.fetched());
}

} // namespace
} // namespace kestrane::ui
