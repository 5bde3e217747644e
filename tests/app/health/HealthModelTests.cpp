// The health page's model with substitute readers: the order of a load, silent equal readings, the
// speed test's texts and its cancellation, the diagnosis's guard and cancellation, and the rows
// the page shows, written in German.
#include "app/core/settings/UserDefaults.h"
#include "app/health/HealthFigures.h"
#include "app/health/HealthModel.h"
#include "engine/cleanup/ScanContext.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/ForeignFolders.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"
#include "tests/support/gui/QmlHarness.h"

#include <QSignalSpy>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <unicode/locid.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::QmlHarness;
using testing::TempDir;

// Figures are written for the locale, so the tests fix a German one.
class HealthModelTest : public ::testing::Test {
protected:
    // The saved member is initialised when the fixture object is built, before this runs, so it
    // still holds the locale that was set earlier and TearDown can put it back.
    void SetUp() override {
        UErrorCode status = U_ZERO_ERROR;
        // ICU keeps one default locale for the whole process, so it reaches code that formats
        // without being handed a locale, and would leak into later tests if TearDown did not reset
        // it.
        icu::Locale::setDefault(icu::Locale("de_DE"), status);
    }
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved, status);
    }

    // The context's home is the temporary folder, so the speed test folder the model derives from
    // it can be compared with the one computed from home.path().
    ScanContext context() const { return testing::fixtureContext({home.path()}, testing::neverTrashes()); }

    TempDir home{"home"};
    icu::Locale saved = icu::Locale::getDefault();
};

// Builds a fresh value on each call. Two calls with the same cpu give equal but separate objects,
// so the load test compares readings by value.
Thermals someThermals(double cpu) {
    Thermals thermals;
    thermals.cpu = cpu;
    thermals.fans = {{1200, std::nullopt, 6000}};
    return thermals;
}

// Runs the speed test the way the job does, with a token of the test's own, until it has ended.
bool runSpeed(HealthModel& model, std::stop_source& stop, const std::function<void()>& whileRunning = {}) {
    bool ended = false;
    // The callback sets a local flag, and the wait below ends once that flag is set or 20 seconds
    // have passed. A false result therefore means that the run did not report its end in time.
    model.speedAction()(stop.get_token(), [&] { ended = true; });
    // Runs after the test has been started and before its end is awaited, which is the point where
    // a caller can cancel through the same stop source.
    if (whileRunning) whileRunning();
    return QmlHarness::waitFor([&] { return ended; }, 20s);
}

// Takes one field out of each row in row order. A missing key gives an empty string and not a
// shorter list, so a comparison with the expected list also checks the number and order of rows.
QStringList texts(const QVariantList& rows, const char* field) {
    QStringList found;
    for (const QVariant& row : rows)
        found << row.toMap().value(QString::fromLatin1(field)).toString();
    return found;
}

// A row without the key reads as false, so an expected false covers both a row that says no and a
// row that says nothing.
QList<bool> attentions(const QVariantList& rows) {
    QList<bool> found;
    for (const QVariant& row : rows)
        found << row.toMap().value(QStringLiteral("attention")).toBool();
    return found;
}

TEST_F(HealthModelTest, LoadSetsTheReadingsThenLoadedAndEqualReadingsStaySilent) {
    HealthModel::Readers readers;
    readers.battery = [] { return BatteryHealth{812, 1000, 87, BatteryHealth::Condition::normal}; };
    readers.drive = [] { return DriveHealth{"APPLE SSD", DriveHealth::Status::verified, std::nullopt}; };
    readers.thermals = [] { return someThermals(48.5); };
    HealthModel model(context(), nullptr, readers);
    QStringList order;
    // The four signals have the same pointer type, which lets one list and one connect call serve
    // them all. The name is copied into each lambda, while order is shared by reference and so
    // records the sequence across signals.
    for (const auto& [signal, name] : {std::pair{&HealthModel::batteryChanged, "battery"},
                                       {&HealthModel::driveChanged, "drive"},
                                       {&HealthModel::thermalsChanged, "thermals"},
                                       {&HealthModel::hasLoadedChanged, "loaded"}})
        QObject::connect(&model, signal, [&order, name = QString::fromLatin1(name)] { order << name; });

    bool done = false;
    model.load([&] { done = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }, 20s));
    // Loaded comes last, so whoever reacts to it already finds the three readings in place.
    EXPECT_EQ(order, (QStringList{"battery", "drive", "thermals", "loaded"}));
    EXPECT_TRUE(model.hasLoaded());
    EXPECT_EQ(model.battery()->cycles, 812);
    EXPECT_EQ(model.drive()->model, "APPLE SSD");
    EXPECT_EQ(model.thermals(), someThermals(48.5));

    // The same readings again change nothing the page would redraw.
    done = false;
    model.load([&] { done = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }, 20s));
    // Still the four signals of the first load: the equal readings sent none, and loaded was
    // already true and did not change again.
    EXPECT_EQ(order.size(), 4);
}

