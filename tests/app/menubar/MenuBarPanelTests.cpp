#include "app/menubar/MenuBarModel.h"
#include "app/menubar/MenuBarPanel.h"
#include "app/menubar/MenuBarView.h"
#include "tests/app/menubar/MenuBarWorld.h"
#include "tests/support/gui/QmlHarness.h"

#include <QDir>
#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

using kestrane::AppArea;
using kestrane::ExternalVolume;
using kestrane::testing::QmlHarness;
using kestrane::ui::MenuBarModel;
using kestrane::ui::MenuBarPanel;
using kestrane::ui::MenuBarView;
using kestrane::ui::menubartest::waitFor;
using kestrane::ui::menubartest::World;
using namespace std::chrono_literals;

// The panel over substitute readings, opened at a fixed place.
struct OpenPanel {
    QmlHarness harness;
    World& world;
    MenuBarModel model;
    std::vector<std::optional<AppArea>> shown;
    MenuBarView view;
    MenuBarPanel panel;

    explicit OpenPanel(World& w)
        : world(w), model(w.services()),
          view(model, nullptr,
               MenuBarView::Hooks{.show = [this](std::optional<AppArea> area) { shown.push_back(area); },
                                  .quit = [] {},
                                  .now = [&w] { return w.wallNow; }}),
          panel(harness.engine(), view) {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        panel.toggle(QRect(100, 0, 24, 24));
        EXPECT_TRUE(waitFor([this] { return model.isVisible(); })) << "the window never showed";
    }
    ~OpenPanel() { QLocale::setDefault(QLocale::c()); }

    // The storage cards exist twice, one per column, and only one shows: a visible match first.
    QQuickItem* item(const char* name) const {
        QQuickItem* first = nullptr;
        std::vector<QQuickItem*> open{panel.window()->contentItem()};
        while (!open.empty()) {
            QQuickItem* at = open.back();
            open.pop_back();
            if (at->objectName() == QLatin1String(name)) {
                if (at->isVisible()) return at;
                if (!first) first = at;
            }
            for (QQuickItem* child : at->childItems()) open.push_back(child);
        }
        return first;
    }
    bool shows(const char* name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    // For a person to look at, under the build folder.
    void screenshot(const char* name) const {
        const QString folder = QStringLiteral(KESTRANE_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        panel.window()->grabWindow().save(folder + QLatin1Char('/') + QString::fromLatin1(name) +
                                          QStringLiteral(".png"));
    }
    QString textOf(const char* name) const {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
};

TEST(MenuBarPanel, ShowsThreeTilesWithoutABatteryAndFourWithOne) {
    for (const bool battery : {false, true}) {
        SCOPED_TRACE(battery);
        World world;
        if (battery) world.battery = kestrane::BatteryState{0.09, false};
        OpenPanel open(world);
        ASSERT_TRUE(waitFor([&] { return open.view.hasSnapshot(); }));
        EXPECT_TRUE(open.shows("menuBar.cpu"));
        EXPECT_TRUE(open.shows("menuBar.memory"));
        EXPECT_TRUE(open.shows("menuBar.network"));
        EXPECT_EQ(open.shows("menuBar.batteryCard"), battery);
        if (battery) {
            EXPECT_EQ(open.textOf("menuBar.battery.value"), QString::fromUtf8("9\u00a0%"));
        }
    }
}

TEST(MenuBarPanel, StorageCardsMoveLeftWhenAVolumeAppearsAndWarnBelowTenPercent) {
    World world;
    world.disk = kestrane::DiskUsage{1000000000, 99000000};
    world.bootTime = world.wallNow - std::chrono::hours(24 * 8);
    OpenPanel open(world);
    ASSERT_TRUE(waitFor([&] { return open.shows("menuBarStorageRight"); }));
    EXPECT_FALSE(open.shows("menuBarStorageLeft"));
    EXPECT_TRUE(open.shows("menuBar.disk.low"));
    EXPECT_EQ(open.textOf("menuBar.disk.low"), QStringLiteral("Weniger als 10 % frei"));
    EXPECT_TRUE(open.shows("menuBar.health.restart")) << "eight days up";

    {
        std::lock_guard guard(world.lock);
        world.volumes = {ExternalVolume{"/media/u/Stick", "Stick", 8000000000, 4000000000}};
    }
    world.mountChanged();
    ASSERT_TRUE(waitFor([&] { return open.shows("menuBarStorageLeft"); }));
    EXPECT_FALSE(open.shows("menuBarStorageRight"));
    EXPECT_TRUE(waitFor([&] { return open.shows("menuBar.drive.Stick"); }));
    open.screenshot("menubar-panel-drive");

    QQuickItem* health = open.item("menuBar.health.open");
    ASSERT_NE(health, nullptr);
    QTest::mouseClick(open.panel.window(), Qt::LeftButton, {},
                      health->mapToScene(QPointF(health->width() / 2, health->height() / 2)).toPoint());
    EXPECT_EQ(open.shown, (std::vector<std::optional<AppArea>>{AppArea::health}));
}

TEST(MenuBarPanel, HidingTheWindowStopsTheReadingsAndTheIconOpensItAgain) {
    World world;
    OpenPanel open(world);
    open.panel.toggle();
    ASSERT_TRUE(waitFor([&] { return !open.model.isVisible(); }));
    EXPECT_FALSE(open.model.monitor().isRunning());
    open.panel.toggle();
    ASSERT_TRUE(waitFor([&] { return open.model.isVisible(); }));
    EXPECT_EQ(world.watches, 2);
}

} // namespace
