/*
 * Checks the app shell: how the app model requests areas and swaps workspaces, how a launch
 * becomes quiet or shows its window, and what the launch task then asks for or scans. ShellTest
 * gives each test a temporary home, a settings store in it and an app model; LaunchTaskTest adds a
 * quiet-start object and probes driven by plain flags. Tests write a preference to the store, run
 * one step and compare the resulting state and signal counts. Work that ends later is awaited
 * through QmlHarness::waitFor, so those checks must follow the wait. The power, dock icon and
 * updater rules are checked with tables of cases, with fake system trees or plain values in place
 * of the real machine.
 */
#include "app/core/settings/AppSettings.h"
#include "app/core/settings/UserDefaults.h"
#include "app/shell/AppModel.h"
#include "app/shell/AppUpdater.h"
#include "app/shell/DockIconController.h"
#include "app/shell/LaunchTask.h"
#include "app/shell/LoginStartSetting.h"
#include "app/shell/MenuBarSetting.h"
#include "app/shell/PowerState.h"
#include "app/shell/QuietStart.h"
#include "app/shell/Workspace.h"
#include "engine/history/CleanupHistory.h"
#include "platform/Trash.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/QmlHarness.h"

#include <QSignalSpy>
#include <QWindow>
#include <fstream>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using kestrane::testing::QmlHarness;
using kestrane::testing::TempDir;

// Only the home is set here; the other fields of the initializer keep their defaults. Workspaces
// and live contexts in these tests are built over the context returned here, so a scan works on
// the temporary home.
ScanContext contextOver(const fs::path& home) {
    return kestrane::testing::fixtureContext({.home = home}, kestrane::testing::neverTrashes());
}

