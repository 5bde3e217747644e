/*
 * Loads the real main window in a test harness and checks its sidebar, its detail column and how
 * the two follow the app model. Most tests share one fixture: it holds the app model, shows the
 * window bound to that model and finds items by object name, so renaming an item in the views
 * breaks the lookups here. Until installWorkspace() runs, the detail column has only its waiting
 * or failure state to show; tests that look at an area's screen therefore call it first. Expected
 * titles and row order come from AreaInfo, which ties the views to that table.
 */
#include "app/core/AreaInfo.h"
#include "app/kit/QmlSetup.h"
#include "app/shell/MainWindowOpener.h"
#include "tests/app/shell/ShellWindowFixture.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace kestrane::testing {
namespace {

QString nameOf(AppArea area) {
    // The row's object name is "sidebarItem-" plus this text, and module() is compared with it
    // too.
    return QString::fromStdString(std::string(toString(area)));
}

QString titleOf(AppArea area) {
    return QString::fromStdString(std::string(AreaInfo::title(area)));
}

// The areas in the order the sidebar lists them.
std::vector<AppArea> sidebarOrder() {
    std::vector<AppArea> areas;
    for (const auto& group : AreaInfo::sidebarGroups())
        areas.insert(areas.end(), group.modules.begin(), group.modules.end());
    return areas;
}

// The leading :: is needed: inside kestrane::testing a plain testing::Test would be looked up in
// this namespace, not in GoogleTest's. GoogleTest builds a new fixture for each test, so requests,
// failures and workspaces do not carry over through it.
class MainWindow : public ::testing::Test, public ShellWindowFixture {};

// At quit the app's owners go in turn, the engine last: the main window goes with its opener, while
// the theme and the palette its bindings read are still there. A window left to outlive the engine
// prints "TypeError: Cannot read property … of null" for every binding on the theme.
TEST_F(MainWindow, GoesWithItsOpenerBeforeTheEngineAndItsTheme) {
    installWorkspace();
    // The test owns this engine, apart from the harness's, so that it can choose the order in
    // which opener and engine go.
    auto engine = std::make_unique<QQmlEngine>();
    ui::prepareQmlEngine(*engine);
    auto opener = std::make_unique<ui::MainWindowOpener>(*engine, app);
    opener->open();
    // The QPointer turns null when the window is destroyed, so it can still be asked after the
    // opener has gone.
    QPointer<QQuickWindow> window = opener->window();
    ASSERT_FALSE(window.isNull());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data()));
    // No event loop runs between this reset and the check, so the window has to be destroyed at
    // once; a deleteLater() would still be pending.
    opener.reset();
    EXPECT_TRUE(window.isNull()) << "the main window outlives its opener";
    engine.reset();
    // Does nothing when the window went with its opener, since deleting null is allowed. Otherwise
    // it keeps the leftover window from leaking into the tests that follow.
    delete window.data();
}

