/*
 * Checks the app's commands at three levels: called directly, reached through the menu and keys of
 * real windows, and, for the placement of a window, as plain arithmetic. The command tests and the
 * menu tests share one fixture, whose callbacks write into two lists, one for named actions and
 * one for opened pages, and the tests compare these lists to see what ran and in which order.
 * GoogleTest builds the fixture anew for each test, so lists and stored settings start fresh.
 * Where keys are sent, the window has to be shown and active first.
 */
#include "app/core/settings/UserDefaults.h"
#include "app/shell/AppCommands.h"
#include "app/shell/AppUpdater.h"
#include "app/shell/WindowPlacement.h"
#include "engine/protection/Website.h"
#include "tests/app/shell/ShellWindowFixture.h"

#include <QKeySequence>
#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrane::testing {
namespace {

// The commands over defaults in a temporary folder and an updater without configuration; every
// action only records that it ran.
struct CommandsFixture : ShellWindowFixture {
    // The order of these members counts: they are built from top to bottom and torn down in
    // reverse, so the updater and both lists exist before the commands that use them and outlast
    // them. The defaults come from the base and are there earlier still.
    ui::AppUpdater updater{QVariantMap{}};
    std::vector<std::string> ran;
    std::vector<QUrl> opened;
    // The callbacks hold the fixture's own address, so it must stay where it was built and not be
    // copied.
    ui::AppCommands commands{defaults, updater,
                             ui::AppCommands::Actions{.openSettings = [this] { ran.push_back("settings"); },
                                                      .quit = [this] { ran.push_back("quit"); },
                                                      .openUrl =
                                                          [this](const QUrl& url) {
                                                              // The address goes into a list of its own, apart
                                                              // from the named actions. The true reports a page
                                                              // that opened, and openPrivacyPage() is expected to
                                                              // hand that on.
                                                              opened.push_back(url);
                                                              return true;
                                                          }}};

    // Reads the stored choice past the commands, whose hidesDockIcon() gives the state in effect.
    // Empty means that nothing is stored under the key, which differs from a stored false.
    std::optional<bool> storedHides() {
        const auto stored = defaults.object("HidesDockIconInBackground");
        return stored ? stored->boolean() : std::nullopt;
    }
};

// Bears the same name as the class it tests, so the latter needs its ui:: in front throughout this
// namespace.
class AppCommands : public ::testing::Test, public CommandsFixture {};

TEST_F(AppCommands, TheDockToggleFollowsTheMonitorToggleAndKeepsItsOwnChoice) {
    // Counts from here on, so it has to stand before the first change.
    QSignalSpy changed(&commands, &ui::AppCommands::menuBarSettingsChanged);

    // Never chosen: the monitor shows, the taskbar entry stays.
    EXPECT_TRUE(commands.showsMenuBar());
    EXPECT_FALSE(commands.hidesDockIcon());
    EXPECT_TRUE(commands.property("canToggleDockIcon").toBool());

    // The first three expected values are the state in effect after the step; storedHides is what
    // the defaults then hold, and the two may differ.
    struct Step {
        const char* what;
        std::function<void()> act;
        bool showsMenuBar, hidesDockIcon, canToggle;
        std::optional<bool> storedHides;
    };
    // The steps build on one another and cannot be reordered. Hiding the entry stores true. With
    // the monitor off, the entry shows again and its toggle is locked, yet the stored true
    // remains; that is why the third step hides the entry again without a new choice. Only the
    // last step stores false.
    const Step steps[] = {
        {"hide the taskbar entry", [&] { commands.setHidesDockIcon(true); }, true, true, true, true},
        {"monitor off", [&] { commands.setShowsMenuBar(false); }, false, false, false, true},
        {"monitor on again", [&] { commands.setShowsMenuBar(true); }, true, true, true, true},
        {"show the taskbar entry", [&] { commands.setHidesDockIcon(false); }, true, false, true, false},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(commands.showsMenuBar(), step.showsMenuBar) << step.what;
        EXPECT_EQ(commands.hidesDockIcon(), step.hidesDockIcon) << step.what;
        EXPECT_EQ(commands.property("canToggleDockIcon").toBool(), step.canToggle) << step.what;
        EXPECT_EQ(storedHides(), step.storedHides) << step.what;
    }
    // One signal for each of the four steps, whether it moved the monitor or the taskbar entry.
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(defaults.object("ShowsMenuBarMonitor")->boolean(), true);
}

TEST_F(AppCommands, WithoutAnUpdateConfigurationTheUpdateCommandIsOffAndDoesNothing) {
    EXPECT_FALSE(commands.canCheckForUpdates());
    // Called although the command is off: the list must stay empty, so no other action runs in its
    // place.
    commands.checkForUpdates();
    EXPECT_TRUE(ran.empty());

    commands.openSettings();
    commands.quit();
    EXPECT_TRUE(commands.openPrivacyPage());
    // The exact list proves the order and that opening the page added nothing here.
    EXPECT_EQ(ran, (std::vector<std::string>{"settings", "quit"}));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], ui::AppCommands::privacyPage());
    const std::string page = opened[0].toString().toStdString();
    // Takes the German page or the one without a language, so the test does not depend on which of
    // the two is chosen.
    EXPECT_TRUE(page == Website::legalPage(Website::LegalPage::privacy, "de") ||
                page == Website::legalPage(Website::LegalPage::privacy, std::nullopt))
        << page;
}

