/*
 * Runs the menu bar panel in a real window and checks what it shows and does through the object
 * names, texts and positions of its QML items. Tests build an OpenPanel over either a World of
 * substitute readings or the machine's live ones; its constructor opens the window, and clicks
 * travel from the items through the view back into the recorded list of shown areas. Readings,
 * layout and ejects settle while the event loop runs, so a test waits for a condition before it
 * checks details. The disk image test also attaches a loop device in a mount namespace of its own,
 * and ejects it over a private bus.
 */
#include "app/core/settings/KeepAwakeSettings.h"
#include "app/core/settings/UserDefaults.h"
#include "app/keepawake/KeepAwakeController.h"
#include "app/keepawake/LiveKeepAwakePower.h"
#include "app/menubar/MenuBarModel.h"
#include "app/menubar/MenuBarPanel.h"
#include "app/menubar/MenuBarView.h"
#include "app/platform/VolumeEject.h"
#include "shared/locale/GermanFormats.h"
#include "tests/app/menubar/MenuBarPanelItems.h"
#include "tests/app/menubar/MenuBarWorld.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/PrivateBus.h"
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
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using kestrane::AppArea;
using kestrane::ExternalVolume;
using kestrane::testing::QmlHarness;
using kestrane::ui::KeepAwakeController;
using kestrane::ui::LiveKeepAwakePower;
using kestrane::ui::MenuBarModel;
using kestrane::ui::MenuBarPanel;
using kestrane::ui::MenuBarView;
using kestrane::ui::VolumeEject;
using kestrane::ui::menubartest::panelItem;
using kestrane::ui::menubartest::waitFor;
using kestrane::ui::menubartest::World;
using namespace std::chrono_literals;

