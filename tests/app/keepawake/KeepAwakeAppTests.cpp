// The real app in its own home, on a system bus of the test's own (python-dbusmock's logind) and
// under a stand-in tray host: a session started from the page shows its remaining time in the
// tray; with the tray icon switched off, closing the last window leaves the app running with its
// session; quitting ends the session and leaves the widgets' file idle. The app is read from
// outside through the accessibility bus and driven with the pointer, as a person drives it.
#include "app/core/settings/UserDefaults.h"
#include "tests/app/keepawake/KeepAwakeServices.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/AccessibilityTree.h"
#include "tests/support/gui/AppQuit.h"
#include "tests/support/gui/OwnAppEnvironment.h"
#include "tests/support/gui/QmlHarness.h"
#include "tests/support/gui/RealApp.h"
#include "tests/support/gui/TrayHost.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <cstdlib>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using namespace std::chrono_literals;
using keepawaketest::ask;
using keepawaketest::Services;
using testing::AccessibilityTree;
using testing::QmlHarness;
using testing::smallestShowing;

#ifdef KESTRANE_APP_PATH

bool pointAndClick(const std::optional<QRect>& box) {
    return testing::clickAt(box);
}

// Starts the app with this environment; false when it did not start.
bool startApp(QProcess& app, const QProcessEnvironment& environment) {
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(KESTRANE_APP_PATH), {});
    return app.waitForStarted(10000);
}

// The app's windows on the screen.
QStringList visibleWindowsOf(qint64 pid) {
    QProcess search;
    search.start(QStringLiteral("/usr/bin/xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(pid)});
    search.waitForFinished(10000);
    return QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(KeepAwakeApp, TheRealAppShowsTheTimeInTheTrayOutlivesItsWindowAndEndsTheSessionAtQuit) {
    const char* sessionBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(sessionBus, nullptr);
    Services services(sessionBus);
    ASSERT_EQ(services.mocks.size(), 4u) << "the bus stand-ins did not start";
    testing::TrayHost tray;
    ASSERT_TRUE(tray.started());

    testing::TempDir home("home");
    testing::TempDir runtime("runtime");
    QProcessEnvironment environment = services.readableEnvironment(home.path(), runtime.path());
    const auto widgetFile = home / "XDG_DATA_HOME" / "Kestrane" / "keep-awake.json";

    QProcess app;
    ASSERT_TRUE(startApp(app, environment));
    AccessibilityTree tree;
    ASSERT_TRUE(testing::firstFrameShows(tree, QStringLiteral("Wach halten")));
    ASSERT_TRUE(pointAndClick(smallestShowing(tree, QStringLiteral("Wach halten"))));
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Für 2 Std. wach halten")); }, 150s));
    ASSERT_TRUE(pointAndClick(smallestShowing(tree, QStringLiteral("Für 2 Std. wach halten"))));
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] {
            return services.inhibitors() ==
                   "[('idle:sleep', 'Kestrane', 'Kestrane hält den Rechner wach', 'block')]";
        },
        60s))
        << services.inhibitors();

    // The tray's label: the time left, told as the tooltip.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !tray.item().empty(); }, 60s));
    const std::string item = tray.item();
    // One of the item's properties, as Python reads it: `of` is an expression of its value `v`.
    const auto itemProperty = [&](const std::string& name, const std::string& of) {
        return ask(sessionBus, "(lambda v: " + of + ")(bus.get_object('" + item +
                                   "', '/StatusNotifierItem').Get('org.kde.StatusNotifierItem', '" + name +
                                   "', dbus_interface='org.freedesktop.DBus.Properties'))");
    };
    const QRegularExpression label(QStringLiteral("^Kestrane, Mac wach noch (2:00|1:59)$"));
    QString toolTip;
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] {
            toolTip = QString::fromStdString(itemProperty("ToolTip", "str(v[2])"));
            return label.match(toolTip).hasMatch();
        },
        60s))
        << toolTip.toStdString();
    // A panel's icon is about 22 pixels high, too small for the time beside the cup, which would
    // shrink both to a sliver: the cup alone fills the icon, at every size the item offers.
    EXPECT_EQ(itemProperty("IconPixmap",
                           "len(v) > 0 and all(2 * len([r for r in range(p[1]) if any("
                           "p[2][(r * p[0] + c) * 4] > 0 for c in range(p[0]))]) >= p[1] for p in v)"),
              "True");

    // Without the tray icon, only the session keeps the app without a window.
    ASSERT_TRUE(pointAndClick(smallestShowing(tree, QStringLiteral("Kestrane"))));
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Monitor in der Menüleiste")); }, 60s));
    ASSERT_TRUE(pointAndClick(smallestShowing(tree, QStringLiteral("Monitor in der Menüleiste"))));
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return ask(sessionBus, "bus.name_has_owner('" + item + "')") == "False"; }, 60s))
        << "the tray icon stayed";
    const QStringList windows = visibleWindowsOf(app.processId());
    ASSERT_FALSE(windows.isEmpty());
    for (const QString& window : windows)
        ASSERT_EQ(QProcess::execute(
                      QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(KESTRANE_SOURCE_DIR "/tests/fixtures/close_window.py"), window}),
                  0);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return visibleWindowsOf(app.processId()).isEmpty(); }, 60s));
    // Still there: a second start hands over to it and the window comes back, the session held.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(KESTRANE_APP_PATH), {});
    ASSERT_TRUE(second.waitForFinished(150000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(app.state(), QProcess::Running) << "closing the last window quit the app";
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !visibleWindowsOf(app.processId()).isEmpty(); }, 150s));
    EXPECT_EQ(services.inhibitors(),
              "[('idle:sleep', 'Kestrane', 'Kestrane hält den Rechner wach', 'block')]");
    EXPECT_NE(testing::readText(widgetFile), "{}");

    // Quit with the app's own keys: the session ends silently and the widgets learn of it.
    EXPECT_TRUE(testing::quitWithItsKeys(app)) << "Ctrl+Q did not quit the app";
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(testing::readText(widgetFile), "{}");
    EXPECT_TRUE(QmlHarness::waitFor([&] { return services.inhibitors() == "[]"; }, 30s));
    testing::expectCleanViews(app);
}