class AppMenu : public ::testing::Test, public CommandsFixture {
protected:
    // Hands the window the commands as well as the app model. The fixture's own showMainWindow()
    // is the way to a window without them.
    QQuickWindow* showWithCommands() {
        return harness.show(QStringLiteral("import Kestrane.Shell\nMainWindow {}"),
                            {{QStringLiteral("appModel"), QVariant::fromValue(&app)},
                             {QStringLiteral("commands"), QVariant::fromValue(&commands)}});
    }
};

TEST_F(AppMenu, TheMainWindowCarriesTheCommandsInItsMenuBar) {
    ASSERT_NE(showWithCommands(), nullptr);
    QObject* bar = harness.find(QStringLiteral("menuBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->property("visible").toBool());
    harness.screenshot(QStringLiteral("main-window-menu-bar"));

    QObject* update = harness.find(QStringLiteral("checkForUpdates"));
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->property("text").toString(), QStringLiteral("Nach Updates suchen ..."));
    // Offered even while the updater cannot check: the command then explains itself.
    EXPECT_TRUE(update->property("enabled").toBool());

    // The toggles show the stored choices and write them.
    QObject* monitor = harness.find(QStringLiteral("menuBarToggle"));
    QObject* dock = harness.find(QStringLiteral("dockIconToggle"));
    ASSERT_NE(monitor, nullptr);
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(monitor->property("checked").toBool());
    EXPECT_TRUE(dock->property("enabled").toBool());
    // As a click does: the item changes its check, then reports the toggle.
    monitor->setProperty("checked", false);
    // Setting the property from code does not stand for a user's action, so the signal is raised
    // by name to reach the handler that writes the choice.
    QMetaObject::invokeMethod(monitor, "toggled");
    EXPECT_FALSE(commands.showsMenuBar());
    // The second toggle locks without the menu being opened again: the change travels from the
    // first item through the commands and back.
    EXPECT_FALSE(dock->property("enabled").toBool());

    // The entries can be triggered while the menu is closed. The page lands in the list of
    // addresses, so only "settings" appears among the actions.
    QMetaObject::invokeMethod(harness.find(QStringLiteral("openSettings")), "triggered");
    QMetaObject::invokeMethod(harness.find(QStringLiteral("privacyPage")), "triggered");
    EXPECT_EQ(ran, (std::vector<std::string>{"settings"}));
    EXPECT_EQ(opened.size(), 1u);
}

// The entries of commands with keys show them as the desktop writes them, and the keys run them.
TEST_F(AppMenu, EntriesShowTheirCommandsKeysAndTheKeysRunThem) {
    QQuickWindow* window = showWithCommands();
    ASSERT_NE(window, nullptr);
    // The settings keys are fixed, while those for quitting are the platform's standard ones, so
    // the expected text is derived from the sequence and not written out.
    const struct {
        const char* entry;
        QKeySequence keys;
    } entries[] = {{"openSettings", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
                   {"quit", QKeySequence(QKeySequence::Quit)}};
    for (const auto& one : entries) {
        auto* entry = qobject_cast<QQuickItem*>(harness.find(QString::fromLatin1(one.entry)));
        ASSERT_NE(entry, nullptr) << one.entry;
        auto* shown = QmlHarness::itemBelow(entry, QStringLiteral("plainMenuItemKeys"));
        ASSERT_NE(shown, nullptr) << one.entry;
        EXPECT_EQ(shown->property("text").toString(), one.keys.toString(QKeySequence::NativeText))
            << one.entry;
        // Guards the comparison above, which would also hold if the platform had no keys for a
        // command and both texts were empty.
        EXPECT_FALSE(shown->property("text").toString().isEmpty()) << one.entry;
    }
    // Positions mean something only once the menu is laid out, so it is opened and the test waits
    // until it is fully open.
    QMetaObject::invokeMethod(harness.find(QStringLiteral("appMenu")), "open");
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return harness.find(QStringLiteral("appMenu"))->property("opened").toBool(); }));
    // Each entry is wide enough for its title and its keys side by side.
    for (const auto& one : entries) {
        auto* entry = qobject_cast<QQuickItem*>(harness.find(QString::fromLatin1(one.entry)));
        auto* title = QmlHarness::itemBelow(entry, QStringLiteral("plainMenuItemText"));
        auto* shown = QmlHarness::itemBelow(entry, QStringLiteral("plainMenuItemKeys"));
        // The title's right edge must lie left of where the keys begin, and the keys' right edge
        // may at most touch that of the entry. Scene coordinates make the nested items comparable.
        EXPECT_LT(title->mapToScene(QPointF(title->width(), 0)).x(), shown->mapToScene(QPointF(0, 0)).x())
            << one.entry;
        EXPECT_LE(shown->mapToScene(QPointF(shown->width(), 0)).x(),
                  entry->mapToScene(QPointF(entry->width(), 0)).x())
            << one.entry;
    }
    harness.screenshot(QStringLiteral("main-window-menu-keys"));
    QMetaObject::invokeMethod(harness.find(QStringLiteral("appMenu")), "close");
    // Waits for the menu to be gone from view, not just for closing to begin, so that it cannot
    // take the keys sent next.
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return !harness.find(QStringLiteral("appMenu"))->property("visible").toBool(); }));
    window->requestActivate();
    // The shortcuts belong to the window and answer only while it is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QTest::keySequence(window, QKeySequence(QKeySequence::Quit));
    // Each key runs its command exactly once; a second run would lengthen the list.
    EXPECT_EQ(ran, (std::vector<std::string>{"settings", "quit"}));
}