// A store, the settings over it and an app model whose live context is a fixture home.
class ShellTest : public ::testing::Test {
protected:
    // The order of these members matters: the store's path comes from dir, the settings are built
    // on the store and the app model on the settings. They are destroyed in reverse, so the
    // directory goes last.
    TempDir dir;
    UserDefaults store{dir.path() / "defaults.json"};
    // Both lambdas return fixed values, one number and one junk category, so the settings do not
    // depend on the machine that runs the tests.
    AppSettings settings{store, [] { return std::optional<std::int64_t>(256'000'000'000); },
                         [] {
                             return std::vector<AppSettings::JunkCategory>{{"caches", "Caches"}};
                         }};
    AppModel app{settings};

    ShellTest() {
        // The lambda builds a new context on each call and captures this, so it may only be called
        // while the fixture lives.
        app.setLiveContext([this] { return contextOver(dir.path()); });
    }
    // The caller owns the result. Tests either keep it to look at a workspace alone or hand it to
    // app.replace().
    std::unique_ptr<Workspace> workspace() {
        return std::make_unique<Workspace>(contextOver(dir.path()), settings);
    }
};

TEST_F(ShellTest, RequestingTheSameAreaTwiceNotifiesOnce) {
    QSignalSpy changed(&app, &AppModel::requestedModuleChanged);
    app.request(AppArea::privacy);
    // The text form must reach the same state as the enum form above, so this second request is no
    // change and sends no signal.
    app.request(QStringLiteral("privacy"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(app.requestedModuleName(), QStringLiteral("privacy"));
    // The window consumes it; the same area again is a change again.
    app.setRequestedModuleName(QString());
    app.request(AppArea::privacy);
    // The three signals are the first request, the reset to an empty name and this new request.
    EXPECT_EQ(changed.count(), 3);
    // A name that is no area is ignored.
    app.request(QStringLiteral("Privacy"));
    // Names are matched with their case: "Privacy" is not "privacy", so the earlier request stays
    // in place.
    EXPECT_EQ(app.requestedModule(), AppArea::privacy);
}

TEST_F(ShellTest, ReplaceCountsGenerationsCancelsOldJobsAndCallsTheHookTwice) {
    int modeChanges = 0;
    app.setOnModeChange([&] { ++modeChanges; });
    app.setFailure(QStringLiteral("kaputt"));
    // replace() returns the new generation number, 1 for the first workspace and 2 for the next
    // call, even when that call passes no workspace.
    EXPECT_EQ(app.replace(workspace()), 1);
    EXPECT_EQ(modeChanges, 2);
    EXPECT_FALSE(app.hasFailure());
    EXPECT_FALSE(app.isPreparing());

    // A running Vezod Edav of the old workspace is stopped by the replacement.
    Workspace* old = app.workspace();
    ASSERT_NE(old, nullptr);
    std::stop_token oldScan;
    // The body keeps its stop token and never calls Done, so the job stays running until something
    // cancels it. That leaves the replacement as the only thing that can end it.
    old->vezodEdav()->job().start([&](std::stop_token stop, ScanJob::Done) { oldScan = std::move(stop); });
    // A default stop_token answers false to stop_possible(), so this turns true only once the job
    // body has run and handed over its own token.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return oldScan.stop_possible(); }));
    // The old workspace is still read through the raw pointer after replace(), so replace() must
    // not delete it on the spot. The QPointer turns null when the deletion happens, which the last
    // check of this test awaits.
    QPointer<Workspace> watched(old);
    QSignalSpy preparing(&app, &AppModel::isPreparingChanged);
    app.setIsPreparing(true);
    EXPECT_EQ(app.replace(nullptr), 2);
    // One signal comes from switching preparation on, the other from replace() switching it off
    // again.
    EXPECT_EQ(preparing.count(), 2);
    EXPECT_FALSE(old->vezodEdav()->job().isRunning());
    EXPECT_TRUE(oldScan.stop_requested());
    EXPECT_EQ(app.workspace(), nullptr);
    // The first replace added 2. Switching preparation on and replacing again add 3 more, which
    // gives 5.
    EXPECT_EQ(modeChanges, 5);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return watched.isNull(); }));
}

TEST_F(ShellTest, ActionBlockerSpeaksOnlyWhileTheWorkspaceActs) {
    EXPECT_EQ(app.actionBlocker(), std::nullopt);
    app.replace(workspace());
    EXPECT_EQ(app.actionBlocker(), std::nullopt);
    QSignalSpy blocker(&app, &AppModel::actionBlockerChanged);
    // Holding on to Done keeps the action open for as long as the test wants; calling end()
    // finishes it.
    ScanJob::Done end;
    app.workspace()->vezodEdav()->job().act([&](ScanJob::Done done) { end = std::move(done); }, std::nullopt);
    // No wait stands between act() and this check, so the blocker must be set before act()
    // returns. The same goes for end, which is called below without a wait.
    EXPECT_EQ(app.actionBlocker(),
              QStringLiteral("Eine Aktion oder Messung läuft noch; warte, bis sie fertig ist."));
    EXPECT_EQ(blocker.count(), 1);
    end();
    // The blocker may clear a little after end() returns, so the events have to run before the
    // second signal is counted.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !app.actionBlocker(); }));
    EXPECT_EQ(blocker.count(), 2);
}

TEST_F(ShellTest, WorkspaceListsItsJobsAndRefreshesOnlyScreensWithResults) {
    auto built = workspace();
    // The comparison covers the order as well as the members, so a job added to the workspace
    // needs its entry here at the same position. The pointers must be those of the models' own
    // jobs, not of copies.
    EXPECT_EQ(built->jobs(), (std::vector<ScanJob*>{&built->vezodEdav()->job(), &built->junk()->job(),
                                                    &built->privacy()->job(), &built->uninstaller()->job(),
                                                    &built->zidivIred()->job(), &built->storage()->job(),
                                                    &built->largeFiles()->job(), &built->duplicates()->job(),
                                                    &built->cloudOffload()->job(),
                                                    &built->extensions()->job(), &built->health()->job(),
                                                    &built->updates()->job(), &built->protection()->job()}));
    EXPECT_FALSE(built->isActing());
    // Only areas with a feature model take part in Vezod Edav.
    EXPECT_EQ(built->vezodEdav()->areas(),
              (std::vector<AppArea>{AppArea::systemJunk, AppArea::protection, AppArea::updates}));

    // A restore before any scan starts nothing; other areas change nothing.
    for (AppArea area : {AppArea::systemJunk, AppArea::privacy, AppArea::storage, AppArea::duplicates,
                         AppArea::history, AppArea::protection})
        built->refresh(area);
    // Checked for each listed job, so a refresh that starts a scan in some other area is caught
    // too.
    for (ScanJob* job : built->jobs())
        EXPECT_FALSE(job->isRunning());
}

TEST_F(ShellTest, AMaintenanceRunCountsAsActingAndIsTold) {
    auto built = workspace();
    QSignalSpy acting(built.get(), &Workspace::actingChanged);
    // Maintenance has no entry in the job list; the workspace has to count its running commands as
    // acting on top of the jobs.
    CommandRuns& running = *built->maintenance()->running();
    ASSERT_TRUE(running.begin(QStringLiteral("flushDNS")));
    EXPECT_TRUE(built->isActing());
    // Only a lower bound is checked, here and after the end, so the signal may be sent more than
    // once per change.
    EXPECT_GE(acting.count(), 1);
    running.end(QStringLiteral("flushDNS"));
    EXPECT_FALSE(built->isActing());
    EXPECT_GE(acting.count(), 2);
}

TEST_F(ShellTest, TheLaunchScanOfDuplicatesShowsTheModeItScans) {
    struct Case {
        bool photos;
        DuplicatesModel::Mode shown;
    };
    for (const Case& c :
         {Case{true, DuplicatesModel::Mode::similarPhotos}, Case{false, DuplicatesModel::Mode::identical}}) {
        auto built = workspace();
        // The other mode was shown before, so nothing but the launch scan can set it.
        built->duplicates()->setMode(c.photos ? DuplicatesModel::Mode::identical
                                              : DuplicatesModel::Mode::similarPhotos);
        bool ended = false;
        built->autoScan(AppArea::duplicates, c.photos, {}, [&] { ended = true; });
        // Checked before the wait: the mode has to switch when the scan starts, not when its
        // results arrive.
        EXPECT_EQ(built->duplicates()->mode(), c.shown) << c.photos;
        ASSERT_TRUE(QmlHarness::waitFor([&] { return ended; }, std::chrono::seconds(30)));
        // The finished scan must be recorded under the mode that was shown, as results are kept
        // per mode.
        EXPECT_TRUE(built->duplicates()->hasScanned().contains(c.shown)) << c.photos;
    }
}

TEST_F(ShellTest, AZidivIredHomeScanStoresASnapshotWithoutAMeasurementAndARestoreClearsItsBanner) {
    // The storage history lives beside the clean-up history.
    ScanContext context = contextOver(dir.path());
    // The history has to be in the context before the workspace is built from it. It sits in the
    // temporary home, so the snapshot count below starts from nothing.
    context.history = CleanupHistory::at(dir.path() / "history.json", Trash::homeTrash(dir.path()),
                                         [] { return std::optional<fs::path>(); });
    auto built = std::make_unique<Workspace>(context, settings);
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // scan starts.
    std::ofstream(dir.path() / "note.txt") << "x";
    // No end callback is passed, so the wait below watches the model itself: the index must be
    // there and the model no longer busy.
    built->autoScan(AppArea::zidivIred, false, {}, {});
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return built->zidivIred()->hasIndex() && !built->zidivIred()->isBusy(); },
                            std::chrono::seconds(30)));
    // The snapshot was stored before the index was shown; the overview was never measured.
    EXPECT_FALSE(built->storage()->isRunning());
    EXPECT_EQ(built->context().storageHistory().load().snapshots.size(), 1u);

    // No clean-up runs in this test, so an empty result is put in by hand for the refresh to
    // remove.
    built->zidivIred()->setLastResult(CleanupResult{});
    built->refresh(AppArea::zidivIred);
    EXPECT_FALSE(built->zidivIred()->hasResult());
}