TEST_F(HealthModelTest, AMachineWithoutBatteryDriveOrSensorsStillLoads) {
    HealthModel::Readers readers;
    readers.battery = [] { return std::nullopt; };
    // The return type has to be written out, because a lambda that only throws would be deduced to
    // return void. The exception must end as a missing drive and must not keep the load from
    // finishing.
    readers.drive = []() -> std::optional<DriveHealth> { throw std::runtime_error("profiler gone"); };
    // Thermals has no empty optional around it here. A value with neither temperatures nor fans is
    // what makes hasThermals false.
    readers.thermals = [] { return Thermals{}; };
    HealthModel model(context(), nullptr, readers);
    bool done = false;
    model.load([&] { done = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }, 20s));
    EXPECT_TRUE(model.hasLoaded());
    EXPECT_FALSE(model.hasBattery());
    EXPECT_FALSE(model.hasDrive());
    EXPECT_FALSE(model.hasThermals());
    EXPECT_TRUE(model.batteryRows().isEmpty());
}

TEST_F(HealthModelTest, SpeedTestTextsAndACancelKeepTheEarlierResult) {
    // The second number is the writing rate and the third the reading rate: 850e6 becomes 850 MB/s
    // in the first row and 1.2e9 becomes 1,2 GB/s in the second.
    const SpeedTestResult first{1073741824, 850e6, 1.2e9};
    std::mutex lock;
    // The step the reader runs, exchanged for each case. It is replaced between runs, after
    // runSpeed has seen the previous one end, so no run calls a function that is being swapped.
    std::function<SpeedTestResult(std::stop_token)> next;
    std::vector<fs::path> folders;
    std::atomic<bool> inside = false;
    HealthModel::Readers readers;
    readers.speedTest = [&](const fs::path& folder, std::stop_token stop) {
        // Held for the whole run, also while the cancelled case spins. The test thread must not
        // take this lock while it waits for a run, or the two would block each other.
        std::lock_guard held(lock);
        folders.push_back(folder);
        return next(stop);
    };
    HealthModel model(context(), nullptr, readers);
    // Shared by the runs up to the cancelled one. A stop source cannot be reset once stop was
    // requested, so the run after that needs a new one.
    std::stop_source stop;

    next = [&](std::stop_token) { return first; };
    ASSERT_TRUE(runSpeed(model, stop));
    EXPECT_EQ(model.speed(), first);
    EXPECT_FALSE(model.speedFailure());
    EXPECT_EQ(texts(model.speedRows(), "title"),
              (QStringList{"Schreibgeschwindigkeit", "Lesegeschwindigkeit"}));
    EXPECT_EQ(texts(model.speedRows(), "value"), (QStringList{"850 MB/s", "1,2 GB/s"}));

    struct Case {
        const char* name;
        SpeedTestError error;
        QString text;
    };
    // Sizes are written in decimal units: 11811160064 / 1,000,000,000 is 11.811 and becomes 11,81
    // GB, while 5,000,000,000 becomes 5 GB without decimals.
    const Case cases[] = {
        {"too little space", SpeedTestError::notEnoughSpace(11811160064, 5'000'000'000),
         QStringLiteral("Für den Test müssen 11,81 GB frei sein, frei sind 5 GB.")},
        {"failed", SpeedTestError::failed("Permission denied"),
         QStringLiteral("Der Test ist fehlgeschlagen: Permission denied")},
    };
    for (const Case& c : cases) {
        // The lambda refers to c of this loop pass, which holds because the run ends before the
        // next pass begins.
        next = [&](std::stop_token) -> SpeedTestResult { throw c.error; };
        ASSERT_TRUE(runSpeed(model, stop)) << c.name;
        EXPECT_EQ(model.speedFailure(), c.text) << c.name;
        // A failed run sets the failure text and leaves the last good result alone, so the page
        // can show both.
        EXPECT_EQ(model.speed(), first) << c.name;
    }

    // Cancelled while writing: the reader stops at its next block, nothing is said, and the first
    // result stays.
    next = [&](std::stop_token token) -> SpeedTestResult {
        // Tells the test thread that the reader has been entered. Without it the stop could be
        // requested before the reader runs, and a cancel during the measurement would not be
        // tested.
        inside = true;
        while (!token.stop_requested())
            std::this_thread::yield();
        throw SpeedTestError::cancelled();
    };
    // Attached while the text of the failed case is still set. Starting the next run clears that
    // text, which is the one signal counted below; a message for the cancel would make it two.
    QSignalSpy failures(&model, &HealthModel::speedFailureChanged);
    ASSERT_TRUE(runSpeed(model, stop, [&] {
        ASSERT_TRUE(QmlHarness::waitFor([&] { return inside.load(); }));
        stop.request_stop();
    }));
    EXPECT_FALSE(model.speedFailure());
    EXPECT_EQ(failures.count(), 1); // cleared when the test started, then nothing
    EXPECT_EQ(model.speed(), first);

    // Infinite rates from a substitute have no byte count.
    stop = std::stop_source();
    next = [&](std::stop_token) {
        // One rate is infinite and the other is not a number. Both must end as a dash, since
        // neither can be turned into a whole number for display.
        return SpeedTestResult{1, std::numeric_limits<double>::infinity(), std::nan("")};
    };
    ASSERT_TRUE(runSpeed(model, stop));
    EXPECT_EQ(texts(model.speedRows(), "value"), (QStringList{"–", "–"}));

    // Every test writes into the suite's folder in the user's cache.
    for (const fs::path& folder : folders)
        EXPECT_EQ(folder, HealthReaders::speedTestFolder(home.path()));
}

TEST_F(HealthModelTest, EveryRateIsWrittenWithOnePrecision) {
    // Up to MB/s the number is whole, from GB/s on it has one decimal. The unit is chosen after
    // rounding: 999.4e6 stays 999 MB/s, but 999.6e6 would round to 1000 MB/s and becomes 1,0 GB/s.
    // A half rounds up, so 12.5e6 gives 13 MB/s. TB/s is the largest unit, so 5e15 is written as
    // 5.000,0 TB/s.
    const struct {
        double bytesPerSecond;
        const char* text;
    } cases[] = {
        {1.42e9, "1,4 GB/s"}, {1.4e9, "1,4 GB/s"},    {2e9, "2,0 GB/s"},   {999.6e6, "1,0 GB/s"},
        {850e6, "850 MB/s"},  {999.4e6, "999 MB/s"},  {12.5e6, "13 MB/s"}, {999.7e3, "1 MB/s"},
        {3.2e12, "3,2 TB/s"}, {5e15, "5.000,0 TB/s"}, {512, "512 Byte/s"}, {0, "0 Byte/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(healthfigures::rate(c.bytesPerSecond), QString::fromUtf8(c.text)) << c.bytesPerSecond;
}

TEST_F(HealthModelTest, TheLiveSpeedTestMakesItsFolderForTheOwnerOnly) {
    const fs::path folder = home / "cache" / "Kestrane";
    // Stopped before its first block: the test writes nothing, whatever the disk offers.
    std::stop_source stop;
    stop.request_stop();
    // The folder is made before the stop is noticed, so the call throws and still leaves something
    // whose permissions can be checked.
    EXPECT_THROW(HealthReaders::liveSpeedTest(folder, stop.get_token()), SpeedTestError);
    ASSERT_TRUE(fs::is_directory(folder));
    // The mask keeps the nine read, write and execute bits, so a set-group-ID bit taken over from
    // the parent folder does not disturb the comparison with 0700.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    // One an earlier version left open to others is closed by the next test.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // The folder now has mode 0755 and the token is still stopped. Closing it must therefore
    // happen in the preparation of the folder, not in the writing.
    EXPECT_THROW(HealthReaders::liveSpeedTest(folder, stop.get_token()), SpeedTestError);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

// A cache folder of another account is not used: the test says which folder and why, in German.
TEST_F(HealthModelTest, TheLiveSpeedTestRefusesAFolderOfAnotherAccountAsRoot) {
    // Only root may give a folder to another account, so the set-up below cannot be done by an
    // ordinary user.
    KESTRANE_REQUIRE_ROOT();
    const fs::path folder = home / "cache" / "Kestrane";
    fs::create_directories(folder);
    // Mode 0777 leaves the folder writable for everybody, so that its owner is the one reason left
    // to refuse it.
    testing::giveTo(folder, testing::victimAccount, 0777);
    std::stop_source stop;
    // An accepted folder would end in a SpeedTestError too, because the token is already stopped.
    // The text of the error, not its type, tells the refusal from a cancel.
    stop.request_stop();
    try {
        HealthReaders::liveSpeedTest(folder, stop.get_token());
        ADD_FAILURE() << "the test ran";
    } catch (const SpeedTestError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("„" + folder.string() + "“"), std::string::npos) << text;
        EXPECT_NE(text.find("gehört einem anderen Benutzer"), std::string::npos) << text;
    }
    EXPECT_TRUE(fs::is_empty(folder));
}

// The app's next start looks for what a killed test left where the last test ran, as noted before
// the test began; a value that is no absolute path names no folder.
TEST_F(HealthModelTest, ASpeedTestNotesItsFolderForTheNextStart) {
    TempDir settings("settings");
    UserDefaults defaults(settings / "defaults.json");
    EXPECT_EQ(HealthModel::lastSpeedTestFolder(defaults), std::nullopt);
    HealthReaders readers;
    std::optional<fs::path> notedWhileRunning;
    readers.speedTest = [&](const fs::path&, std::stop_token) {
        // Read from inside the run, so it shows what was noted before the measurement began. A
        // note written at the end would be lost if the app were killed meanwhile.
        notedWhileRunning = HealthModel::lastSpeedTestFolder(defaults);
        return SpeedTestResult{1, 1, 1};
    };
    HealthModel model(context(), nullptr, readers);
    // The defaults object is declared before the model and is therefore destroyed after it, so the
    // pointer stays valid as long as the model lives.
    model.keepSpeedTestFolderIn(&defaults);
    std::stop_source stop;
    ASSERT_TRUE(runSpeed(model, stop));
    EXPECT_EQ(notedWhileRunning, HealthReaders::speedTestFolder(home.path()));
    // A second object opened on the same file shows that the note reached the disk, where the next
    // start has to find it.
    EXPECT_EQ(UserDefaults(settings / "defaults.json").string(HealthModel::speedTestFolderKey),
              HealthReaders::speedTestFolder(home.path()).string());
    // The value is there but relative. It would depend on the working directory of the next start,
    // so it must read as no folder.
    defaults.set(PreferenceValue(std::string("cache/Kestrane")), HealthModel::speedTestFolderKey);
    EXPECT_EQ(HealthModel::lastSpeedTestFolder(defaults), std::nullopt);
}

TEST_F(HealthModelTest, DiagnoseIgnoresASecondCallAndACancelledRunLeavesItUndone) {
    std::atomic<int> calls = 0;
    std::atomic<bool> release = false;
    PerformanceDiagnosis found;
    // Both numbers lie on a half: 0.255 is 25.5 % and is written as 26, and 14.5 hours become 15.
    // Rounding to the nearest even number would give 14 hours.
    found.busy = {{42, "Editor", 14.5, 0.255}};
    found.processesRead = 120;
    HealthModel::Readers readers;
    readers.diagnosis = [&](std::stop_token stop) -> std::optional<PerformanceDiagnosis> {
        ++calls;
        // Leaves the loop on a release or a stop and returns the same diagnosis in both cases. The
        // cancelled run thus does deliver a result, and it is up to the model to drop it.
        while (!release && !stop.stop_requested())
            std::this_thread::yield();
        return found;
    };
    readers.battery = [] { return std::nullopt; };
    readers.drive = [] { return std::nullopt; };
    readers.thermals = [] { return Thermals{}; };
    HealthModel model(context(), nullptr, readers);

    // The page shown and closed during the reading: its result is dropped.
    model.pageShown();
    EXPECT_TRUE(model.isDiagnosing());
    // The reader must have been entered before the page closes, otherwise the cancel could come
    // before any reading.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return calls == 1; }));
    model.pageClosed();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !model.isDiagnosing(); }, 20s));
    EXPECT_FALSE(model.hasDiagnosed());
    EXPECT_FALSE(model.hasDiagnosis());

    // "Erneut lesen" twice while it runs reads once.
    model.diagnoseAgain();
    // The first call cannot have finished, since release is still false, so this one is sure to
    // meet a running diagnosis.
    model.diagnoseAgain();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return calls == 2; }));
    release = true;
    ASSERT_TRUE(QmlHarness::waitFor([&] { return model.hasDiagnosed() && !model.isDiagnosing(); }, 20s));
    // One reading from the page being shown and one from the two calls together.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(model.diagnosis(), found);
    EXPECT_EQ(texts(model.diagnosisRows(), "value"),
              QStringList{QStringLiteral("im Schnitt 26\u00a0% eines Kerns seit 15 Std.")});

    // A process table that cannot be read: diagnosed, without a diagnosis.
    HealthModel unreadable(context(), nullptr,
                           HealthModel::Readers{.diagnosis = [](std::stop_token) { return std::nullopt; }});
    // The reader returns no value. That counts as diagnosed, so the page can tell a table it could
    // not read from one it has not read yet.
    unreadable.diagnoseAgain();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return unreadable.hasDiagnosed(); }, 20s));
    EXPECT_FALSE(unreadable.hasDiagnosis());
}