TEST_F(AppMenu, AWindowWithoutCommandsHasNoMenuBar) {
    ASSERT_NE(showMainWindow(), nullptr);
    // The bar is still found in this window, only hidden, so the check is on its property and not
    // on null.
    EXPECT_FALSE(harness.find(QStringLiteral("menuBar"))->property("visible").toBool());
}

TEST_F(AppMenu, TheSettingsWindowOpensWithItsTitle) {
    QQuickWindow* window = harness.show(QStringLiteral("import Kestrane.Shell\nSettingsWindow {}"),
                                        {{QStringLiteral("appModel"), QVariant::fromValue(&app)},
                                         {QStringLiteral("updater"), QVariant::fromValue(&updater)}});
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Einstellungen"));
    EXPECT_NE(harness.find(QStringLiteral("settingsView")), nullptr);
    harness.screenshot(QStringLiteral("settings-window"));
}

TEST_F(AppMenu, TheSettingsWindowOpensWholeOnItsScreenAndClosesWithEscapeAndCtrlW) {
    QQuickWindow* window = harness.show(QStringLiteral("import Kestrane.Shell\nSettingsWindow {}"),
                                        {{QStringLiteral("appModel"), QVariant::fromValue(&app)},
                                         {QStringLiteral("updater"), QVariant::fromValue(&updater)}});
    ASSERT_NE(window, nullptr);
    ui::WindowPlacement::centreOnScreen(*window, window->screen());
    const QRect available = window->screen()->availableGeometry();
    // The window system may move the window some time after the request, so its place is polled.
    // The available geometry leaves out panels and docks, which makes this stricter than lying on
    // the screen.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return available.contains(window->geometry()); }))
        << window->geometry().x() << "," << window->geometry().y();
    // The first key hides the window but leaves the object alive, so each round shows and
    // activates it again before sending its own key.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        window->show();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keySequence(window, keys);
        EXPECT_TRUE(QmlHarness::waitFor([&] { return !window->isVisible(); }))
            << keys.toString().toStdString();
    }
}

// A window opens whole on the screen's free area, centred, also where the area is smaller than the
// window (a small screen at a large scale factor: 1000x640 at twice the size leaves 500x320).
TEST(WindowPlacement, AWindowIsShrunkToTheFreeAreaAndCentredInIt) {
    struct Case {
        QRect available;
        QRect geometry;
        QSize minimum;
    };
    // In the first case the space left over is 960 by 520, and half of it gives 480, 260. In the
    // second only the minimum's height drops, from 360 to 320; in the third both sides do. The
    // fourth adds the area's own origin: 1920 + 180 = 2100 and 30 + 65 = 95. In the last a single
    // pixel is left over each way, and its half is rounded up: 0 to 1 and 27 to 28.
    const Case cases[] = {
        {{0, 0, 1600, 1000}, {480, 260, 640, 480}, {480, 360}},
        {{0, 0, 500, 320}, {0, 0, 500, 320}, {480, 320}},
        {{0, 0, 400, 300}, {0, 0, 400, 300}, {400, 300}},
        {{1920, 30, 1000, 610}, {2100, 95, 640, 480}, {480, 360}},
        {{0, 27, 641, 481}, {1, 28, 640, 480}, {480, 360}},
    };
    for (const Case& c : cases) {
        // The wanted size and minimum are the same in each case; only the free area changes.
        const auto frame = ui::WindowPlacement::centred(c.available, QSize(640, 480), QSize(480, 360));
        EXPECT_EQ(frame.geometry, c.geometry) << c.available.width() << "x" << c.available.height();
        EXPECT_EQ(frame.minimum, c.minimum) << c.available.width() << "x" << c.available.height();
        EXPECT_TRUE(c.available.contains(frame.geometry));
    }
}

} // namespace
} // namespace kestrane::testing