TEST_F(ShellTest, LoginStartStyleAndMenuBarSettingReadTheirDefaults) {
    using Style = LoginStartSetting::Style;
    struct Case {
        std::optional<PreferenceValue> stored;
        Style style;
    };
    // Only the exact text "menuBar" selects the menu bar style. A missing value, another case or
    // another type falls back to the window.
    for (const Case& c :
         {Case{std::nullopt, Style::window}, Case{PreferenceValue("menuBar"), Style::menuBar},
          Case{PreferenceValue("window"), Style::window}, Case{PreferenceValue("MenuBar"), Style::window},
          Case{PreferenceValue(true), Style::window}}) {
        store.set(c.stored, LoginStartSetting::key);
        EXPECT_EQ(LoginStartSetting::style(store), c.style);
    }
    // The stored menu bar style is shown only when the second argument is true; otherwise the
    // window style is shown in its place.
    EXPECT_EQ(LoginStartSetting::shownValue(Style::menuBar, true), Style::menuBar);
    EXPECT_EQ(LoginStartSetting::shownValue(Style::menuBar, false), Style::window);

    struct Shown {
        std::optional<PreferenceValue> stored;
        bool shown;
    };
    // Only a stored boolean false hides the item. The text "no" and the number 0 are not read as
    // false, so they leave it shown, just like a missing value.
    for (const Shown& c :
         {Shown{std::nullopt, true}, Shown{PreferenceValue(false), false}, Shown{PreferenceValue(true), true},
          Shown{PreferenceValue("no"), true}, Shown{PreferenceValue(0), true}}) {
        store.set(c.stored, MenuBarSetting::key);
        EXPECT_EQ(MenuBarSetting::isShown(store), c.shown);
    }
}