// The colours in the top left `size` of the test's X server, where weston's output lies.
QSet<QRgb> coloursOnScreen(QSize size) {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < std::min(screen.height(), size.height()); ++y)
        for (int x = 0; x < std::min(screen.width(), size.width()); ++x)
            colours.insert(screen.pixel(x, y));
    return colours;
}

// Presses the object of that name with the pointer where it says it lies (a Wayland client counts
// from its window, which fills weston's output at the screen's corner), else as a screen reader does.
bool press(const AccessibilityTree& tree, const QString& name) {
    if (pointAndClick(smallestShowing(tree, name))) return true;
    for (const AccessibilityTree::Node& node : tree.nodes())
        if (node.showing && node.name == name && tree.act(node, QStringLiteral("Press"))) return true;
    return false;
}

TEST(KeepAwakeApp, TheRealAppOnAWaylandSessionDrawsThereAndHoldsTheDisplayThroughThePortal) {
    const char* sessionBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(sessionBus, nullptr);
    Services services(sessionBus, Services::Display::portal);
    ASSERT_EQ(services.mocks.size(), 4u) << "the bus stand-ins did not start";

    testing::TempDir home("home");
    testing::TempDir runtime("runtime");
    QProcessEnvironment environment = services.readableEnvironment(home.path(), runtime.path());
    // The island switched on: a Wayland client cannot place it, so it must not appear anywhere.
    UserDefaults(home / "XDG_CONFIG_HOME" / "Kestrane" / "defaults.json")
        .set(PreferenceValue(true), "NotchIsland");

    // Headless weston offers no seat, without which the toolkit's Wayland input crashes; its X11
    // output, a window on the test's X server, has one.
    const QSize output(1280, 800);
    QProcess weston;
    QProcessEnvironment westonEnvironment = QProcessEnvironment::systemEnvironment();
    westonEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                             QString::fromStdString(runtime.path().string()));
    weston.setProcessEnvironment(westonEnvironment);
    weston.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    weston.start(QStringLiteral("/usr/bin/weston"),
                 {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--shell=kiosk-shell.so"),
                  QStringLiteral("--socket=kestrane-wayland"), QStringLiteral("--no-config"),
                  QStringLiteral("--idle-time=0"), QStringLiteral("--width=%1").arg(output.width()),
                  QStringLiteral("--height=%1").arg(output.height())});
    ASSERT_TRUE(weston.waitForStarted(10000));
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return std::filesystem::exists(runtime / "kestrane-wayland.lock"); }, 30s));

    // A Wayland-only session: no X display to fall back to.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("kestrane-wayland"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    QProcess app;
    ASSERT_TRUE(startApp(app, environment));
    AccessibilityTree tree;
    const bool shown = testing::firstFrameShows(tree, QStringLiteral("Wach halten"));
    if (!shown) app.kill();
    ASSERT_TRUE(shown) << QString::fromUtf8(app.readAllStandardError()).toStdString();

    // Its frame reached the screen through the compositor, whose own background is one colour.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return coloursOnScreen(output).size() > 256; }, 60s))
        << coloursOnScreen(output).size() << " colours on weston's output";
    testing::screenshotScreen(QStringLiteral("wayland-app"));

    ASSERT_TRUE(press(tree, QStringLiteral("Wach halten")));
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Für 2 Std. wach halten")); }, 150s));
    ASSERT_TRUE(press(tree, QStringLiteral("Für 2 Std. wach halten")));
    const std::string held = "[('Inhibit', '', 8, {'reason': 'Kestrane hält den Bildschirm wach'})]";
    ASSERT_TRUE(QmlHarness::waitFor([&] { return services.portalInhibits() == held; }, 60s))
        << services.portalInhibits();
    EXPECT_EQ(services.inhibitors(),
              "[('idle:sleep', 'Kestrane', 'Kestrane hält den Rechner wach', 'block')]");
    EXPECT_FALSE(tree.shows(QStringLiteral(
        "Der Sitzungsdienst des Systems (logind) hat das Wachhalten abgelehnt oder läuft nicht.")));
    EXPECT_EQ(services.calls("org.freedesktop.portal.Desktop", Services::portalRequest), "[]");
    EXPECT_FALSE(tree.shows(QStringLiteral("Kestrane-Insel")));

    // Ending the session closes the portal's request.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return press(tree, QStringLiteral("Wachhalten beenden")); }, 60s));
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] {
            return services.calls("org.freedesktop.portal.Desktop", Services::portalRequest) ==
                   "[('Close', [])]";
        },
        30s));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return services.inhibitors() == "[]"; }, 30s));
    EXPECT_EQ(services.portalInhibits(), held);

    app.terminate();
    EXPECT_TRUE(app.waitForFinished(60000));
    testing::expectCleanViews(app);
    weston.terminate();
    EXPECT_TRUE(weston.waitForFinished(30000));
}

#endif

} // namespace
} // namespace kestrane::ui
