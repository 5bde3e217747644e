// The real app on this machine, in its own home and session: "Verlauf" starts empty, records a
// clean-up of "Systemmüll" made in the same run under today, and puts its file back. The app is
// read from outside through the accessibility bus, as an assistive tool reads it.
#include "app/history/HistoryDates.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/AccessibilityTree.h"
#include "tests/support/gui/AppQuit.h"
#include "tests/support/gui/QmlHarness.h"
#include "tests/support/gui/RealApp.h"

#include <QProcess>
#include <fstream>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AccessibilityTree;
using testing::clickOn;
using testing::QmlHarness;
using testing::TempDir;

#ifdef KESTRANE_APP_PATH

TEST(HistoryPage, TheRealAppRecordsACleanupUnderTodayAndPutsItsFileBack) {
    TempDir home("home");
    TempDir runtime("runtime");
    const fs::path cache = home / "Library/Caches/com.example.live/cache.bin";
    fs::create_directories(cache.parent_path());
    std::ofstream(cache) << "cached bytes";
    QProcess app;
    ASSERT_TRUE(testing::startOwnApp(app, QStringLiteral(KESTRANE_APP_PATH), home.path(), runtime.path()));
    AccessibilityTree tree;
    ASSERT_TRUE(testing::firstFrameShows(tree, QStringLiteral("Verlauf")));
    ASSERT_TRUE(clickOn(tree, QStringLiteral("Verlauf")));
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] {
            return tree.shows(QStringLiteral("Noch keine Aufräumaktion. Was du entfernst, erscheint hier."));
        },
        150s));
    testing::screenshotScreen(QStringLiteral("history-app-1-empty"));

    // The clean-up: the scan finds the cache, and the button puts everything into the Trash
    // (nothing is deleted for good).
    ASSERT_TRUE(clickOn(tree, QStringLiteral("Systemmüll")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Scannen")); }, 150s));
    ASSERT_TRUE(clickOn(tree, QStringLiteral("Scannen")));
    QString clean;
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return !(clean = tree.shownStartingWith(QStringLiteral("In den Papierkorb ("))).isEmpty(); },
        300s));
    ASSERT_TRUE(clickOn(tree, clean));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("In den Papierkorb")); }, 150s));
    ASSERT_TRUE(clickOn(tree, QStringLiteral("In den Papierkorb")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !fs::exists(cache); }, 150s));

    // Today's group holds the clean-up; its item goes back where it was.
    ASSERT_TRUE(clickOn(tree, QStringLiteral("Verlauf")));
    historydates::prepare();
    const QString today = historydates::longDate(std::chrono::system_clock::now());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return tree.shows(today); }, 150s));
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Alle zurücklegen (1)")); }, 150s));
    testing::screenshotScreen(QStringLiteral("history-app-2-recorded"));
    ASSERT_TRUE(clickOn(tree, QStringLiteral("Alle zurücklegen (1)")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Zurücklegen")); }, 150s));
    ASSERT_TRUE(clickOn(tree, QStringLiteral("Zurücklegen")));
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return tree.shows(QStringLiteral("1 Objekt an den Originalort zurückgelegt.")); }, 150s));
    EXPECT_EQ(testing::readText(cache), "cached bytes");
    testing::screenshotScreen(QStringLiteral("history-app-3-restored"));

    EXPECT_TRUE(testing::quitWithItsKeys(app)) << "Ctrl+Q did not quit the app";
    testing::expectCleanViews(app);
}

#endif

} // namespace
} // namespace kestrane::ui