TEST_F(ShellTest, QuietStartNeedsALoginStartTheMenuBarStyleAndTheMonitor) {
    struct Case {
        bool loginStart;
        const char* style;
        std::optional<bool> monitor;
        bool quiet;
    };
    // The first row leaves the monitor setting unset, which counts as shown, so the start is
    // quiet. Each of the last three rows breaks one of the three conditions and must give a normal
    // start.
    for (const Case& c : {Case{true, "menuBar", std::nullopt, true}, Case{true, "menuBar", true, true},
                          Case{true, "menuBar", false, false}, Case{true, "window", true, false},
                          Case{false, "menuBar", true, false}}) {
        store.set(PreferenceValue(c.style), LoginStartSetting::key);
        store.set(c.monitor ? std::optional<PreferenceValue>(*c.monitor) : std::nullopt, MenuBarSetting::key);
        EXPECT_EQ(QuietStart::startsQuietly(c.loginStart, store), c.quiet)
            << c.loginStart << " " << c.style << " " << c.monitor.value_or(true);
    }
    // The first argument is the program's own name and is skipped, so the flag counts only after
    // it. It must match whole: "--login-started" does not.
    EXPECT_TRUE(QuietStart::isLoginStart({QStringLiteral("kestrane"), QStringLiteral("--login-start")}));
    EXPECT_FALSE(QuietStart::isLoginStart({QStringLiteral("--login-start")}));
    EXPECT_FALSE(QuietStart::isLoginStart({QStringLiteral("kestrane"), QStringLiteral("--login-started")}));

    // The first element names std::pair so that the list's element type can be deduced; the bare
    // braces after it rely on that. As for the rule, "main-2" counts as a main window but "mainly"
    // does not, so a common beginning is not enough.
    for (const auto& [identifier, isMain] : {std::pair{"main", true},
                                             {"main-2", true},
                                             {"mainly", false},
                                             {"settings", false},
                                             {"", false},
                                             {"Main", false}})
        EXPECT_EQ(LoginStartSetting::isMainWindow(identifier), isMain) << identifier;
}

TEST_F(ShellTest, QuietStartClosesMainWindowsAndEndsWhenOneGetsTheFocus) {
    QuietStart quiet;
    QWindow main, panel;
    // The object names tell the two windows apart: only the one called "main" may be closed by a
    // quiet start.
    main.setObjectName(QStringLiteral("main"));
    panel.setObjectName(QStringLiteral("menuBarPanel"));
    main.show();
    panel.show();
    // Waits until the window is really on screen, so that hiding it below acts on a window the
    // platform has already shown.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return main.isExposed(); }));

    store.set(PreferenceValue("menuBar"), LoginStartSetting::key);
    // The monitor setting is not stored and counts as on, so the login flag and the style make
    // this start quiet. The panel comes first in the list, so closing simply the first window
    // would fail here.
    quiet.decide(true, store, {&panel, &main});
    EXPECT_EQ(quiet.phase(), QuietStart::Phase::quiet);
    EXPECT_FALSE(main.isVisible());
    EXPECT_TRUE(panel.isVisible());
    // Decided once: later calls leave the phase alone.
    quiet.decideWindow();
    EXPECT_EQ(quiet.phase(), QuietStart::Phase::quiet);

    panel.requestActivate();
    // The condition can never be true, so this just runs events for 200 ms. Without it, a wrong
    // reaction to the panel's focus could arrive after the check.
    QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(quiet.phase(), QuietStart::Phase::quiet);

    main.show();
    main.requestActivate();
    EXPECT_TRUE(QmlHarness::waitFor([&] { return quiet.phase() == QuietStart::Phase::window; }));
    // Ending is harmless once the phase is window, so a late call changes nothing.
    quiet.end();
    EXPECT_EQ(quiet.phase(), QuietStart::Phase::window);

    QuietStart noWindows;
    // With no main window in the list the phase goes straight to window instead of staying quiet.
    noWindows.begin({&panel});
    EXPECT_EQ(noWindows.phase(), QuietStart::Phase::window);
    QuietStart normal;
    // Not a login start, so the stored menu bar style has no effect and the main window stays
    // open.
    normal.decide(false, store, {&main});
    EXPECT_EQ(normal.phase(), QuietStart::Phase::window);
    EXPECT_TRUE(main.isVisible());
}

TEST(DockIconRule, AccessoryOnlyWhenHiddenInBackgroundWithMonitorAndNoOpenWindow) {
    struct Case {
        bool hides, shows, open, appHidden;
        ActivationPolicy policy;
    };
    // The first row is the only one that gives accessory. Each later row flips exactly one of its
    // inputs, which shows that every condition is needed by itself.
    for (const Case& c : {Case{true, true, false, false, ActivationPolicy::accessory},
                          Case{false, true, false, false, ActivationPolicy::regular},
                          Case{true, false, false, false, ActivationPolicy::regular},
                          Case{true, true, true, false, ActivationPolicy::regular},
                          Case{true, true, false, true, ActivationPolicy::regular}})
        EXPECT_EQ(DockIconController::policy(c.hides, c.shows, c.open, c.appHidden), c.policy)
            << c.hides << c.shows << c.open << c.appHidden;
    // The option shows as on only when both values are true.
    EXPECT_TRUE(DockIconSetting::shownValue(true, true));
    EXPECT_FALSE(DockIconSetting::shownValue(true, false));
    EXPECT_FALSE(DockIconSetting::shownValue(false, true));
}

