// The real app drives the keep-awake widget: a session started on the app's page reaches the
// widget within a second of the app writing its record, and quitting turns the widget back to "Aus".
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
#include <QRegularExpression>
#include <cstdlib>
#include <gtest/gtest.h>

namespace kestrane::widgets {
namespace {

using namespace std::chrono_literals;
using kestrane::testing::AccessibilityTree;
using kestrane::testing::QmlHarness;

#ifdef KESTRANE_APP_PATH

QString keepAwakeText(const WidgetPanel& panel) {
    return panel.face().value(QStringLiteral("state")).toMap().value(QStringLiteral("text")).toString();
}

TEST(WidgetRealApp, TheRealAppsKeepAwakeSessionReachesTheWidget) {
    const char* sessionBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(sessionBus, nullptr);
    ui::keepawaketest::Services services(sessionBus);
    ASSERT_EQ(services.mocks.size(), 4u) << "the bus stand-ins did not start";

    kestrane::testing::TempDir home("home");
    kestrane::testing::TempDir runtime("runtime");
    QProcessEnvironment environment = kestrane::testing::ownAppEnvironment(home.path(), runtime.path());
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       QString::fromStdString(services.system.address()));
    // The widget reads the app's data folder.
    const QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
    ASSERT_FALSE(dataHome.isEmpty());
    ASSERT_EQ(::setenv("XDG_DATA_HOME", dataHome.toUtf8().constData(), 1), 0);
    const std::filesystem::path record =
        std::filesystem::path(dataHome.toStdString()) / "Kestrane" / "keep-awake.json";

    QQmlEngine engine;
    WidgetHost host(engine, {{WidgetKind::keepAwake, WidgetFamily::small}}, nlohmann::json::object());
    ASSERT_TRUE(host.show());
    const WidgetPanel& panel = *host.panels()[0];
    EXPECT_EQ(keepAwakeText(panel), QStringLiteral("Aus"));

    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(KESTRANE_APP_PATH), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    AccessibilityTree tree;
    ASSERT_TRUE(tree.connected());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Wach halten")); }, 150s));
    ASSERT_TRUE(
        kestrane::testing::clickAt(kestrane::testing::smallestShowing(tree, QStringLiteral("Wach halten"))));
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Für 2 Std. wach halten")); }, 150s));
    ASSERT_TRUE(kestrane::testing::clickAt(
        kestrane::testing::smallestShowing(tree, QStringLiteral("Für 2 Std. wach halten"))));

    // From the moment the record names the session, the widget follows within a second.
    const auto named = [&] {
        std::ifstream in(record);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        return text.find("\"session\"") != std::string::npos;
    };
    ASSERT_TRUE(QmlHarness::waitFor(named, 60s));
    const QRegularExpression countdown(QStringLiteral("^(2:00:00|1:59:[0-5][0-9])$"));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return countdown.match(keepAwakeText(panel)).hasMatch(); }, 1s))
        << keepAwakeText(panel).toStdString();

    EXPECT_TRUE(kestrane::testing::quitWithItsKeys(app)) << "Ctrl+Q did not quit the app";
    EXPECT_TRUE(QmlHarness::waitFor([&] { return keepAwakeText(panel) == QStringLiteral("Aus"); }, 5s));
}

#endif

} // namespace
} // namespace kestrane::widgets