TEST_F(MainWindow, OpensAtItsDesignedSizeWithTheGroupedSidebarAndVezodEdavSelected) {
    QQuickWindow* window = showMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(1100, 780));
    EXPECT_EQ(window->minimumSize(), QSize(1000, 640));
    EXPECT_EQ(module(), "vezodEdav");
    EXPECT_TRUE(item("sidebarItem-vezodEdav")->property("selected").toBool());

    // The rows stand top to bottom in the sidebar's order, each with its title.
    const std::vector<AppArea> areas = sidebarOrder();
    // A new area in the sidebar changes this number, and the set of areas with screens further
    // down may need it too.
    ASSERT_EQ(areas.size(), 17u);
    // Starts below zero so that a first row at the very top, y = 0, still counts as lower than the
    // one before.
    qreal previous = -1;
    for (const AppArea area : areas) {
        const QString row = QStringLiteral("sidebarItem-") + nameOf(area);
        ASSERT_NE(item(row), nullptr) << row.toStdString();
        EXPECT_EQ(item(row)->property("title").toString(), titleOf(area));
        EXPECT_GT(rectOf(row).top(), previous) << row.toStdString();
        EXPECT_EQ(rectOf(row).width(), 204) << row.toStdString();
        previous = rectOf(row).top();
    }

    // The headings, in order, above the first row of their group.
    std::vector<std::pair<qreal, QString>> headings;
    // The headings share one object name, so they are collected together and sorted by their
    // height in the scene; the order in which the search returns them does not matter.
    for (QQuickItem* title :
         QmlHarness::visibleItemsBelow(window->contentItem(), QStringLiteral("groupTitle")))
        headings.emplace_back(title->mapToScene(QPointF(0, 0)).y(), title->property("text").toString());
    std::sort(headings.begin(), headings.end());
    // Stops here on a wrong count, because the lines below index the list directly.
    ASSERT_EQ(headings.size(), 3u);
    EXPECT_EQ(headings[0].second, "Aufräumen");
    EXPECT_EQ(headings[1].second, "Schützen");
    EXPECT_EQ(headings[2].second, "Pflegen");
    EXPECT_LT(headings[0].first, rectOf("sidebarItem-systemJunk").top());
    EXPECT_LT(headings[1].first, rectOf("sidebarItem-protection").top());
    EXPECT_LT(rectOf("sidebarItem-protection").top(), rectOf("sidebarItem-privacy").top());

    // The untitled last group is set off by 14 points, on top of the 1 point
    // between rows.
    EXPECT_EQ(rectOf("sidebarItem-tools").top() - rectOf("sidebarItem-keepAwake").bottom(), 16);

    // Before the launch has built the workspace the detail column waits.
    EXPECT_TRUE(item("workspaceProgress")->isVisible());
    harness.screenshot(QStringLiteral("shell-main-window"));
}

TEST_F(MainWindow, EveryAreaIsReachableByAClickOnItsRow) {
    ASSERT_NE(showMainWindow(), nullptr);
    installWorkspace();
    const std::vector<AppArea> areas = sidebarOrder();
    // Backwards, so that every click changes the selection.
    for (auto it = areas.rbegin(); it != areas.rend(); ++it) {
        const QString name = nameOf(*it);
        click(QStringLiteral("sidebarItem-") + name);
        EXPECT_EQ(module(), name);
        EXPECT_TRUE(item(QStringLiteral("sidebarItem-") + name)->property("selected").toBool());
        // Areas with a screen of their own show it; the others show their placeholder.
        ASSERT_TRUE(QmlHarness::waitFor([&] {
            // This area is recognised by its view alone, without comparing a header title.
            if (*it == AppArea::vezodEdav) return item(QStringLiteral("vezodEdavView")) != nullptr;
            // With vezodEdav handled above, these 15 of the 17 areas leave one, keepAwake, to the
            // placeholder. An area that gains a screen must be added here, or the wait looks for a
            // placeholder title that never comes.
            static const std::set<AppArea> screened = {
                AppArea::systemJunk, AppArea::privacy,     AppArea::uninstaller, AppArea::zidivIred,
                AppArea::storage,    AppArea::largeFiles,  AppArea::duplicates,  AppArea::cloudOffload,
                AppArea::extensions, AppArea::performance, AppArea::history,     AppArea::health,
                AppArea::tools,      AppArea::updates,     AppArea::protection};
            const bool hasScreen = screened.contains(*it);
            QQuickItem* title = item(hasScreen ? QStringLiteral("moduleHeaderTitle")
                                               : QStringLiteral("areaPlaceholderTitle"));
            // Compares the text, not just the presence: the previous area's header has the same
            // object name and may still be there.
            return title != nullptr && title->property("text").toString() == titleOf(*it);
        })) << name.toStdString();
        if (*it == AppArea::systemJunk || *it == AppArea::privacy || *it == AppArea::cloudOffload ||
            *it == AppArea::history || *it == AppArea::health)
            harness.screenshot(QStringLiteral("shell-area-") + name);
    }
    // The loop above ended on the first row, so each other row must have given up its selection by
    // now.
    for (const AppArea area : areas) {
        if (area != AppArea::vezodEdav) {
            EXPECT_FALSE(item(QStringLiteral("sidebarItem-") + nameOf(area))->property("selected").toBool());
        }
    }
}

