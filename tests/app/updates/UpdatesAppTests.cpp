// The real app on this machine, in its own home and session: "Updates" opened from the sidebar
// checks the installed apps and titles the list with the report's summary, Vezod Edav's overview
// shows the updates figure, "Werkzeuge" shows its page, and the browser-care doors listen on the
// loopback address only, opened once: a second start hands over and opens none. The app is read
// from outside through the accessibility bus.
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

// Presses the pointer in the middle of the leftmost object of that name: the sidebar's entry where
// the overview's figure has the same name.
bool clickLeftmost(const AccessibilityTree& tree, const QString& name) {
    std::optional<QRect> box;
    for (const AccessibilityTree::Node& node : tree.nodes()) {
        if (!node.showing || node.name != name) continue;
        const auto extents = tree.extents(node);
        if (extents && !extents->isEmpty() && (!box || extents->left() < box->left())) box = extents;
    }
    return testing::clickAt(box);
}

// The listening sockets on the two browser-care doors, as `ss` lists them.
QStringList doorListeners() {
    QProcess ss;
    ss.start(QStringLiteral("/usr/bin/ss"), {QStringLiteral("-tlnH")});
    if (!ss.waitForFinished(10000)) return {QStringLiteral("ss did not answer")};
    QStringList found;
    for (const QString& line : QString::fromUtf8(ss.readAllStandardOutput()).split(u'\n')) {
        const QStringList fields = line.simplified().split(u' ');
        if (fields.size() >= 4 && (fields[3].endsWith(u":47823") || fields[3].endsWith(u":47824")))
            found.append(fields[3]);
    }
    found.sort();
    return found;
}

TEST(UpdatesPage, TheRealAppChecksForUpdatesAndOpensTheTools) {
    TempDir home("home");
    TempDir runtime("runtime");
    // Other tests hold the doors only under the same lock as this one.
    ASSERT_TRUE(doorListeners().isEmpty()) << doorListeners().join(u' ').toStdString();

    QProcess app;
    ASSERT_TRUE(testing::startOwnApp(app, QStringLiteral(KESTRANE_APP_PATH), home.path(), runtime.path()));
    AccessibilityTree tree;
    ASSERT_TRUE(testing::firstFrameShows(tree, QStringLiteral("Updates")));
    const QStringList doors{QStringLiteral("127.0.0.1:47823"), QStringLiteral("127.0.0.1:47824")};
    ASSERT_TRUE(QmlHarness::waitFor([&] { return doorListeners() == doors; }, 30s))
        << doorListeners().join(u' ').toStdString();

    // A second start hands over to the first and opens no door of its own.
    QProcess second;
    ASSERT_TRUE(testing::startOwnApp(second, QStringLiteral(KESTRANE_APP_PATH), home.path(), runtime.path()));
    ASSERT_TRUE(second.waitForFinished(120000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(doorListeners(), doors);

    ASSERT_TRUE(clickLeftmost(tree, QStringLiteral("Updates")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Nach Updates suchen")); }, 60s));
    ASSERT_TRUE(clickLeftmost(tree, QStringLiteral("Nach Updates suchen")));
    // The check over this machine's app folders (live, as the app sees them) ends with the
    // report's summary as the group title, or "Updates verfügbar" when there are some.
    const QStringList titles{QStringLiteral("Alles aktuell"), QStringLiteral("Keine Updates gefunden"),
                             QStringLiteral("Updates verfügbar")};
    QString title;
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] {
            for (const QString& candidate : titles)
                if (tree.shows(candidate)) title = candidate;
            return !title.isEmpty();
        },
        300s));
    testing::screenshotScreen(QStringLiteral("updates-app-report"));

    // The overview shows the updates figure (its value is drawn, not named: the screenshot shows it).
    ASSERT_TRUE(clickLeftmost(tree, QStringLiteral("Vezod Edav")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Scan starten")); }, 60s));
    testing::screenshotScreen(QStringLiteral("updates-app-overview"));

    ASSERT_TRUE(clickLeftmost(tree, QStringLiteral("Werkzeuge")));
    // The page: screen cleaning (its button, or why this session cannot lock input), and Safari's
    // step for a home where the extension was never switched on.
    const bool tools = QmlHarness::waitFor(
        [&] {
            return tree.shows(QStringLiteral("Putzmodus starten")) ||
                   tree.shows(QStringLiteral("Der Putzmodus braucht hier eine X11-Sitzung: In dieser Sitzung "
                                             "kann Kestrane Tastatur und Maus nicht sperren."));
        },
        60s);
    testing::screenshotScreen(QStringLiteral("tools-app"));
    if (!tools) {
        app.terminate();
        app.waitForFinished(60000);
    }
    ASSERT_TRUE(tools) << QString::fromUtf8(app.readAllStandardError()).toStdString();
    EXPECT_TRUE(
        QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("In Safari einschalten")); }, 30s));

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(60000));
    const QString errors = QString::fromUtf8(app.readAllStandardError());
    EXPECT_FALSE(errors.contains(QStringLiteral("qrc:/"))) << errors.toStdString();
    EXPECT_TRUE(QmlHarness::waitFor([&] { return doorListeners().isEmpty(); }, 10s));
}

#endif

} // namespace
} // namespace kestrane::ui