TEST(DockIconRule, OpenWindowsAreVisibleOrMinimizedMainCapableWindowsOtherThanTheClosingOne) {
    // Only the addresses of these two are used, as window identities; their values play no part.
    int a = 0, b = 0;
    // Going by the samples, the fields are the identity, whether the window can be a main window,
    // whether it is minimized and whether it is visible.
    const WindowState mainShown{&a, true, false, true};
    const WindowState mainMinimized{&a, true, true, false};
    const WindowState mainHidden{&a, true, false, false};
    const WindowState panelShown{&b, false, false, true};
    struct Case {
        std::vector<WindowState> windows;
        const void* closing;
        bool open;
    };
    // A closing window is left out even while it is still visible: mainShown with &a closing gives
    // false. With &b closing, only the panel drops out and mainShown still counts.
    for (const Case& c :
         {Case{{mainShown}, nullptr, true}, Case{{mainMinimized}, nullptr, true},
          Case{{mainHidden}, nullptr, false}, Case{{panelShown}, nullptr, false},
          Case{{mainShown}, &a, false}, Case{{panelShown, mainShown}, &b, true}, Case{{}, nullptr, false}})
        EXPECT_EQ(DockIconSetting::hasOpenWindow(c.windows, c.closing), c.open);
}

TEST_F(ShellTest, DockIconControllerReadsTheSettingsAndWaitsForAWindowBeforeReactingToThem) {
    std::vector<WindowState> windows;
    std::vector<ActivationPolicy> applied;
    // The window list is read through a reference at each call, so assigning to windows later
    // changes what the controller sees. The applied policies are only recorded.
    DockIconController dock(
        store, [&] { return windows; }, [] { return false; },
        [&](ActivationPolicy p) { applied.push_back(p); });
    store.set(PreferenceValue(true), DockIconSetting::hidesKey);
    dock.defaultsChanged();
    // Hiding is already switched on, yet no policy may be applied before a window has been seen.
    EXPECT_TRUE(applied.empty());

    int window = 0;
    windows = {{&window, true, false, true}};
    dock.setHasSeenWindow(true);
    // Passing the window as the closing one leaves no open window. Hiding is on, the unset monitor
    // counts as shown and the app is not hidden, so the policy becomes accessory.
    dock.update(&window);
    EXPECT_EQ(applied.back(), ActivationPolicy::accessory);
    store.set(PreferenceValue(false), MenuBarSetting::key);
    dock.defaultsChanged();
    EXPECT_EQ(applied.back(), ActivationPolicy::regular);
    store.set(PreferenceValue(true), MenuBarSetting::key);
    // The text "yes" is no boolean, so hiding counts as off. That alone keeps the policy regular,
    // as the monitor is on again and the only window is closing.
    store.set(PreferenceValue("yes"), DockIconSetting::hidesKey);
    dock.update(&window);
    EXPECT_EQ(applied.back(), ActivationPolicy::regular);
    EXPECT_EQ(dock.current(), ActivationPolicy::regular);
}

