// The real app on this machine, in its own home and session: "Schutz" opened from the sidebar
// offers the malware check, and the check reports that this system has no XProtect rules. The app
// is read from outside through the accessibility bus.
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/AccessibilityTree.h"
#include "tests/support/gui/QmlHarness.h"
#include "tests/support/gui/RealApp.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using namespace std::chrono_literals;
using testing::AccessibilityTree;
using testing::QmlHarness;
using testing::TempDir;

#ifdef KESTRANE_APP_PATH

TEST(ProtectionPage, TheRealAppChecksWithoutRulesAndSaysWhy) {
    TempDir home("home");
    TempDir runtime("runtime");
    QProcess app;
    ASSERT_TRUE(testing::startOwnApp(app, QStringLiteral(KESTRANE_APP_PATH), home.path(), runtime.path()));
    AccessibilityTree tree;
    ASSERT_TRUE(testing::firstFrameShows(tree, QStringLiteral("Schutz")));

    ASSERT_TRUE(testing::clickOn(tree, QStringLiteral("Schutz")));
    const bool offered = QmlHarness::waitFor(
        [&] {
            return tree.shows(QStringLiteral("Mac auf Schadsoftware prüfen")) &&
                   tree.shows(QStringLiteral(
                       "Die Regeln stammen von XProtect und werden von macOS aktuell gehalten."));
        },
        60s);
    testing::screenshotScreen(QStringLiteral("protection-app-start"));
    if (!offered) {
        for (const auto& node : tree.nodes())
            if (node.showing) std::cerr << "NODE " << node.name.toStdString() << "\n";
        app.terminate();
    }
    ASSERT_TRUE(offered) << QString::fromUtf8(app.readAllStandardError()).toStdString();

    ASSERT_TRUE(testing::clickOn(tree, QStringLiteral("Prüfen")));
    const bool failed = QmlHarness::waitFor(
        [&] {
            return tree.shows(QStringLiteral("Prüfung nicht möglich")) &&
                   tree.shows(QStringLiteral("Die Regeln ließen sich nicht laden: Die Datei „XProtect.yara“ "
                                             "wurde nicht gefunden."));
        },
        120s);
    testing::screenshotScreen(QStringLiteral("protection-app-failure"));
    EXPECT_TRUE(failed);

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(60000));
    const QString errors = QString::fromUtf8(app.readAllStandardError());
    EXPECT_FALSE(errors.contains(QStringLiteral("qrc:/"))) << errors.toStdString();
}

#endif

} // namespace
} // namespace kestrane::ui