// The panel over substitute readings, opened at a fixed place, with a keep-awake controller of
// its own.
struct OpenPanel {
    // The members are built in this order and destroyed in reverse: each one below uses references
    // to ones above it, so the panel has to go first and the QML engine last.
    QmlHarness harness;
    kestrane::testing::TempDir settingsFolder{"settings"};
    kestrane::UserDefaults defaults{settingsFolder / "defaults.json"};
    kestrane::KeepAwakeSettings keepAwakeSettings{defaults};
    KeepAwakeController keepAwake{keepAwakeSettings};
    MenuBarModel model;
    // One entry for each call of the view's `show` service, in order. Declared above the view
    // because the view's callback writes to it.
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
               MenuBarView::Services{.show = [this](std::optional<AppArea> area) { shown.push_back(area); },
                                     .quit = [] {},
                                     .now = std::move(now)}),
          panel(harness.engine(), view, keepAwake) {
        // Comes before the first toggle, so that a default QLocale made while the panel opens
        // formats in German, such as 0.09 as "9 %" with a no-break space.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        panel.toggle(icon);
        // An EXPECT, since googletest's fatal ASSERT macros do not compile in a constructor. A
        // window that never shows is recorded as a failure, and the test body still runs.
        EXPECT_TRUE(waitFor([this] { return model.isVisible(); })) << "the window never showed";
    }
    // The default locale is global to the process, so the one set by the constructor would
    // otherwise carry over into the next test.
    ~OpenPanel() { kestrane::GermanFormats::apply(); }

    // Null when no item has that name. A hidden item is returned only if no visible one shares its
    // name, so a result alone does not mean that anything shows.
    QQuickItem* item(const char* name) const {
        return panelItem(panel.window()->contentItem(), QString::fromLatin1(name));
    }
    // QQuickItem::isVisible() takes the ancestors into account: a card inside a hidden column
    // counts as not shown, even if the card itself was never hidden.
    bool shows(const char* name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    // For a person to look at, under the build folder.
    void screenshot(const char* name) const {
        // The folder is fixed at build time; mkpath creates missing parents and accepts a folder
        // that exists already.
        const QString folder = QStringLiteral(KESTRANE_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        panel.window()->grabWindow().save(folder + QLatin1Char('/') + QString::fromLatin1(name) +
                                          QStringLiteral(".png"));
    }
    // An empty string stands for a missing item as well as for an item without a `text` property,
    // so a comparison with the expected text fails instead of crashing.
    QString textOf(const char* name) const {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
};

// Each round has its own World and panel, so nothing from the round without a battery can hide or
// fake the fourth tile.
TEST(MenuBarPanel, ShowsThreeTilesWithoutABatteryAndFourWithOne) {
    for (const bool battery : {false, true}) {
        SCOPED_TRACE(battery);
        World world;
        // Set before the panel opens, so the first snapshot already has it. The charge is a
        // fraction: 0.09 has to come out as 9 percent.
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
    // 99,000,000 of 1,000,000,000 bytes are free, which is 9.9 percent and so just under the ten
    // percent limit for the warning.
    world.disk = kestrane::DiskUsage{1000000000, 99000000};
    // Counted back from the world's own clock, which the view also uses as its `now`; the uptime
    // is exactly eight days whatever the real time is.
    world.bootTime = world.wallNow - std::chrono::hours(24 * 8);
    OpenPanel open(world);
    ASSERT_TRUE(waitFor([&] { return open.shows("menuBarStorageRight"); }));
    EXPECT_FALSE(open.shows("menuBarStorageLeft"));
    EXPECT_TRUE(open.shows("menuBar.disk.low"));
    EXPECT_EQ(open.textOf("menuBar.disk.low"), QStringLiteral("Weniger als 10 % frei"));
    EXPECT_TRUE(open.shows("menuBar.health.restart")) << "eight days up";

    {
        // The panel is open by now and may be reading the world, so the change is made under its
        // lock. The block ends before mountChanged(), so the lock is not held while the change is
        // announced.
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
    // mouseClick takes window coordinates, while the item knows only its own; mapToScene turns the
    // middle of the item into a point in the window.
    QTest::mouseClick(open.panel.window(), Qt::LeftButton, {},
                      health->mapToScene(QPointF(health->width() / 2, health->height() / 2)).toPoint());
    // The whole list is compared, so a second call or another area would fail as well.
    EXPECT_EQ(open.shown, (std::vector<std::optional<AppArea>>{AppArea::health}));
}

// Apps in the Trash and volumes name themselves: the hint and the drive cards show each name as
// written, a right-to-left override turns only its own name in the list, and nothing is fetched.
TEST(MenuBarPanel, NamesWithMarkupAndOverridesAreShownAsWritten) {
    kestrane::testing::HostileNames names;
    World world;
    world.disk = kestrane::DiskUsage{1000000000, 500000000};
    // Numbers the mount paths (volume1, volume2 and so on), so the volumes stay distinct and the
    // hostile text appears only in the display name.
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
    // U+2068 and U+2069 are Unicode's first strong isolate and its end mark. Between them an
    // override in the name cannot reorder its neighbours; the comma on either side shows that the
    // name stands inside the list, with others before and after it.
    EXPECT_TRUE(hint.contains(QStringLiteral(", ") + QChar(0x2068) + names.turning() + QChar(0x2069) +
                              QStringLiteral(", ")))
        << hint.toStdString();
    EXPECT_EQ(names.guessedTexts(open.panel.window()->contentItem()), QStringList());
    EXPECT_FALSE(names.fetched());
}

TEST(MenuBarPanel, HidingTheWindowStopsTheReadingsAndTheIconOpensItAgain) {
    World world;
    OpenPanel open(world);
    // The constructor has already opened the panel, so this toggle hides it and the next one opens
    // it again.
    open.panel.toggle();
    ASSERT_TRUE(waitFor([&] { return !open.model.isVisible(); }));
    EXPECT_FALSE(open.model.monitor().isRunning());
    open.panel.toggle();
    ASSERT_TRUE(waitFor([&] { return open.model.isVisible(); }));
    // One watch comes from the opening in the constructor and one from the second toggle; hiding
    // in between must not add any.
    EXPECT_EQ(world.watches, 2);
}

// The content sets the window's height only after it shows: the panel must then move, so that it
// ends right above an icon in a bottom bar instead of hanging below the screen.
TEST(MenuBarPanel, AboveABottomBarIconItEndsAtTheIconOnceItsHeightIsKnown) {
    World world;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::bottom() is the last row inside the rectangle. With a bottom of 1079 the icon starts
    // at 1056 and its 24 rows end at 1079, right at the edge of the available area.
    const QRect icon(100, available.bottom() - 23, 24, 24);
    OpenPanel open(world, icon);
    const QQuickWindow& window = *open.panel.window();
    // y plus height is the first row below the window, so equality means that the two touch
    // without gap or overlap: a window at 456 that is 600 high ends at an icon top of 1056.
    const auto endsAtTheIcon = [&] { return window.y() + window.height() == icon.top(); };
    // A window still 400 high does not count, even if it touches the icon, because the point is
    // the move after the content has set the height.
    EXPECT_TRUE(waitFor([&] { return window.height() != 400 && endsAtTheIcon(); }))
        << window.y() << "+" << window.height() << " against " << icon.top();
    // Events go on being handled during this wait, so a later resize or move that pulls the window
    // off the icon is caught by the second check.
    QTest::qWait(200);
    EXPECT_TRUE(endsAtTheIcon()) << window.y() << "+" << window.height();
}

// The machine itself, nothing substituted: this one has no battery and no speed-test tool.
TEST(MenuBarPanel, LiveReadingsMoveAndTheFreeSpaceMatchesDf) {
    // Free bytes of the root file system as df reports them. Its output is a heading and one
    // figure, so "Avail" followed by "52428800" gives 52428800; any other number of lines gives
    // -1.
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

    // Sets keep distinct values only: a reading that repeats adds nothing, so a size of two proves
    // that the figure has changed.
    std::set<double> cpu;
    std::set<std::uint64_t> memory;
    const auto record = [&] {
        if (const auto& snapshot = open.model.monitor().snapshot()) {
            cpu.insert(snapshot->cpuUsage);
            memory.insert(snapshot->memory.used);
        }
    };
    QObject::connect(&open.model, &MenuBarModel::snapshotChanged, &open.model, record);
    // The first snapshot came before the connection was made and its signal is gone, so it is
    // recorded by hand.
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
    // Copied before the second df run, so that the figure lies between the two it is compared
    // with.
    const std::int64_t read = snapshot->disk->available;
    const std::int64_t after = dfAvailable();
    ASSERT_GT(before, 0);
    // With 50.0 GB before and 49.9 GB after, the slack is 0.5 GB and readings from 49.4 to 50.5 GB
    // pass.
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
    // `yes` writes without end and so keeps a processor busy. The copy has a path that no other
    // program on the machine shares, so only this test's desktop entry can claim it.
    std::filesystem::copy_file("/usr/bin/yes", program);
    // The desktop entry specification has user entries in this folder. XDG_DATA_HOME must be set,
    // as an empty value would give a path relative to the working directory.
    const auto applications =
        std::filesystem::path(qEnvironmentVariable("XDG_DATA_HOME").toStdString()) / "applications";
    std::filesystem::create_directories(applications);
    // The temporary stream closes at the end of the statement, so the entry is complete before the
    // panel looks for it. Its Exec line puts `env` and an assignment before the program and %U
    // after it, so the first word alone does not lead to the app.
    std::ofstream(applications / "org.example.Busy.desktop")
        << "[Desktop Entry]\nType=Application\nName=Dauerläufer\nExec=env LC_ALL=C " << program.string()
        << " %U\n";
    QProcess busy[2];
    // Declared after the processes and so destroyed before them: they are ended even when an
    // ASSERT leaves the test early. kill() sends SIGKILL, which also ends a process that is
    // stopped, as both are by the end of the test.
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
        // Without this, QProcess would collect the endless output in memory, or the pipe would
        // fill and the processes would block instead of using the processor.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QString::fromStdString(program.string()), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Shared with the service, so the counter lives as long as any copy of the callback, and
    // atomic, so the count holds if readings are taken off the main thread.
    auto readings = std::make_shared<std::atomic<int>>(0);
    MenuBarModel::Services services;
    // Counts each reading and then passes on the live one, so the test can tell how many the
    // ranking took without changing what is read.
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

    // The names in the view's current list, used for the failure messages and for counting how
    // often the app is listed.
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
    // Taken as soon as the row shows and before the screenshot, so readings that arrive later do
    // not count against the limit of two.
    const int readingsToRank = readings->load();
    open.screenshot("menubar-panel-cpu-desktop-app");
    ASSERT_TRUE(ranked) << "listed: " << rowNames().join(QStringLiteral(", ")).toStdString();
    EXPECT_LE(readingsToRank, 2);
    EXPECT_EQ(rowNames().count(name), 1) << "one row for the app's two processes";

    // Stopped processes still exist but use no processor time. The app therefore has to leave the
    // list because it is idle, not because its processes are gone.
    for (QProcess& process : busy)
        ::kill(static_cast<pid_t>(process.processId()), SIGSTOP);
    EXPECT_TRUE(waitFor([&] {
        return open.textOf("menuBar.consumers.note") == QStringLiteral("Keine App fällt auf.");
    })) << "listed: "
        << rowNames().join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(open.shows("menuBar.consumers.note"));
    EXPECT_FALSE(rowShown());
}

// A tool run to its end: its exit code and what it printed.
std::pair<int, QString> runTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    // Error output is merged in, so a failing tool's own message ends up in the text that the
    // caller reports.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    // Covers a tool that could not be started as well as one that ran longer than a minute; the
    // text is then Qt's description of the error.
    if (!tool.waitForFinished(60000)) return {-1, tool.errorString()};
    // Trimmed so that callers can use the text as it is: losetup's line "/dev/loop7" becomes a
    // device path, the mock's line a process id.
    const QString output = QString::fromLocal8Bit(tool.readAll()).trimmed();
    // A tool ended by a signal has no exit code of its own and is reported as -1, so zero means a
    // normal and successful end.
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, output};
}

// A disk image a person attached: a fresh ext4 file system in a file, on a loop device of its
// own (no automatic detach, so only an eject lets it go), mounted under /media/<user>/. The
// mounts live in a mount namespace this process enters for good, over a /media of its own, so
// nothing of them is seen outside or outlives the process; the loop device is detached at the
// end if the test left it attached.
class AttachedImage {
public:
    // Works in stages and stops at the first that fails. What the system does not offer goes into
    // `skip`, what should have worked goes into `failure`; with both empty, the image is attached
    // and mounted.
    AttachedImage() {
        if (::geteuid() != 0) {
            skip = "attaching a disk image needs root";
            return;
        }
        if (!std::filesystem::exists("/dev/loop-control")) {
            skip = "this system offers no loop devices (no /dev/loop-control)";
            return;
        }
        if (!std::filesystem::is_directory("/media")) {
            skip = "this system has no /media folder to mount a tmpfs over";
            return;
        }
        // The new namespace starts with the old propagation settings, so the whole tree is made
        // private before anything is mounted; otherwise new mounts could spread to the outside.
        // The tmpfs then covers the real /media and needs to hold only the folders of the mount
        // point.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/media", "tmpfs", 0, "size=1m,mode=0755") != 0) {
            skip = std::string("no mount namespace of the test's own: ") + std::strerror(errno);
            return;
        }
        // Has to follow the tmpfs mount: the folders are then made in memory and never in the
        // system's own /media.
        std::filesystem::create_directories(mountPoint);
        const QString file = QString::fromStdString((scratch / "Urlaubsbilder.img").string());
        { std::ofstream image(file.toStdString()); }
        // 16 << 20 is 16,777,216 bytes, or 16 MiB. The file was created empty just before, as
        // resize_file needs one that exists.
        std::filesystem::resize_file(file.toStdString(), 16 << 20);
        // -F makes mkfs accept a regular file in place of a block device.
        const auto made = runTool(QStringLiteral("/usr/sbin/mkfs.ext4"),
                                  {QStringLiteral("-q"), QStringLiteral("-F"), file});
        if (made.first != 0) {
            failure = "mkfs.ext4: " + made.second.toStdString();
            return;
        }
        // --find takes the first unused loop device and --show prints its path, which is the only
        // way to learn here which one it was.
        const auto attached = runTool(QStringLiteral("/usr/sbin/losetup"),
                                      {QStringLiteral("--find"), QStringLiteral("--show"), file});
        if (attached.first != 0 || !attached.second.startsWith(QStringLiteral("/dev/loop"))) {
            skip = "no loop device could be attached: " + attached.second.toStdString();
            return;
        }
        // Stored before the mount is tried, so that the destructor detaches the device even if
        // mounting fails.
        device = attached.second.toStdString();
        mounted = ::mount(device.c_str(), mountPoint.c_str(), "ext4", 0, nullptr) == 0;
        if (!mounted) failure = "mounting " + device + ": " + std::strerror(errno);
    }
    // Unmounts first, because a mounted file system keeps its loop device in use. After a
    // successful eject the unmount finds nothing and its result is ignored, and attached()
    // prevents a second detach.
    ~AttachedImage() {
        if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
        if (!device.empty() && attached())
            runTool(QStringLiteral("/usr/sbin/losetup"),
                    {QStringLiteral("--detach"), QString::fromStdString(device)});
    }
    AttachedImage(const AttachedImage&) = delete;
    AttachedImage& operator=(const AttachedImage&) = delete;

    // The device path without its folder: "/dev/loop7" gives "loop7", the name used in sysfs and
    // in the udisks2 object path.
    std::string name() const { return std::filesystem::path(device).filename().string(); }
    // The kernel still lists the loop device with its backing file.
    bool attached() const { return std::filesystem::exists("/sys/block/" + name() + "/loop/backing_file"); }

    std::string skip;
    std::string failure;
    std::string device;
    // Whether the constructor's mount succeeded; it stays true after an eject, so it does not tell
    // whether the volume is mounted now.
    bool mounted = false;
    // The last part, Urlaubsbilder, is also the name by which the test finds the drive card.
    const std::filesystem::path mountPoint = "/media/root/Urlaubsbilder";

private:
    // Holds the backing file. Members are destroyed after the destructor's body, so the file is
    // still there while the device is being detached.
    kestrane::testing::TempDir scratch{"image"};
};

// The image appears under "Laufwerke" with its own size, and its eject button asks udisks2 (a
// stand-in on a system bus of the test's own that unmounts and detaches as udisks2 does) to
// unmount the file system and then to delete the loop device; the volume leaves the list and the
// device is gone.
TEST(MenuBarPanel, AnAttachedDiskImageIsListedUnderDrivesAndItsEjectDetachesItAsRoot) {
    // Comes before the bus, the mock and the panel: what this thread starts later inherits its
    // mount namespace and therefore sees the same /media.
    AttachedImage image;
    if (!image.skip.empty()) GTEST_SKIP() << image.skip;
    ASSERT_EQ(image.failure, "");
    kestrane::testing::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    kestrane::testing::TempDir scratch("udisks");
    const std::string log = (scratch / "calls.log").string();
    // For loop7 this gives {"acts": true, "blocks": [{"name": "loop7", "mountPoint":
    // "/media/root/Urlaubsbilder", "loop": true}]}.
    const std::string setup = R"({"acts": true, "blocks": [{"name": ")" + image.name() +
                              R"(", "mountPoint": ")" + image.mountPoint.string() + R"(", "loop": true}]})";
    const auto started = runTool(QStringLiteral("/usr/bin/python3"),
                                 {QStringLiteral(KESTRANE_SOURCE_DIR "/tests/fixtures/mock_udisks2.py"),
                                  QString::fromStdString(bus.address()), QString::fromStdString(log),
                                  QString::fromStdString(setup)});
    ASSERT_EQ(started.first, 0) << started.second.toStdString();
    // The script prints the process id of the service that keeps running after the script itself
    // has returned. Text that is no number becomes 0 and is refused by the next check, since
    // kill() with 0 would signal the test's own process group.
    const pid_t mock = static_cast<pid_t>(started.second.toLong());
    ASSERT_GT(mock, 0);
    // Declared after the bus and before the panel, so on every way out the panel closes first,
    // then the mock is told to end, and the bus goes last.
    struct Ender {
        pid_t pid;
        ~Ender() { ::kill(pid, SIGTERM); }
    } ender{mock};

    MenuBarModel::Services services;
    // Real eject code with only the bus address replaced, so the request reaches the mock and not
    // the system's udisks2. The address is copied into the callback and does not depend on `bus`.
    services.unmount = [address = bus.address()](const std::filesystem::path& volume, bool whole) {
        const VolumeEject eject(VolumeEject::Places{.busAddress = address});
        return whole ? eject.wholeDisk(volume) : eject.volumeOnly(volume);
    };
    OpenPanel open(std::move(services), [] { return std::chrono::system_clock::now(); });
    // Looks the card up anew on each call, because the item may be gone once the volume has left
    // the list.
    const auto card = [&] {
        QQuickItem* found = open.item("menuBar.drive.Urlaubsbilder");
        return found && found->isVisible() ? found : nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return card() != nullptr; }))
        << "not under \"Laufwerke\": " << open.view.volumes().size() << " volumes";
    const QVariantMap row = open.view.volumes().first().toMap();
    EXPECT_EQ(row.value(QStringLiteral("url")).toString().toStdString(), image.mountPoint.string());
    EXPECT_TRUE(row.value(QStringLiteral("sizeText")).toString().endsWith(QStringLiteral(" frei")))
        << row.value(QStringLiteral("sizeText")).toString().toStdString();
    open.screenshot("menubar-panel-disk-image");

    // Searched below the card and not below the window, so the button found belongs to this
    // volume.
    QQuickItem* eject = panelItem(card(), QStringLiteral("menuBar.drive.eject"));
    ASSERT_TRUE(eject && eject->isVisible());
    const QPoint centre = eject->mapToScene(QPointF(eject->width() / 2, eject->height() / 2)).toPoint();
    // A click outside the window would reach nothing and would look like an eject that never
    // ended, so the position is checked first.
    ASSERT_TRUE(QRect(QPoint(), open.panel.window()->size()).contains(centre))
        << "the eject button is off the panel";
    QTest::mouseClick(open.panel.window(), Qt::LeftButton, {}, centre);
    // Waits for both the card to go and the running eject to end, so the log and the device are
    // checked only after the work is done.
    EXPECT_TRUE(waitFor([&] { return card() == nullptr && open.model.ejecting().empty(); }))
        << "still listed; problems: " << open.model.ejectProblems().size();
    EXPECT_TRUE(open.model.ejectProblems().empty());
    EXPECT_TRUE(open.view.volumes().isEmpty());
    std::ifstream calls(log);
    const std::string seen((std::istreambuf_iterator<char>(calls)), std::istreambuf_iterator<char>());
    const std::string object = "/org/freedesktop/UDisks2/block_devices/" + image.name();
    // The complete log is compared: unmounting has to come before deleting the loop device, and no
    // other call may have been logged.
    EXPECT_EQ(seen, object + " Unmount True\n" + object + " Loop.Delete True\n");
    EXPECT_FALSE(image.attached()) << image.device << " is still attached";
}