void write(const fs::path& file, const std::string& text) {
    // An output stream does not create missing folders, so they are made first. Folders that
    // already exist are no error, which lets several files share one zone.
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(PowerReadings, LowPowerModeFromTheServiceElseTheFirmwareProfile) {
    struct Case {
        std::optional<std::string> service;
        std::optional<std::string> firmware;
        bool lowPower;
    };
    // An answer from the service wins over the firmware: "balanced" from the service gives false
    // although the profile says "low-power". Without an answer, "low-power" and "quiet" both count
    // as low power, while a missing or empty file does not. The line end in the file must not
    // spoil the match.
    for (const Case& c : {Case{std::nullopt, std::nullopt, false}, Case{std::nullopt, "low-power\n", true},
                          Case{std::nullopt, "quiet\n", true}, Case{std::nullopt, "balanced\n", false},
                          Case{"power-saver", "balanced\n", true}, Case{"balanced", "low-power\n", false},
                          Case{std::nullopt, "", false}}) {
        TempDir root;
        if (c.firmware) write(root.path() / "sys/firmware/acpi/platform_profile", *c.firmware);
        // The temporary folder takes the place of the file system root, so the real machine's
        // profile is not read.
        PowerState power(root.path(), [&] { return c.service; });
        EXPECT_EQ(power.isLowPowerModeEnabled(), c.lowPower)
            << c.service.value_or("-") << " / " << c.firmware.value_or("-");
    }
}

TEST(PowerReadings, ThermalStateIsTheHottestZoneMeasuredAgainstItsTripPoints) {
    // A zone: its temperature and its trip points (type, temperature) in millidegrees.
    using Zone = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;
    const std::vector<std::pair<std::string, std::string>> trips{
        {"active", "60000"}, {"passive", "85000"}, {"hot", "95000"}, {"critical", "105000"}};
    struct Case {
        std::vector<Zone> zones;
        ThermalState state;
    };
    // With these trip points 61000 has passed active (60000) and is fair, 85000 just reaches
    // passive and is already serious, and 96000 is past hot (95000) and critical. Of two zones the
    // worse one decides: 45000 and 90000 give serious. Trip points at zero or below are ignored,
    // or 50000 would be past both of them. An unreadable temperature or a zone without trip points
    // gives nominal.
    for (const Case& c : {
             Case{{}, ThermalState::nominal},
             Case{{{"45000", trips}}, ThermalState::nominal},
             Case{{{"61000", trips}}, ThermalState::fair},
             Case{{{"85000", trips}}, ThermalState::serious},
             Case{{{"96000", trips}}, ThermalState::critical},
             Case{{{"45000", trips}, {"90000", trips}}, ThermalState::serious},
             Case{{{"garbage", trips}}, ThermalState::nominal},
             Case{{{"50000", {{"passive", "0"}, {"critical", "-273000"}}}}, ThermalState::nominal},
             Case{{{"90000", {}}}, ThermalState::nominal},
         }) {
        TempDir root;
        int index = 0;
        for (const auto& [temperature, points] : c.zones) {
            const fs::path zone =
                root.path() / "sys/class/thermal" / ("thermal_zone" + std::to_string(index++));
            write(zone / "temp", temperature + "\n");
            for (std::size_t i = 0; i < points.size(); ++i) {
                // The shared index ties each type file to its temperature file, so the two must
                // always be written with the same number.
                write(zone / ("trip_point_" + std::to_string(i) + "_type"), points[i].first + "\n");
                write(zone / ("trip_point_" + std::to_string(i) + "_temp"), points[i].second + "\n");
            }
        }
        // Cooling devices sit beside the zones and are no zones.
        write(root.path() / "sys/class/thermal/cooling_device0/cur_state", "3\n");
        // No service probe is passed, as the thermal state comes from the files alone.
        EXPECT_EQ(PowerState(root.path(), {}).thermalState(), c.state) << c.zones.size() << " zones";
    }
}

TEST(SelfUpdater, StaysInertUnlessFeedAndKeyPassTheRule) {
    const QString key = QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=");
    struct Case {
        QVariant feed;
        QVariant key;
        bool configured;
    };
    const QVariant none;
    for (const Case& c : {
             Case{QStringLiteral("https://updates.example.org/feed.xml"), key, true},
             Case{QStringLiteral("https://updates.example.org/feed.xml"),
                  QStringLiteral(" \t") + key + QStringLiteral(" "), true},
             Case{QStringLiteral("https://updates.example.org/feed.xml"), none, false},
             Case{QStringLiteral("https://updates.example.org/feed.xml"), QStringLiteral("   "), false},
             Case{QStringLiteral("https://updates.example.org/feed.xml"), QStringLiteral("not a key!"),
                  false},
             Case{QStringLiteral("https://updates.example.org/feed.xml"), QStringLiteral("c2hvcnQ="), false},
             Case{QStringLiteral("https://updates.example.org/feed.xml"), 42, false},
             Case{QStringLiteral("https:///feed.xml"), key, false},
             Case{QStringLiteral("http://127.0.0.1:8080/feed.xml"), key, true},
             Case{QStringLiteral("http://127.0.0.1/feed.xml"), key, false},
             Case{QStringLiteral("http://localhost:8080/feed.xml"), key, false},
             Case{QStringLiteral("HTTPS://updates.example.org/feed.xml"), key, false},
             Case{QStringLiteral("ftp://updates.example.org/feed.xml"), key, false},
             Case{QStringLiteral("updates.example.org/feed.xml"), key, false},
             Case{QStringLiteral("https://exa mple.org/"), key, false},
             Case{none, key, false},
         }) {
        QVariantMap info;
        // An invalid QVariant means that the entry is missing, so it is left out of the map
        // instead of being stored as an empty value.
        if (c.feed.isValid()) info.insert(QString::fromLatin1(AppUpdater::feedKey), c.feed);
        if (c.key.isValid()) info.insert(QString::fromLatin1(AppUpdater::publicKeyKey), c.key);
        EXPECT_EQ(AppUpdater::isConfigured(info), c.configured)
            << c.feed.toString().toStdString() << " / " << c.key.toString().toStdString();
    }

    AppUpdater inert(QVariantMap{});
    QSignalSpy canCheck(&inert, &AppUpdater::canCheckChanged);
    // Without a configuration the setter has no effect: the value reads back as false, and no
    // signal announces a change.
    inert.setChecksAutomatically(true);
    inert.checkForUpdates();
    EXPECT_FALSE(inert.checksAutomatically());
    EXPECT_FALSE(inert.canCheck());
    EXPECT_EQ(canCheck.count(), 0);
}

// The launch task over fixed probes and a quiet-start instance of its own.
class LaunchTaskTest : public ShellTest {
protected:
    QuietStart quiet;
    // These defaults describe the case where the helper offer is due: access is granted, the
    // helper is bundled but not enabled, and the user is an admin.
    bool granted = true, bundled = true, admin = true, enabled = false;

    std::unique_ptr<LaunchTask> task() {
        LaunchTask::Probes probes;
        // The probes read the flags through this when they are called, so a test can change a flag
        // even after task() has returned.
        probes.fullDiskAccessGranted = [this](const fs::path&) { return granted; };
        probes.helperIsBundled = [this] { return bundled; };
        probes.userIsAdmin = [this] { return admin; };
        probes.helperIsEnabled = [this] { return enabled; };
        probes.home = [this] { return dir.path(); };
        return std::make_unique<LaunchTask>(app, quiet, store, probes);
    }
};

TEST_F(LaunchTaskTest, BuildsTheWorkspaceOnceAndOnlyWhenTheWindowShows) {
    auto first = task();
    QSignalSpy helper(first.get(), &LaunchTask::askHelper);
    // An empty window list moves the phase to window at once, so the first task would be free to
    // run as soon as it is started.
    quiet.begin({});
    ASSERT_EQ(quiet.phase(), QuietStart::Phase::window);
    QuietStart quietPhase;
    QWindow main;
    main.setObjectName(QStringLiteral("main"));
    quietPhase.begin({&main});
    LaunchTask waiting(app, quietPhase, store, {});
    // During the quiet phase start() only waits. The workspace is built when quietPhase.end()
    // moves on to the window phase, with no further call to the task.
    waiting.start();
    EXPECT_EQ(app.workspace(), nullptr);
    EXPECT_FALSE(app.hasStarted());
    quietPhase.end();
    EXPECT_NE(app.workspace(), nullptr);
    EXPECT_EQ(app.generation(), 1);

    // The other task has already started the shared app model, so this one must neither build a
    // second workspace nor offer the helper, although its probes would allow the offer.
    first->start();
    EXPECT_EQ(app.generation(), 1);
    EXPECT_EQ(helper.count(), 0);
}

TEST_F(LaunchTaskTest, AsksForFullDiskAccessOrWeighsTheHelperOfferOnce) {
    struct Case {
        bool granted, bundled, admin, enabled;
        std::optional<PreferenceValue> shown;
        bool asksAccess, asksHelper;
    };
    // The offer needs granted access, a bundled helper, an admin and a helper not yet enabled.
    // Only a stored boolean true marks it as already shown; false and the text "yes" do not.
    // Without access, the access question comes first and the offer waits.
    for (const Case& c : {
             Case{true, true, true, false, std::nullopt, false, true},
             Case{true, true, true, false, PreferenceValue(false), false, true},
             Case{true, true, true, false, PreferenceValue("yes"), false, true},
             Case{true, true, true, false, PreferenceValue(true), false, false},
             Case{true, true, true, true, std::nullopt, false, false},
             Case{true, true, false, false, std::nullopt, false, false},
             Case{true, false, true, false, std::nullopt, false, false},
             Case{false, true, true, false, std::nullopt, true, false},
         }) {
        // The launch work runs once per app model, so each case needs a model of its own.
        AppModel model(settings);
        model.setLiveContext([this] { return contextOver(dir.path()); });
        granted = c.granted, bundled = c.bundled, admin = c.admin, enabled = c.enabled;
        // Storing nullopt has to clear the key: the last row still expects an offer although an
        // earlier row stored true.
        store.set(c.shown, LaunchTask::offerShownKey);
        QuietStart phase;
        phase.decideWindow();
        // task() is tied to the fixture's app model and quiet start, so the probes are set up
        // again here for this case's own objects.
        LaunchTask::Probes probes;
        probes.fullDiskAccessGranted = [&](const fs::path&) { return granted; };
        probes.helperIsBundled = [&] { return bundled; };
        probes.userIsAdmin = [&] { return admin; };
        probes.helperIsEnabled = [&] { return enabled; };
        probes.home = [&] { return dir.path(); };
        LaunchTask launch(model, phase, store, probes);
        QSignalSpy access(&launch, &LaunchTask::askFullDiskAccess);
        QSignalSpy helper(&launch, &LaunchTask::askHelper);
        launch.start();
        EXPECT_EQ(access.count(), c.asksAccess ? 1 : 0);
        EXPECT_EQ(helper.count(), c.asksHelper ? 1 : 0);
        // Closing the access sheet weighs the offer; a second time changes nothing.
        launch.offerHelperIfDue();
        launch.offerHelperIfDue();
        // In the last row start() asks for access only, and the first of the two calls then makes
        // the offer, so the count is 1. Rows that made the offer in start() stay at 1, and the
        // others stay at 0.
        EXPECT_EQ(helper.count(),
                  (c.asksHelper || (c.asksAccess && c.bundled && c.admin && !c.enabled)) ? 1 : 0);
        // Weighing counts as done even when the outcome was not to offer.
        EXPECT_TRUE(launch.weighedHelperOffer());
    }
}

TEST_F(LaunchTaskTest, AutoScanSelectsTheNamedAreaAndRunsItsScan) {
    struct Case {
        std::optional<std::string> stored;
        QString selected;
    };
    // "VezodEdav" with a capital letter names no area, just like "nothing", so neither selects
    // anything. The last two rows name areas that are selected and end without a wait.
    for (const Case& c :
         {Case{std::nullopt, {}}, Case{"VezodEdav", {}}, Case{"nothing", {}},
          Case{"keepAwake", QStringLiteral("keepAwake")}, Case{"tools", QStringLiteral("tools")}}) {
        store.set(c.stored ? std::optional<PreferenceValue>(*c.stored) : std::nullopt,
                  LaunchTask::autoScanKey);
        AppModel model(settings);
        model.setLiveContext([this] { return contextOver(dir.path()); });
        QuietStart phase;
        phase.decideWindow();
        LaunchTask launch(model, phase, store, {});
        QSignalSpy selected(&launch, &LaunchTask::selectModule);
        QSignalSpy ended(&launch, &LaunchTask::autoScanEnded);
        launch.start();
        // The end is signalled exactly once, before start() returns, even when no area was chosen.
        // Code that waits for this signal therefore does not hang.
        EXPECT_EQ(ended.count(), 1);
        // This has to stop the test on failure, because the code below reads the first entry of
        // the recorded signals.
        ASSERT_EQ(selected.count(), c.selected.isEmpty() ? 0 : 1) << c.stored.value_or("-");
        if (!c.selected.isEmpty()) {
            // The first front() is the recorded signal, the second its first argument.
            EXPECT_EQ(selected.front().front().toString(), c.selected);
        }
    }
}

TEST_F(LaunchTaskTest, AutoScanOfTheICloudAreaAwaitsItsModelsScan) {
    store.set(PreferenceValue("cloudOffload"), LaunchTask::autoScanKey);
    // The phase must be window before start(), or the task would go on waiting and no scan would
    // begin.
    quiet.decideWindow();
    auto launch = task();
    QSignalSpy ended(launch.get(), &LaunchTask::autoScanEnded);
    launch->start();
    // This area has a real scan, so unlike the cases above the end may come after start() has
    // returned.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return ended.count() == 1; }));
    EXPECT_TRUE(app.workspace()->cloudOffload()->hasScanned());
    EXPECT_FALSE(app.workspace()->cloudOffload()->isRunning());
}

TEST_F(LaunchTaskTest, AutoScanOfVezodEdavRunsAWholeRunThroughItsJob) {
    // No area has a feature model here, so the run has nothing to scan and ends at once.
    store.set(PreferenceValue("vezodEdav"), LaunchTask::autoScanKey);
    quiet.decideWindow();
    auto launch = task();
    QSignalSpy ended(launch.get(), &LaunchTask::autoScanEnded);
    QSignalSpy selected(launch.get(), &LaunchTask::selectModule);
    launch->start();
    EXPECT_TRUE(QmlHarness::waitFor([&] { return ended.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.front().front().toString(), QStringLiteral("vezodEdav"));
    // The end signal must come only after the job has stopped, so no further wait is needed here.
    EXPECT_FALSE(app.workspace()->vezodEdav()->job().isRunning());
}

TEST(FullDiskAccessProbe, GrantedUnlessAGuardedFolderRefusesReading) {
    TempDir home;
    // A home without the guarded folder counts as granted, and so does one whose folder can be
    // read, as the second check shows.
    EXPECT_TRUE(LaunchTask::fullDiskAccessGranted(home.path()));
    fs::create_directories(home.path() / "Library/Mail");
    EXPECT_TRUE(LaunchTask::fullDiskAccessGranted(home.path()));
}

} // namespace
} // namespace kestrane::ui
