// The real app on this machine, in its own home and session: "Zustand" opened from the sidebar
// shows what the machine offers, and the speed test ends with both rates. The app is read from
// outside through the accessibility bus, as an assistive tool reads it.
#include "engine/foundation/ByteCount.h"
#include "engine/monitors/MacHealth.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/AccessibilityTree.h"
#include "tests/support/gui/AppQuit.h"
#include "tests/support/gui/QmlHarness.h"
#include "tests/support/gui/RealApp.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>
#include <sys/statvfs.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AccessibilityTree;
using testing::clickOn;
using testing::QmlHarness;
using testing::TempDir;

#ifdef KESTRANE_APP_PATH

TEST(HealthPage, TheRealAppShowsThisMachinesHealthAndMeasuresTheDisk) {
    TempDir home("home");
    TempDir runtime("runtime");
    QProcess app;
    ASSERT_TRUE(testing::startOwnApp(app, QStringLiteral(KESTRANE_APP_PATH), home.path(), runtime.path()));
    AccessibilityTree tree;
    ASSERT_TRUE(testing::firstFrameShows(tree, QStringLiteral("Zustand")));
    ASSERT_TRUE(clickOn(tree, QStringLiteral("Zustand")));

    // What this machine has: no profiler answers, so no battery and no SSD; temperatures only
    // where the kernel has sensors.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Dieser Mac hat keinen Akku.")); }, 150s));
    EXPECT_TRUE(tree.shows(QStringLiteral("Keine interne SSD gefunden.")));
    EXPECT_EQ(tree.shows(QStringLiteral("Temperaturen und Lüfter")), !MacHealth::thermals().isEmpty());
    // The diagnosis ends with its rows or the note that nothing is busy.
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] { return !tree.shows(QStringLiteral("Lese die laufenden Prozesse ...")); }, 150s));
    EXPECT_TRUE(tree.shows(QStringLiteral("Leistung")));
    EXPECT_TRUE(
        tree.shows(QStringLiteral("Kein Prozess braucht seit über 12 Stunden dauerhaft viel Rechenzeit, "
                                  "und keine virtuelle Maschine belegt ungenutzt Speicher.")) ||
        tree.shows(QStringLiteral("Diese Prozesse haben über ihre ganze Laufzeit viel Rechenzeit gebraucht; "
                                  "oft hängt so ein Prozess. Ein Neustart der App hilft meist.")));
    const QImage readings = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    readings.save(QStringLiteral(KESTRANE_SCREENSHOT_DIR) + QStringLiteral("/health-app-readings.png"));

    // The test file goes into the suite's cache folder on the home's disk.
    ASSERT_TRUE(clickOn(tree, QStringLiteral("Geschwindigkeit messen")));
    struct statvfs volume {};
    ASSERT_EQ(statvfs(home.path().c_str(), &volume), 0);
    const auto free = static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize);
    if (free >= MacHealth::speedTestBytes + MacHealth::speedTestReserve + (1LL << 30)) {
        ASSERT_TRUE(
            QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Lesegeschwindigkeit")); }, 300s));
        EXPECT_TRUE(tree.shows(QStringLiteral("Schreibgeschwindigkeit")));
        // The test file is gone again (the folder also holds the toolkit's caches).
        for (const auto& entry : fs::directory_iterator(home / "XDG_CACHE_HOME" / "Kestrane"))
            EXPECT_FALSE(entry.path().filename().string().starts_with("Kestrane-SpeedTest-")) << entry.path();
    } else {
        // A disk without room for the test says so in one sentence.
        EXPECT_TRUE(QmlHarness::waitFor(
            [&] {
                for (const AccessibilityTree::Node& node : tree.nodes())
                    if (node.showing && node.name.startsWith(QStringLiteral("Für den Test müssen ")))
                        return true;
                return false;
            },
            150s));
    }
    testing::screenshotScreen(QStringLiteral("health-app-speed"));

    // Quit as a user does, with the app's own keys, so its whole teardown runs.
    EXPECT_TRUE(testing::quitWithItsKeys(app)) << "Ctrl+Q did not quit the app";
    testing::expectCleanViews(app);
}

#endif

} // namespace
} // namespace kestrane::ui
