// The real app started at login before the panel: its icon comes with the panel's tray host, goes
// with it, and comes back with the next one.
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/AccessibilityTree.h"
#include "tests/support/gui/AppQuit.h"
#include "tests/support/gui/QmlHarness.h"
#include "tests/support/gui/RealApp.h"
#include "tests/support/gui/TrayHost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <gtest/gtest.h>
#include <optional>

namespace kestrane::ui {
namespace {

using namespace std::chrono_literals;
using testing::QmlHarness;

#ifdef KESTRANE_APP_PATH

// Asks the session bus itself, not a host object, so the answer still means something after the
// host that reported the name is gone.
bool owned(const std::string& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromStdString(name));
}

TEST(TrayIcon, TheRealAppStartedBeforeTheTrayHostShowsItsIconWhenTheHostComes) {
    // Both folders are declared before the process, so they are destroyed after it and the app
    // never outlives the home and runtime folders it was started with.
    testing::TempDir home("home");
    testing::TempDir runtime("runtime");
    QProcess app;
    ASSERT_TRUE(testing::startOwnApp(app, QStringLiteral(KESTRANE_APP_PATH), home.path(), runtime.path()));
    testing::AccessibilityTree tree;
    ASSERT_TRUE(testing::firstFrameShows(tree, QStringLiteral("Wach halten")));

    // Lives outside the block because the name is needed once the host that reported it has been
    // destroyed.
    std::string first;
    {
        // The closing brace of this block destroys the host, and that is the event the following
        // wait depends on.
        testing::TrayHost host;
        ASSERT_TRUE(host.started());
        // Two waits on one condition: missing the 2 s limit is reported but lets the test go on,
        // while the 30 s wait stops it, since item() must hold a name below.
        EXPECT_TRUE(QmlHarness::waitFor([&] { return !host.item().empty(); }, 2s))
            << "the icon did not come with the host";
        ASSERT_TRUE(QmlHarness::waitFor([&] { return !host.item().empty(); }, 30s));
        first = host.item();
        EXPECT_TRUE(owned(first));
    }
    // The host went: the icon goes with it.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !owned(first); }, 30s)) << "the icon outlived its host";

    // A new host for the same app process, which has to notice it without a restart.
    testing::TrayHost next;
    ASSERT_TRUE(next.started());
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !next.item().empty(); }, 2s))
        << "the icon did not come back with the next host";
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !next.item().empty(); }, 30s));
    EXPECT_TRUE(owned(next.item()));

    EXPECT_TRUE(testing::quitWithItsKeys(app)) << "Ctrl+Q did not quit the app";
    testing::expectCleanViews(app);
}

#endif

} // namespace
} // namespace kestrane::ui
