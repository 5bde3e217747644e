// The real app on this machine, in its own home and session: "Privatsphäre" after its scan shows
// that no Wi-Fi networks are remembered here and that the user's permission database is missing.
// The app is read from outside through the accessibility bus, as an assistive tool reads it.
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/AccessibilityTree.h"
#include "tests/support/gui/AppQuit.h"
#include "tests/support/gui/QmlHarness.h"
#include "tests/support/gui/RealApp.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using namespace std::chrono_literals;
using testing::AccessibilityTree;
using testing::clickOn;
using testing::QmlHarness;
using testing::TempDir;

#ifdef KESTRANE_APP_PATH

TEST(PrivacyPage, TheRealAppShowsNoNetworksAndTheMissingPermissionDatabase) {
    TempDir home("home");
    TempDir runtime("runtime");
    QProcess app;
    ASSERT_TRUE(testing::startOwnApp(app, QStringLiteral(KESTRANE_APP_PATH), home.path(), runtime.path()));
    AccessibilityTree tree;
    ASSERT_TRUE(testing::firstFrameShows(tree, QStringLiteral("Privatsphäre")));
    ASSERT_TRUE(clickOn(tree, QStringLiteral("Privatsphäre")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Scannen")); }, 60s));
    ASSERT_TRUE(clickOn(tree, QStringLiteral("Scannen")));

    // This machine has no system bus with NetworkManager, and the own home no permission database.
    const bool scanned = QmlHarness::waitFor(
        [&] { return tree.shows(QStringLiteral("Keine gemerkten WLAN-Netzwerke gefunden.")); }, 150s);
    testing::screenshotScreen(QStringLiteral("privacy-app-after-scan"));
    ASSERT_TRUE(scanned);
    EXPECT_FALSE(
        tree.shownStartingWith(QStringLiteral("Berechtigungen wie Kamera, Mikrofon, Kontakte, Erinnerungen"))
            .isEmpty());
    EXPECT_TRUE(tree.shows(QStringLiteral("Zu den Datenschutz-Einstellungen")));
    EXPECT_TRUE(tree.shows(QStringLiteral("Kein Programm hat eine der aufgeführten Berechtigungen.")));

    // Quit as a user does, with the app's own keys, so its whole teardown runs.
    EXPECT_TRUE(testing::quitWithItsKeys(app)) << "Ctrl+Q did not quit the app";
    testing::expectCleanViews(app);
}

#endif

} // namespace
} // namespace kestrane::ui