TEST_F(HealthModelTest, RowsAreWrittenForTheLocaleAndMarkWhatNeedsAttention) {
    BatteryHealth battery{812, std::nullopt, 87, BatteryHealth::Condition::serviceRecommended};
    // The first number is the wear, the second the spare and the third the threshold of the spare.
    // Wear is one below its limit of 90, and the spare of 10 equals its threshold.
    DriveHealth::Wear wear{89, 10, 10, false, 38.0, 512'000'000, 1'024'000'000, 12345};
    DriveHealth drive{std::nullopt, std::nullopt, wear};
    Thermals thermals;
    thermals.cpu = 41.5;
    // The speed 1234.5 rounds up to 1.235. Not a number and 1e300 have no sensible whole number
    // and become dashes, yet both fans keep their row and their place in the numbering.
    thermals.fans = {{1234.5, std::nullopt, std::nullopt}, {std::nan(""), 1, 2}, {1e300, 1, 2}};
    PerformanceDiagnosis diagnosis;
    // The first size is the largest unsigned 64-bit number, about 18.4 EB. The row shows 9,22 EB,
    // the largest signed 64-bit number, so the size is capped and does not turn negative.
    diagnosis.idleMachines = {{7, "Virtualizer", std::numeric_limits<std::uint64_t>::max(), 0.01},
                              {8, std::nullopt, 2'147'483'648, 0.0}};
    HealthModel::Readers readers;
    // The readers refer to the local values. Assigning a new battery or drive and loading again is
    // enough to change the rows, and it is done while no load is running.
    readers.battery = [&] { return battery; };
    readers.drive = [&] { return drive; };
    readers.thermals = [&] { return thermals; };
    readers.diagnosis = [&](std::stop_token) { return diagnosis; };
    HealthModel model(context(), nullptr, readers);
    // A failed ASSERT inside a lambda leaves just the lambda. The callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so that the test itself stops as well.
    const auto load = [&] {
        bool done = false;
        model.load([&] { done = true; });
        ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }, 20s));
    };
    ASSERT_NO_FATAL_FAILURE(load());

    EXPECT_EQ(texts(model.batteryRows(), "title"),
              (QStringList{"Akkuzustand", "Höchstkapazität", "Ladezyklen"}));
    EXPECT_EQ(texts(model.batteryRows(), "value"),
              (QStringList{"Service empfohlen", QStringLiteral("87\u00a0%"), "812"}));
    EXPECT_EQ(attentions(model.batteryRows()), (QList<bool>{true, false, false}));
    EXPECT_EQ(texts(model.driveRows(), "title"),
              (QStringList{"Abnutzung", "Reserve", "Geschrieben", "Gelesen", "Betriebsstunden"}));
    EXPECT_EQ(texts(model.driveRows(), "value"),
              (QStringList{QStringLiteral("89\u00a0%"), QStringLiteral("10\u00a0%"), "512 MB", "1,02 GB",
                           "12.345"}));
    // Wear below 90 % is fine; a spare at its threshold is not.
    EXPECT_EQ(attentions(model.driveRows()), (QList<bool>{false, true, false, false, false}));
    // The spare at its threshold marks its own row but does not raise the warning for the whole
    // drive.
    EXPECT_FALSE(model.driveWarns());
    EXPECT_EQ(texts(model.thermalRows(), "title"), (QStringList{"CPU", "Lüfter 1", "Lüfter 2", "Lüfter 3"}));
    EXPECT_EQ(texts(model.thermalRows(), "value"),
              (QStringList{QStringLiteral("42 °C"), "1.235 U/min", "–", "–"}));

    // Without a capacity its row disappears instead of showing a dash, and with a rated number of
    // cycles the count is written against it.
    battery = {812, 1000, std::nullopt, BatteryHealth::Condition::normal};
    // The counterpart to the first drive: wear of 90 reaches the limit and is marked, and a spare
    // of 11 is one above its threshold and is not.
    drive = {"APPLE SSD AP0512Q", DriveHealth::Status::failing, DriveHealth::Wear{90, 11, 10, false}};
    ASSERT_NO_FATAL_FAILURE(load());
    EXPECT_EQ(texts(model.batteryRows(), "value"), (QStringList{"Normal", "812 von 1.000"}));
    EXPECT_EQ(attentions(model.batteryRows()), (QList<bool>{false, false}));
    // Compares the first four rows, which are the model, the status, the wear and the spare. What
    // follows them is left open here.
    EXPECT_EQ(texts(model.driveRows(), "value").mid(0, 4),
              (QStringList{"APPLE SSD AP0512Q", "Fehler gemeldet", QStringLiteral("90\u00a0%"),
                           QStringLiteral("11\u00a0%")}));
    EXPECT_EQ(attentions(model.driveRows()).mid(0, 4), (QList<bool>{false, true, true, false}));
    EXPECT_TRUE(model.driveWarns());
    // Without a status, a warning of the SMART log alone shows the warning line.
    drive = {std::nullopt, std::nullopt, DriveHealth::Wear{1, 100, 10, true}};
    ASSERT_NO_FATAL_FAILURE(load());
    EXPECT_TRUE(model.driveWarns());
    drive = {std::nullopt, DriveHealth::Status::verified, std::nullopt};
    ASSERT_NO_FATAL_FAILURE(load());
    EXPECT_FALSE(model.driveWarns());

    model.diagnoseAgain();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return model.hasDiagnosed(); }, 20s));
    // A machine without a known program gets the short title, with no empty name after "von".
    EXPECT_EQ(texts(model.diagnosisRows(), "title"),
              (QStringList{"Virtuelle Maschine von Virtualizer", "Virtuelle Maschine"}));
    EXPECT_EQ(texts(model.diagnosisRows(), "value"), (QStringList{"9,22 EB, untätig", "2,15 GB, untätig"}));
    EXPECT_EQ(attentions(model.diagnosisRows()), (QList<bool>{true, true}));
    EXPECT_TRUE(model.hasIdleMachines());
    EXPECT_FALSE(model.hasBusyProcesses());
}

} // namespace
} // namespace kestrane::ui
