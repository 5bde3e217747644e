#include "app/core/settings/UserDefaults.h"
#include "app/menubar/MenuBarModel.h"
#include "app/menubar/MenuBarPanel.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainWindowOpener.h"
#include "app/shell/Tray.h"
#include "tests/app/menubar/MenuBarPanelItems.h"
#include "tests/app/menubar/MenuBarWorld.h"
#include "tests/fixtures/TempDir.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using kestrane::ExternalVolume;
using kestrane::UserDefaults;
using kestrane::testing::TempDir;
using kestrane::ui::AppShell;
using kestrane::ui::MenuBarPanel;
using kestrane::ui::Tray;
using kestrane::ui::menubartest::panelItem;
using kestrane::ui::menubartest::waitFor;
using kestrane::ui::menubartest::World;

// A tray host on the test's session bus: a stand-in StatusNotifier watcher that notes the items
// registering with it.
struct TrayHost {
    TempDir folder{"tray"};
    pid_t mock = 0;

    TrayHost() {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (address == nullptr) return;
        const std::string command = std::string("/usr/bin/python3 ") + KESTRANE_SOURCE_DIR +
                                    "/tests/fixtures/mock_tray_watcher.py '" + address + "' '" +
                                    (folder / "items").string() + "'";
        FILE* output = ::popen(command.c_str(), "r");
        if (output == nullptr) return;
        char line[32] = {};
        const bool answered = std::fgets(line, sizeof line, output) != nullptr;
        if (::pclose(output) == 0 && answered) mock = static_cast<pid_t>(std::stol(line));
    }
    ~TrayHost() {
        if (mock > 0) ::kill(mock, SIGTERM);
    }
    // The service name of the first item that registered.
    std::string item() const {
        std::ifstream in(folder / "items");
        std::string name;
        std::getline(in, name);
        return name;
    }
    // A click on the icon, as the host passes it on.
    void activate() const {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromStdString(item()), QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        call << 40 << 10;
        // Answered by this very process: never wait for it blocking the event loop.
        QDBusConnection::sessionBus().asyncCall(call);
    }
};

TEST(MenuBarTray, TheRealAppOpensThePanelFromTheTrayIconOverSubstituteReadings) {
    TrayHost host;
    ASSERT_GT(host.mock, 0) << "the tray host did not start";
    ASSERT_TRUE(Tray::isAvailable());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    World world;
    world.wallNow = std::chrono::system_clock::now();
    world.bootTime = world.wallNow - std::chrono::hours(24 * 8);
    world.disk = kestrane::DiskUsage{1000000000, 99000000};
    world.battery = kestrane::BatteryState{0.5, true};
    // The first reading waits for the test, so the panel's progress indicator can be seen.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    TempDir settings("settings");
    UserDefaults defaults(settings / "defaults.json");
    AppShell shell(defaults, {});
    shell.menuBarServices = world.services();
    auto disk = shell.menuBarServices.monitor.disk;
    shell.menuBarServices.monitor.disk = [disk, released] {
        released.wait();
        return disk();
    };
    // The area the main window shows.
    const auto shownArea = [&] {
        QWindow* window = shell.opener().window();
        return window && window->isVisible() ? window->property("shownModule").toString() : QString();
    };
    ASSERT_TRUE(shell.claimInstance());
    shell.launch();
    ASSERT_TRUE(waitFor([&] { return !host.item().empty(); })) << "the icon never reached the tray";

    MenuBarPanel& panel = shell.menuBarPanel();
    EXPECT_FALSE(panel.isOpen());
    host.activate();
    ASSERT_TRUE(waitFor([&] { return panel.isOpen(); }));
    const auto item = [&](const char* name) {
        return panelItem(panel.window()->contentItem(), QString::fromLatin1(name));
    };
    const auto shows = [&](const char* name) {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    };
    // Once the window has grown to its content: the footer whole inside it.
    const auto screenshot = [&](const char* name) {
        EXPECT_TRUE(waitFor([&] {
            QQuickItem* footer = item("menuBarFooter");
            return footer && footer->mapToScene(QPointF(0, footer->height())).y() <= panel.window()->height();
        })) << name;
        const QString folder = QStringLiteral(KESTRANE_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        panel.window()->grabWindow().save(folder + QLatin1Char('/') + QString::fromLatin1(name) +
                                          QStringLiteral(".png"));
    };
    const auto click = [&](const char* name) {
        QQuickItem* found = item(name);
        ASSERT_TRUE(found && found->isVisible()) << name;
        QTest::mouseClick(panel.window(), Qt::LeftButton, {},
                          found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint());
    };

    EXPECT_TRUE(shows("menuBarProgress"));
    EXPECT_FALSE(shows("menuBar.cpu"));
    screenshot("menubar-tray-progress");
    release.set_value();
    ASSERT_TRUE(waitFor([&] { return shows("menuBar.cpu"); }));
    EXPECT_FALSE(shows("menuBarProgress"));
    for (const char* tile : {"menuBar.memory", "menuBar.network", "menuBar.batteryCard"})
        EXPECT_TRUE(shows(tile)) << tile;
    EXPECT_TRUE(shows("menuBar.disk.low"));
    EXPECT_TRUE(shows("menuBar.health.restart")) << "eight days up";
    EXPECT_TRUE(waitFor([&] { return shows("menuBarStorageLeft"); }))
        << "the Trash hint takes the right column's place";
    screenshot("menubar-tray-open");

    // A second click on the icon closes the panel and stops the readings.
    host.activate();
    ASSERT_TRUE(waitFor([&] { return !panel.isOpen(); }));
    host.activate();
    ASSERT_TRUE(waitFor([&] { return panel.isOpen() && shows("menuBar.health.open"); }));

    // "Zustand" and "Deinstallation öffnen" open their areas in the main window.
    click("menuBar.health.open");
    ASSERT_TRUE(waitFor([&] { return !panel.isOpen(); }));
    ASSERT_TRUE(waitFor([&] { return shownArea() == QStringLiteral("health"); }))
        << shownArea().toStdString();
    host.activate();
    ASSERT_TRUE(waitFor([&] { return panel.isOpen() && shows("menuBar.hint.openUninstaller"); }));
    click("menuBar.hint.openUninstaller");
    ASSERT_TRUE(waitFor([&] { return shownArea() == QStringLiteral("uninstaller"); }))
        << shownArea().toStdString();
    EXPECT_TRUE(shell.opener().hasVisibleWindow());
    QLocale::setDefault(QLocale::c());
}

} // namespace
