// The real app drives the widgets: a keep-awake session started on the app's page reaches the
// keep-awake widget within a second of the app writing its record, and quitting turns the widget
// back to "Aus"; a clean-up made in the app reaches the free-space widget's last clean-up.
#include "tests/app/keepawake/KeepAwakeServices.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/AccessibilityTree.h"
#include "tests/support/gui/AppQuit.h"
#include "tests/support/gui/OwnAppEnvironment.h"
#include "tests/support/gui/QmlHarness.h"
#include "tests/support/gui/RealApp.h"
#include "widgets/views/WidgetHost.h"
#include "widgets/views/WidgetPanel.h"

#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace kestrane::widgets {
namespace {

using namespace std::chrono_literals;
using kestrane::testing::AccessibilityTree;
using kestrane::testing::QmlHarness;

#ifdef KESTRANE_APP_PATH

// The code from here to the end is compiled only when the build defines KESTRANE_APP_PATH. Without
// it, this file adds no tests.
QString keepAwakeText(const WidgetPanel& panel) {
    return panel.face().value(QStringLiteral("state")).toMap().value(QStringLiteral("text")).toString();
}

// Points the widgets in this process at the data folder of an app started with `environment`, and
// returns that folder's records folder.
std::filesystem::path followTheAppsRecords(const QProcessEnvironment& environment) {
    // Call this before building a WidgetHost, so that the host finds the app's folder from the
    // start. The variable stays set for the rest of the process, and each test sets it again for
    // its own home.
    const QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
    EXPECT_FALSE(dataHome.isEmpty());
    EXPECT_EQ(::setenv("XDG_DATA_HOME", dataHome.toUtf8().constData(), 1), 0);
    return std::filesystem::path(dataHome.toStdString()) / "Kestrane";
}

// Returns once the process has started, which is earlier than its window. Callers wait for the
// first frame before they click anything.
bool startApp(QProcess& app, const QProcessEnvironment& environment) {
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(KESTRANE_APP_PATH), {});
    return app.waitForStarted(10000);
}

// A file that does not exist yet gives an empty string. The waits below can therefore poll a
// record before the app has written it for the first time.
std::string textOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(WidgetRealApp, TheRealAppsKeepAwakeSessionReachesTheWidget) {
    const char* sessionBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(sessionBus, nullptr);
    // The app is given the address of this system bus further down, so the object must exist
    // before the app starts and live until it has quit.
    ui::keepawaketest::Services services(sessionBus);
    ASSERT_EQ(services.mocks.size(), 4u) << "the bus stand-ins did not start";

    kestrane::testing::TempDir home("home");
    kestrane::testing::TempDir runtime("runtime");
    QProcessEnvironment environment = kestrane::testing::ownAppEnvironment(home.path(), runtime.path());
    // Makes Qt publish its accessibility tree even when no assistive tool is running. The test
    // finds the app's texts and buttons through that tree.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       QString::fromStdString(services.system.address()));
    const std::filesystem::path record = followTheAppsRecords(environment) / "keep-awake.json";

    QQmlEngine engine;
    WidgetHost host(engine, {{WidgetKind::keepAwake, WidgetFamily::small}}, nlohmann::json::object());
    // The widget is shown before the app starts. There is no record in the new home yet, so it
    // begins with "Aus", and the later change must come from the app.
    ASSERT_TRUE(host.show());
    const WidgetPanel& panel = *host.panels()[0];
    EXPECT_EQ(keepAwakeText(panel), QStringLiteral("Aus"));

    QProcess app;
    ASSERT_TRUE(startApp(app, environment));
    AccessibilityTree tree;
    ASSERT_TRUE(kestrane::testing::firstFrameShows(tree, QStringLiteral("Wach halten")));
    ASSERT_TRUE(
        kestrane::testing::clickAt(kestrane::testing::smallestShowing(tree, QStringLiteral("Wach halten"))));
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Für 2 Std. wach halten")); }, 150s));
    ASSERT_TRUE(kestrane::testing::clickAt(
        kestrane::testing::smallestShowing(tree, QStringLiteral("Für 2 Std. wach halten"))));

    // From the moment the record names the session, the widget follows within a second.
    const auto named = [&] { return textOf(record).find("\"session\"") != std::string::npos; };
    // The wait is split in two. The app gets up to a minute to write its record, and only then
    // does the one second for the widget begin, so a slow app does not use up the widget's time.
    ASSERT_TRUE(QmlHarness::waitFor(named, 60s));
    // Accepts 2:00:00 down to 1:59:00, so up to a minute may pass between the click and the
    // reading. Text without a countdown does not match.
    const QRegularExpression countdown(QStringLiteral("^(2:00:00|1:59:[0-5][0-9])$"));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return countdown.match(keepAwakeText(panel)).hasMatch(); }, 1s))
        << keepAwakeText(panel).toStdString();

    EXPECT_TRUE(kestrane::testing::quitWithItsKeys(app)) << "Ctrl+Q did not quit the app";
    // Nearly two hours of the session are left at this point, so "Aus" can only come from the
    // app's quitting and not from the countdown reaching its end.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return keepAwakeText(panel) == QStringLiteral("Aus"); }, 5s));
}