TEST_F(MainWindow, TakesRequestsFromElsewhereAndClearsThem) {
    // A request made before the window exists takes effect when it is shown.
    app.request(AppArea::privacy);
    ASSERT_NE(showMainWindow(), nullptr);
    EXPECT_EQ(module(), "privacy");
    EXPECT_FALSE(app.requestedModule().has_value());

    // Asking twice for the same area works twice.
    app.request(AppArea::systemJunk);
    // Checked without waiting: a request has to take effect before request() returns.
    EXPECT_EQ(module(), "systemJunk");
    click(QStringLiteral("sidebarItem-history"));
    EXPECT_EQ(module(), "history");
    app.request(AppArea::systemJunk);
    EXPECT_EQ(module(), "systemJunk");
    EXPECT_FALSE(app.requestedModule().has_value());
}

TEST_F(MainWindow, ShowsTheFailureTextVerbatimWhileThereIsNoWorkspace) {
    // The tag makes any escaping or stripping on the way to the view show up as a different
    // string.
    const QString failure = QStringLiteral("Der Arbeitsbereich ließ sich nicht anlegen: <b>kein Zugriff</b>");
    app.setFailure(failure);
    ASSERT_NE(showMainWindow(), nullptr);
    EXPECT_TRUE(item("failureState")->isVisible());
    EXPECT_FALSE(item("workspaceProgress")->isVisible());
    bool found = false;
    // Looks at direct children only. A child without a text property yields an empty string, which
    // cannot match.
    for (QQuickItem* text : item("failureState")->childItems()) {
        found = found || text->property("text").toString() == failure;
    }
    EXPECT_TRUE(found);
    harness.screenshot(QStringLiteral("shell-failure"));
}

TEST_F(MainWindow, ANewWorkspaceBuildsTheScreensAfresh) {
    ASSERT_NE(showMainWindow(), nullptr);
    installWorkspace();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return item("areaScreen") != nullptr; }));
    // A plain pointer would not do: it would dangle, and the new screen could even be given the
    // old address.
    const QPointer<QQuickItem> first = item("areaScreen");
    installWorkspace();
    // Waits for both halves, the old screen destroyed and a new one in place.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return first == nullptr && item("areaScreen") != nullptr; }));
}

TEST_F(MainWindow, OnlyTheProtectionRowShowsABadgeAndOnlyForAtLeastOneThreat) {
    ASSERT_NE(showMainWindow(), nullptr);
    QObject* sidebar = harness.find(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    // Zero and one are the two sides of the limit; 12345 shows that a large count is neither
    // shortened nor grouped.
    const struct {
        int count;
        bool shown;
        QString text;
    } cases[] = {{0, false, {}}, {1, true, QStringLiteral("1")}, {12345, true, QStringLiteral("12345")}};
    for (const auto& c : cases) {
        sidebar->setProperty("protectionBadge", c.count);
        for (const AppArea area : sidebarOrder()) {
            QQuickItem* badge =
                itemBelow(item(QStringLiteral("sidebarItem-") + nameOf(area)), QStringLiteral("badge"));
            // Every row has a badge item, hidden or not, so a missing one is an error and not a
            // way of showing nothing.
            ASSERT_NE(badge, nullptr);
            const bool expected = area == AppArea::protection && c.shown;
            EXPECT_EQ(badge->isVisible(), expected) << c.count << " " << toString(area);
            if (expected) {
                // The label has to stay the badge's first child.
                EXPECT_EQ(badge->childItems().at(0)->property("text").toString(), c.text);
            }
        }
    }
    harness.screenshot(QStringLiteral("shell-sidebar-badge"));
}

TEST(Sidebar, ScrollsAndFadesOnlyWhenTheWindowIsTooShortForTheList) {
    // The same list is loaded afresh at each height: at 900 it must fit and stay still, at 420 it
    // must overflow and accept dragging.
    for (const auto& [height, scrolls] : {std::pair{900, false}, std::pair{420, true}}) {
        QmlHarness harness;
        ASSERT_NE(harness.show(QStringLiteral("import Kestrane.Shell\nSidebar {}"), {}, QSize(244, height)),
                  nullptr);
        QObject* scroller = harness.find(QStringLiteral("sidebarScroller"));
        ASSERT_NE(scroller, nullptr);
        EXPECT_EQ(scroller->property("overflowing").toBool(), scrolls) << height;
        EXPECT_EQ(scroller->property("interactive").toBool(), scrolls) << height;
        if (scrolls) harness.screenshot(QStringLiteral("shell-sidebar-short"));
    }
}

} // namespace
} // namespace kestrane::testing
