#include "app/core/settings/KeepAwakeSettings.h"
#include "app/core/settings/UserDefaults.h"
#include "app/keepawake/KeepAwakeController.h"
#include "app/keepawake/LiveKeepAwakePower.h"
#include "app/menubar/MenuBarModel.h"
#include "app/menubar/MenuBarPanel.h"
#include "app/menubar/MenuBarView.h"
#include "shared/locale/GermanFormats.h"
#include "tests/app/menubar/MenuBarPanelItems.h"
#include "tests/app/menubar/MenuBarWorld.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/HostileNames.h"
#include "tests/support/gui/QmlHarness.h"

#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace {

using kestrane::AppArea;
using kestrane::ExternalVolume;
using kestrane::testing::QmlHarness;
using kestrane::ui::KeepAwakeController;
using kestrane::ui::LiveKeepAwakePower;
using kestrane::ui::MenuBarModel;
using kestrane::ui::MenuBarPanel;
using kestrane::ui::MenuBarView;
using kestrane::ui::menubartest::panelItem;
using kestrane::ui::menubartest::waitFor;
using kestrane::ui::menubartest::World;
using namespace std::chrono_literals;

// The panel over substitute readings, opened at a fixed place, with a keep-awake controller of
// its own.
struct OpenPanel {
    QmlHarness harness;
    kestrane::testing::TempDir settingsFolder{"settings"};
    kestrane::UserDefaults defaults{settingsFolder / "defaults.json"};
    kestrane::KeepAwakeSettings keepAwakeSettings{defaults};
    KeepAwakeController keepAwake{keepAwakeSettings};
    MenuBarModel model;
    std::vector<std::optional<AppArea>> shown;
    MenuBarView view;
    MenuBarPanel panel;

    // Opened by an icon in a top bar unless `icon` says otherwise.
    explicit OpenPanel(World& w, const QRect& icon = QRect(100, 0, 24, 24))
        : OpenPanel(
              w.services(), [&w] { return w.wallNow; }, icon) {}
    // Over the given readings; the view's clock is the live one without `now`.
    OpenPanel(MenuBarModel::Services services, std::function<std::chrono::system_clock::time_point()> now,
              const QRect& icon = QRect(100, 0, 24, 24))
        : model(std::move(services)),
          view(model, nullptr,
               MenuBarView::Hooks{.show = [this](std::optional<AppArea> area) { shown.push_back(area); },
                                  .quit = [] {},
                                  .now = std::move(now)}),
          panel(harness.engine(), view, keepAwake) {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        panel.toggle(icon);
        EXPECT_TRUE(waitFor([this] { return model.isVisible(); })) << "the window never showed";
    }
    ~OpenPanel() { kestrane::GermanFormats::apply(); }