TEST(WidgetRealApp, TheRealAppsCleanupReachesTheFreeSpaceWidget) {
    kestrane::testing::TempDir home("home");
    kestrane::testing::TempDir runtime("runtime");
    // Gives the scan something to find. The file must exist in the app's home before the scan
    // starts, or the button with the clean-up would not appear.
    const std::filesystem::path cache = home / "Library/Caches/com.example.live/cache.bin";
    std::filesystem::create_directories(cache.parent_path());
    std::ofstream(cache) << "cached bytes";
    QProcessEnvironment environment = kestrane::testing::ownAppEnvironment(home.path(), runtime.path());
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    const std::filesystem::path summary = followTheAppsRecords(environment) / "widget.json";

    QQmlEngine engine;
    WidgetHost host(engine, {{WidgetKind::freeSpace, WidgetFamily::medium}}, nlohmann::json::object());
    ASSERT_TRUE(host.show());
    QQuickItem* shown =
        QmlHarness::itemBelow(host.windows()[0]->contentItem(), QStringLiteral("lastCleanup"));
    ASSERT_NE(shown, nullptr);
    // Reads the item's text afresh at each call, so the same lambda serves the first check, the
    // wait and the comparison with the face.
    const auto lastCleanup = [&] { return shown->property("text").toString(); };
    EXPECT_EQ(lastCleanup(), QStringLiteral("Noch nichts aufgeräumt"));

    QProcess app;
    ASSERT_TRUE(startApp(app, environment));
    AccessibilityTree tree;
    // The clean-up: the scan finds the cache, and the button puts it into the Trash.
    ASSERT_TRUE(kestrane::testing::firstFrameShows(tree, QStringLiteral("Systemmüll")));
    ASSERT_TRUE(kestrane::testing::clickOn(tree, QStringLiteral("Systemmüll")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Scannen")); }, 150s));
    ASSERT_TRUE(kestrane::testing::clickOn(tree, QStringLiteral("Scannen")));
    QString clean;
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] {
            // The button's name goes on after the bracket with text that is not known beforehand,
            // so it is matched by its beginning. The full name is kept for the click, and if
            // several nodes match, the last one is used.
            for (const AccessibilityTree::Node& node : tree.nodes())
                if (node.showing && node.name.startsWith(QStringLiteral("In den Papierkorb (")))
                    clean = node.name;
            return !clean.isEmpty();
        },
        300s));
    ASSERT_TRUE(kestrane::testing::clickOn(tree, clean));
    // This name has no bracket, which tells it apart from the button just clicked. It appears as a
    // second step and must be clicked as well before anything is moved.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("In den Papierkorb")); }, 150s));
    ASSERT_TRUE(kestrane::testing::clickOn(tree, QStringLiteral("In den Papierkorb")));

    // From the moment the summary names the clean-up, the widget follows within a second.
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return textOf(summary).find("\"lastCleanup\"") != std::string::npos; }, 150s));
    EXPECT_TRUE(
        QmlHarness::waitFor([&] { return lastCleanup() != QStringLiteral("Noch nichts aufgeräumt"); }, 1s))
        << lastCleanup().toStdString();
    // The item in the window and the panel's face must tell the same story, so the drawn headline
    // is compared with the data behind it.
    const QVariantMap last = host.panels()[0]->face().value(QStringLiteral("last")).toMap();
    EXPECT_EQ(last.value(QStringLiteral("headline")).toString(), lastCleanup());
    // The amount in front depends on what was cleaned up, so only the end of the sentence is
    // fixed.
    EXPECT_TRUE(last.value(QStringLiteral("detail")).toString().endsWith(QStringLiteral(" freigegeben")))
        << last.value(QStringLiteral("detail")).toString().toStdString();

    EXPECT_TRUE(kestrane::testing::quitWithItsKeys(app)) << "Ctrl+Q did not quit the app";
}

#endif

} // namespace
} // namespace kestrane::widgets