// The keep-awake card leads the left column. On a machine without a system bus (as this one) its
// one-click start is refused and says so; its title row opens the keep-awake page.
TEST(MenuBarPanel, TheKeepAwakeCardComesFirstSaysWhyItCannotHoldAndOpensItsPage) {
    World world;
    OpenPanel open(world);
    kestrane::testing::TempDir nowhere("nowhere");
    LiveKeepAwakePower::Services services;
    // A socket path in a fresh and empty folder, where nothing listens, so the connection also
    // fails on a machine that does have a system bus.
    services.systemBus = QStringLiteral("unix:path=") + QString::fromStdString((nowhere / "no-bus").string());
    // Replaced before the start button is clicked, so that start gets a power object that uses the
    // dead address. The services are captured by copy.
    open.keepAwake.makePower = [services](bool) { return std::make_unique<LiveKeepAwakePower>(services); };
    ASSERT_TRUE(waitFor([&] { return open.view.hasSnapshot() && open.shows("menuBar.keepAwake"); }));

    QQuickItem* card = open.item("menuBarKeepAwakeCard");
    QQuickItem* column = open.item("menuBarLeftColumn");
    ASSERT_TRUE(card && column);
    EXPECT_EQ(card->parentItem(), column);
    // Siblings share the column's coordinates, so their y values can be compared directly. Hidden
    // ones are left out, as their position says nothing about what a person sees.
    for (QQuickItem* other : column->childItems()) {
        if (other != card && other->isVisible()) {
            EXPECT_LT(card->y(), other->y()) << other->objectName().toStdString();
        }
    }

    // A failed ASSERT in here leaves only the lambda, not the test; the checks after each click
    // then fail as well.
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
    EXPECT_EQ(open.textOf("keepAwakeFailure"),
              QStringLiteral(
                  "Der Sitzungsdienst des Systems (logind) hat das Wachhalten abgelehnt oder läuft nicht."));
    // A refused start must leave no half-active state: the controller is inactive and the card
    // still says that it is off.
    EXPECT_FALSE(open.keepAwake.isActive());
    EXPECT_EQ(open.textOf("keepAwake.status"), QStringLiteral("Aus"));
    open.screenshot("menubar-panel-keepawake-refused");

    click("menuBar.keepAwake.open");
    // A single entry also proves that the refused start did not open a page by itself.
    EXPECT_EQ(open.shown, (std::vector<std::optional<AppArea>>{AppArea::keepAwake}));
}

} // namespace