    QQuickItem* item(const char* name) const {
        return panelItem(panel.window()->contentItem(), QString::fromLatin1(name));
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

// Apps in the Trash and volumes name themselves: the hint and the drive cards show each name as
// written, a right-to-left override turns only its own name in the list, and nothing is fetched.
TEST(MenuBarPanel, NamesWithMarkupAndOverridesAreShownAsWritten) {
    kestrane::testing::HostileNames names;
    World world;
    world.disk = kestrane::DiskUsage{1000000000, 500000000};
    int each = 0;
    for (const QString& name : names.all()) {
        world.trashed.push_back(name.toStdString());
        world.volumes.push_back(ExternalVolume{"/media/u/volume" + std::to_string(++each), name.toStdString(),
                                               8000000000, 4000000000});
    }
    OpenPanel open(world);
    ASSERT_TRUE(
        waitFor([&] { return open.shows("menuBar.hint.trashApps") && open.shows("menuBarStorageLeft"); }));
    open.screenshot("menubar-panel-hostile-names");
    const QString hint = open.view.hints().value(QStringLiteral("appsText")).toString();
    EXPECT_TRUE(hint.contains(QStringLiteral(", ") + QChar(0x2068) + names.turning() + QChar(0x2069) +
                              QStringLiteral(", ")))
        << hint.toStdString();
    EXPECT_EQ(names.guessedTexts(open.panel.window()->contentItem()), QStringList());
    EXPECT_FALSE(names.fetched());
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

// The content sets the window's height only after it shows: the panel must then move, so that it
// ends right above an icon in a bottom bar instead of hanging below the screen.
TEST(MenuBarPanel, AboveABottomBarIconItEndsAtTheIconOnceItsHeightIsKnown) {
    World world;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect icon(100, available.bottom() - 23, 24, 24);
    OpenPanel open(world, icon);
    const QQuickWindow& window = *open.panel.window();
    const auto endsAtTheIcon = [&] { return window.y() + window.height() == icon.top(); };
    EXPECT_TRUE(waitFor([&] { return window.height() != 400 && endsAtTheIcon(); }))
        << window.y() << "+" << window.height() << " against " << icon.top();
    QTest::qWait(200);
    EXPECT_TRUE(endsAtTheIcon()) << window.y() << "+" << window.height();
}

// The machine itself, nothing substituted: this one has no battery and no speed-test tool.
TEST(MenuBarPanel, LiveReadingsMoveAndTheFreeSpaceMatchesDf) {
    const auto dfAvailable = [] {
        QProcess df;
        df.start(QStringLiteral("df"),
                 {QStringLiteral("-B1"), QStringLiteral("--output=avail"), QStringLiteral("/")});
        EXPECT_TRUE(df.waitForFinished(30000));
        const QStringList lines =
            QString::fromLocal8Bit(df.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.size() == 2 ? lines[1].trimmed().toLongLong() : -1;
    };
    OpenPanel open(MenuBarModel::Services{}, [] { return std::chrono::system_clock::now(); });
    ASSERT_TRUE(waitFor([&] { return open.view.hasSnapshot(); }));

    std::set<double> cpu;
    std::set<std::uint64_t> memory;
    const auto record = [&] {
        if (const auto& snapshot = open.model.monitor().snapshot()) {
            cpu.insert(snapshot->cpuUsage);
            memory.insert(snapshot->memory.used);
        }
    };
    QObject::connect(&open.model, &MenuBarModel::snapshotChanged, &open.model, record);
    record();
    EXPECT_TRUE(waitFor([&] { return cpu.size() >= 2 && memory.size() >= 2; }))
        << "processor and memory readings stand still";

    EXPECT_TRUE(open.shows("menuBar.cpu"));
    EXPECT_TRUE(open.shows("menuBar.memory"));
    EXPECT_TRUE(open.shows("menuBar.network"));
    EXPECT_FALSE(open.shows("menuBar.batteryCard"));
    EXPECT_FALSE(open.shows("menuBar.speedTest"));

    // Others write to this disk meanwhile: df's figures around the reading bound it, with 1 % slack.
    const std::int64_t before = dfAvailable();
    const auto& snapshot = open.model.monitor().snapshot();
    ASSERT_TRUE(snapshot && snapshot->disk);
    const std::int64_t read = snapshot->disk->available;
    const std::int64_t after = dfAvailable();
    ASSERT_GT(before, 0);
    const double slack = 0.01 * double(std::max(before, after));
    EXPECT_GE(double(read), double(std::min(before, after)) - slack);
    EXPECT_LE(double(read), double(std::max(before, after)) + slack);
    open.screenshot("menubar-panel-live");
}

// Real busy processes of a desktop app the panel learns of from its entry alone: opened as the
// user opens it, the CPU list ranks the app under the entry's name by the second reading, one row
// for both of its processes; stopped, the app falls below notice and the list says so.
TEST(MenuBarPanel, TheCpuListRanksABusyDesktopAppByItsEntryAndNamesNoneOnceItIsIdle) {
    kestrane::testing::TempDir bin("bin");
    const std::filesystem::path program = bin / "busy";
    std::filesystem::copy_file("/usr/bin/yes", program);
    const auto applications =
        std::filesystem::path(qEnvironmentVariable("XDG_DATA_HOME").toStdString()) / "applications";
    std::filesystem::create_directories(applications);
    std::ofstream(applications / "org.example.Busy.desktop")
        << "[Desktop Entry]\nType=Application\nName=Dauerläufer\nExec=env LC_ALL=C " << program.string()
        << " %U\n";
    QProcess busy[2];
    struct Ended {
        QProcess (&processes)[2];
        ~Ended() {
            for (QProcess& process : processes) {
                process.kill();
                process.waitForFinished(10000);
            }
        }
    } ended{busy};
    for (QProcess& process : busy) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QString::fromStdString(program.string()), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    auto readings = std::make_shared<std::atomic<int>>(0);
    MenuBarModel::Services services;
    services.usage = [readings] {
        ++*readings;
        return kestrane::AppUsageSampler::live();
    };
    OpenPanel open(std::move(services), [] { return std::chrono::system_clock::now(); });
    QQuickItem* header = open.item("menuBar.cpu.details");
    ASSERT_NE(header, nullptr);
    QTest::mouseClick(open.panel.window(), Qt::LeftButton, {},
                      header->mapToScene(QPointF(header->width() / 2, header->height() / 2)).toPoint());
    ASSERT_TRUE(waitFor([&] { return open.view.expanded() == QStringLiteral("cpu"); }));

    const auto rowNames = [&] {
        QStringList names;
        for (const QVariant& row : open.view.consumers().value(QStringLiteral("rows")).toList())
            names << row.toMap().value(QStringLiteral("name")).toString();
        return names;
    };
    const QString name = QStringLiteral("Dauerläufer");
    const auto rowShown = [&] {
        QQuickItem* row =
            panelItem(open.panel.window()->contentItem(), QStringLiteral("menuBar.consumer.") + name);
        return row && row->isVisible();
    };
    const bool ranked = waitFor(rowShown);
    const int readingsToRank = readings->load();
    open.screenshot("menubar-panel-cpu-desktop-app");
    ASSERT_TRUE(ranked) << "listed: " << rowNames().join(QStringLiteral(", ")).toStdString();
    EXPECT_LE(readingsToRank, 2);
    EXPECT_EQ(rowNames().count(name), 1) << "one row for the app's two processes";

    for (QProcess& process : busy)
        ::kill(static_cast<pid_t>(process.processId()), SIGSTOP);
    EXPECT_TRUE(waitFor([&] {
        return open.textOf("menuBar.consumers.note") == QStringLiteral("Keine App fällt auf.");
    })) << "listed: "
        << rowNames().join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(open.shows("menuBar.consumers.note"));
    EXPECT_FALSE(rowShown());
}

// The keep-awake card leads the left column. On a machine without a system bus (as this one) its
// one-click start is refused and says so; its title row opens the keep-awake page.
TEST(MenuBarPanel, TheKeepAwakeCardComesFirstSaysWhyItCannotHoldAndOpensItsPage) {
    World world;
    OpenPanel open(world);
    kestrane::testing::TempDir nowhere("nowhere");
    LiveKeepAwakePower::Services services;
    services.systemBus = QStringLiteral("unix:path=") + QString::fromStdString((nowhere / "no-bus").string());
    open.keepAwake.makePower = [services](bool) { return std::make_unique<LiveKeepAwakePower>(services); };
    ASSERT_TRUE(waitFor([&] { return open.view.hasSnapshot() && open.shows("menuBar.keepAwake"); }));

    QQuickItem* card = open.item("menuBarKeepAwakeCard");
    QQuickItem* column = open.item("menuBarLeftColumn");
    ASSERT_TRUE(card && column);
    EXPECT_EQ(card->parentItem(), column);
    for (QQuickItem* other : column->childItems()) {
        if (other != card && other->isVisible()) {
            EXPECT_LT(card->y(), other->y()) << other->objectName().toStdString();
        }
    }

    const auto click = [&](const char* name) {
        QQuickItem* found = open.item(name);
        ASSERT_TRUE(found && found->isVisible()) << name;
        QTest::mouseClick(open.panel.window(), Qt::LeftButton, {},
                          found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint());
    };
    EXPECT_EQ(open.item("keepAwake.startDefault")->property("label").toString(),
              QStringLiteral("Für 2 Std. wach halten"));
    click("keepAwake.startDefault");
    ASSERT_TRUE(waitFor([&] { return open.shows("keepAwakeFailure"); }));
    EXPECT_EQ(open.textOf("keepAwakeFailure"), QStringLiteral("macOS hat das Wachhalten abgelehnt."));
    EXPECT_FALSE(open.keepAwake.isActive());
    EXPECT_EQ(open.textOf("keepAwake.status"), QStringLiteral("Aus"));
    open.screenshot("menubar-panel-keepawake-refused");

    click("menuBar.keepAwake.open");
    EXPECT_EQ(open.shown, (std::vector<std::optional<AppArea>>{AppArea::keepAwake}));
}

} // namespace
