/*
 * Drives the whole app shell through a test tray host, from the icon appearing to areas opening in
 * the main window. World supplies the readings, and a gate on the disk reading holds the panel in
 * its progress state until the test releases it. The test then clicks the icon and the panel's
 * items and polls with waitFor, because windows, tray and readings change only while events run.
 * The steps build on each other: each part starts from the panel state the previous one left.
 */
#include "app/core/settings/UserDefaults.h"
#include "app/menubar/MenuBarModel.h"
#include "app/menubar/MenuBarPanel.h"
#include "app/platform/WindowRoles.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainWindowOpener.h"
#include "app/shell/Tray.h"
#include "shared/locale/GermanFormats.h"
#include "tests/app/menubar/MenuBarPanelItems.h"
#include "tests/app/menubar/MenuBarWorld.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/TrayHost.h"

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <future>
#include <gtest/gtest.h>

namespace {

using kestrane::ExternalVolume;
using kestrane::UserDefaults;
using kestrane::testing::TempDir;
using kestrane::testing::TrayHost;
using kestrane::ui::AppShell;
using kestrane::ui::MenuBarPanel;
using kestrane::ui::Tray;
using kestrane::ui::menubartest::panelItem;
using kestrane::ui::menubartest::waitFor;
using kestrane::ui::menubartest::World;

TEST(MenuBarTray, TheRealAppOpensThePanelFromTheTrayIconOverSubstituteReadings) {
    TrayHost host;
    ASSERT_TRUE(host.started()) << "the tray host did not start";
    ASSERT_TRUE(Tray::isAvailable());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    // Declared before the shell because the services keep its address; locals are destroyed in
    // reverse order, so the shell goes first.
    World world;
    world.wallNow = std::chrono::system_clock::now();
    world.bootTime = world.wallNow - std::chrono::hours(24 * 8);
    // The second number is 9.9 percent of the first, and the test later expects menuBar.disk.low
    // for it.
    world.disk = kestrane::DiskUsage{1000000000, 99000000};
    world.battery = kestrane::BatteryState{0.5, true};
    // The first reading waits for the test, so the panel's progress indicator can be seen.
    std::promise<void> release;
    // Shared, so the lambda below can be copied and each later disk reading can wait on the same
    // result, which returns at once after the release.
    std::shared_future<void> released = release.get_future().share();

    TempDir settings("settings");
    // The settings file lies in a temporary directory, so the run starts without stored settings
    // and leaves none behind.
    UserDefaults defaults(settings / "defaults.json");
    AppShell shell(defaults, {});
    shell.menuBarServices = world.services();
    // Copied out before the member is replaced: the wrapper calls this copy, whereas calling the
    // member from inside would enter the wrapper again.
    auto disk = shell.menuBarServices.monitor.disk;
    // The test keeps drawing the panel while this waits, so it relies on the disk being read off
    // the GUI thread.
    shell.menuBarServices.monitor.disk = [disk, released] {
        released.wait();
        return disk();
    };
    // The area the main window shows.
    const auto shownArea = [&] {
        // A missing and a hidden window both give an empty string, which matches no area name, so
        // waitFor goes on polling.
        QWindow* window = shell.opener().window();
        return window && window->isVisible() ? window->property("shownModule").toString() : QString();
    };
    ASSERT_TRUE(shell.claimInstance());
    shell.launch();
    ASSERT_TRUE(waitFor([&] { return !host.item().empty(); })) << "the icon never reached the tray";

    MenuBarPanel& panel = shell.menuBarPanel();
    EXPECT_FALSE(panel.isOpen());
    // The host passes the click's place, by an icon at the screen's top right, while the pointer
    // rests at the bottom left: the panel opens by the place the host passed.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    const QPoint pointer(available.left() + 20, available.bottom() - 20);
    QCursor::setPos(screen, pointer);
    // The window system moves the pointer in its own time; the placement checks below need it at
    // rest in its corner first.
    ASSERT_TRUE(waitFor([&] { return QCursor::pos(screen) == pointer; }));
    // On an available area of 1920 × 1080 at the origin, right() is 1919 and bottom() 1079, so the
    // click lies at (1859, 10) and the pointer at (20, 1059).
    const QPoint clicked(available.right() - 60, available.top() + 10);
    host.activate(clicked.x(), clicked.y());
    ASSERT_TRUE(waitFor([&] { return panel.isOpen(); }));
    // Reads the size afresh on each poll, because the window may still be growing to its content
    // and its right place depends on that size.
    const auto placedByTheClick = [&] {
        const QSize size = panel.window()->size();
        return panel.window()->position() ==
               MenuBarPanel::placement(QRect(clicked, QSize(1, 1)), pointer, size, available);
    };
    EXPECT_TRUE(waitFor(placedByTheClick))
        << panel.window()->position().x() << "," << panel.window()->position().y();
    // The counter-check: without an icon rectangle the placement has only the pointer to go by,
    // and that must give another position, or the check above would prove nothing.
    EXPECT_NE(panel.window()->position(),
              MenuBarPanel::placement({}, pointer, panel.window()->size(), available));
    // A menu of the tray, not a second "Kestrane" in the task list or the pager.
    const auto role = kestrane::ui::WindowRoles::read(panel.window()->winId());
    ASSERT_TRUE(role.has_value());
    // The states are a bit mask, so each flag is tested by itself and other bits may be set.
    EXPECT_NE(role->states & kestrane::ui::WindowRoles::skipTaskbar, 0u);
    EXPECT_NE(role->states & kestrane::ui::WindowRoles::skipPager, 0u);
    const auto item = [&](const char* name) {
        return panelItem(panel.window()->contentItem(), QString::fromLatin1(name));
    };
    // An item that does not exist counts as not shown, so an EXPECT_FALSE on this passes for a
    // missing item as well as a hidden one.
    const auto shows = [&](const char* name) {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    };
    // Once the window has grown to its content: the footer whole inside it.
    const auto screenshot = [&](const char* name) {
        // Compares the footer's lower edge in window coordinates: a footer 40 high at y 400 needs
        // a window at least 440 high.
        EXPECT_TRUE(waitFor([&] {
            QQuickItem* footer = item("menuBarFooter");
            return footer && footer->mapToScene(QPointF(0, footer->height())).y() <= panel.window()->height();
        })) << name;
        const QString folder = QStringLiteral(KESTRANE_SCREENSHOT_DIR);
        // Saving an image does not create directories, so the folder has to exist first.
        QDir().mkpath(folder);
        panel.window()->grabWindow().save(folder + QLatin1Char('/') + QString::fromLatin1(name) +
                                          QStringLiteral(".png"));
    };
    const auto click = [&](const char* name) {
        QQuickItem* found = item(name);
        // A failed ASSERT leaves only this lambda; the test body runs on to its own next check.
        ASSERT_TRUE(found && found->isVisible()) << name;
        // Aims at the item's middle in window coordinates: an item of 200 × 40 at (16, 100) is
        // clicked at (116, 120).
        QTest::mouseClick(panel.window(), Qt::LeftButton, {},
                          found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint());
    };

    // The disk reading is still held here, so the progress indicator must stand in place of the
    // tiles.
    EXPECT_TRUE(shows("menuBarProgress"));
    EXPECT_FALSE(shows("menuBar.cpu"));
    screenshot("menubar-tray-progress");
    // Opens the gate for good; a promise takes its value only once, so later readings cannot be
    // held again.
    release.set_value();
    ASSERT_TRUE(waitFor([&] { return shows("menuBar.cpu"); }));
    EXPECT_FALSE(shows("menuBarProgress"));
    for (const char* tile : {"menuBar.memory", "menuBar.network", "menuBar.batteryCard"})
        EXPECT_TRUE(shows(tile)) << tile;
    EXPECT_TRUE(shows("menuBar.disk.low"));
    // Follows from the boot time set eight days before wallNow above.
    EXPECT_TRUE(shows("menuBar.health.restart")) << "eight days up";
    EXPECT_TRUE(waitFor([&] { return shows("menuBarStorageLeft"); }))
        << "the Trash hint takes the right column's place";
    screenshot("menubar-tray-open");

    // A second click on the icon closes the panel and stops the readings.
    host.activate();
    ASSERT_TRUE(waitFor([&] { return !panel.isOpen(); }));
    host.activate();
    // Being open is not enough: the item must also be visible before it can be clicked.
    ASSERT_TRUE(waitFor([&] { return panel.isOpen() && shows("menuBar.health.open"); }));

    // "Zustand" and "Deinstallation öffnen" open their areas in the main window.
    click("menuBar.health.open");
    ASSERT_TRUE(waitFor([&] { return !panel.isOpen(); }));
    ASSERT_TRUE(waitFor([&] { return shownArea() == QStringLiteral("health"); }))
        << shownArea().toStdString();
    host.activate();
    // The click before closed the panel, so this activation opens it again.
    ASSERT_TRUE(waitFor([&] { return panel.isOpen() && shows("menuBar.hint.openUninstaller"); }));
    click("menuBar.hint.openUninstaller");
    ASSERT_TRUE(waitFor([&] { return shownArea() == QStringLiteral("uninstaller"); }))
        << shownArea().toStdString();
    EXPECT_TRUE(shell.opener().hasVisibleWindow());

    // The keep-awake card's title row opens its page the same way.
    host.activate();
    ASSERT_TRUE(waitFor([&] { return panel.isOpen() && shows("menuBar.keepAwake.open"); }));
    click("menuBar.keepAwake.open");
    ASSERT_TRUE(waitFor([&] { return shownArea() == QStringLiteral("keepAwake"); }))
        << shownArea().toStdString();
    // The default locale set at the start outlives the test, so the project's formats are applied
    // for whatever runs next in this process.
    kestrane::GermanFormats::apply();
}

} // namespace
