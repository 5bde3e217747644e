/*
 * Checks when alerts become due, when they count as sent, and how the watcher and its sensors feed
 * that decision. A schedule takes readings and current settings, works out what is due, asks for
 * permission, offers each alert to a callback and records those accepted. The records live in a
 * defaults file, so successive calls on one fixture depend on each other and their order matters.
 * Watcher tests drive the same schedule through a clock moved by hand, which makes the timing
 * exact without waiting.
 */
#include "app/core/alerts/AlertSchedule.h"
#include "app/core/alerts/AlertWatcher.h"
#include "app/core/alerts/ReminderDate.h"
#include "app/core/settings/UserDefaults.h"
#include "engine/foundation/ByteCount.h"
#include "engine/foundation/UserHome.h"
#include "engine/storage/StorageHistory.h"
#include "tests/fixtures/ByteSizes.h"
#include "tests/fixtures/TempDir.h"

#include <ctime>
#include <gtest/gtest.h>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using Date = std::chrono::system_clock::time_point;
using Kind = DueAlert::Kind;

using testing::GB;
const Date t0 = Date(std::chrono::seconds(1'717'200'000)); // 2024-06-01 00:00 UTC

// A schedule over a real defaults file, with settings a test can change at any moment.
struct ScheduleFixture {
    // Order matters here: the store needs the folder, and the schedule holds a callback into this
    // object's settings together with the store. The callback reads the settings anew on each
    // call, so a test can change them between or during evaluations.
    testing::TempDir dir{"alerts"};
    UserDefaults store{dir / "defaults.json"};
    // Reminders are off unless a test switches them on, so they do not mix into the lists expected
    // from the threshold tests.
    AlertSettings settings{.lowSpaceThreshold = 10 * GB, .remindsVezodEdav = false};
    AlertSchedule schedule{[this] { return settings; }, store, "UTC"};
    // Counts requests for permission, which shows whether the schedule asked at all and whether it
    // asked once for a batch.
    int asked = 0;

    // Runs a full evaluation with permission granted and every alert accepted unless the test says
    // otherwise. The result holds the alerts that were accepted, not those that were merely due.
    std::vector<DueAlert> due(
        const AlertReadings& readings, bool allowed = true,
        const std::function<bool(const DueAlert&)>& post = [](const DueAlert&) { return true; }) {
        return schedule.due(
            readings,
            [&] {
                ++asked;
                return allowed;
            },
            post);
    }
    // Empty when the key is missing as well as when its value does not read as a boolean. Checks
    // written as "not true" therefore accept a missing flag and a stored false alike.
    std::optional<bool> flag(std::string_view key) const {
        const auto value = store.object(key);
        return value ? value->boolean() : std::nullopt;
    }
};

AlertReadings freeSpace(std::int64_t free, Date now = t0) {
    return {.freeSpace = free, .now = now};
}

// Uses pending(), which works out what is due and clears outdated flags but sends nothing. Rows
// come in pairs on both sides of a bound, one byte apart where the bound is sharp.
TEST(AlertScheduleTest, ThresholdsFireBeyondAndClearAtTheirBounds) {
    struct Case {
        const char* name;
        AlertReadings readings;
        std::string_view key;
        bool flagBefore;
        // When this is set, the row checks the alert alone and flagAfter is not looked at.
        std::optional<DueAlert> fires; // when the flag is not set
        std::optional<bool> flagAfter; // stored flag after a run where nothing was sent
    };
    // A fifth of 10 GB is 2 GB. Exactly that much still counts as normal and clears the flag; a
    // single byte more fires.
    const BrowserUsageReading fifth{.largestProcessBytes = 2 * GB, .physicalMemoryBytes = 10 * GB};
    const BrowserUsageReading heavier{.largestProcessBytes = 2 * GB + 1, .physicalMemoryBytes = 10 * GB};
    // Free space and trash have one bound each: 10 GB free clears and one byte less fires, 2 GB of
    // trash clears and one byte more fires. Lost space has two, firing from 20 GB and clearing
    // below 10 GB. At 15 GB a set flag stays set and an unset one stays unset, so a value wavering
    // between the bounds causes no repeated alerts.
    const Case cases[] = {
        {"free at threshold clears", freeSpace(10 * GB), AlertSchedule::lowSpaceSentKey, true, {}, false},
        {"free one byte less fires", freeSpace(10 * GB - 1), AlertSchedule::lowSpaceSentKey, false,
         DueAlert::lowSpace(10 * GB - 1), std::nullopt},
        {"trash at threshold clears",
         {.trashSize = 2 * GB, .now = t0},
         AlertSchedule::trashSentKey,
         true,
         {},
         false},
        {"trash one byte more fires",
         {.trashSize = 2 * GB + 1, .now = t0},
         AlertSchedule::trashSentKey,
         false,
         DueAlert::fullTrash(2 * GB + 1),
         std::nullopt},
        {"chrome at a fifth clears",
         {.chrome = fifth, .now = t0},
         AlertSchedule::heavyChromeSentKey,
         true,
         {},
         false},
        {"chrome above a fifth fires",
         {.chrome = heavier, .now = t0},
         AlertSchedule::heavyChromeSentKey,
         false,
         DueAlert::heavyChrome(),
         std::nullopt},
        {"shrink between bounds keeps a set flag",
         {.freeSpaceLost = 15 * GB, .now = t0},
         AlertSchedule::fastShrinkSentKey,
         true,
         {},
         true},
        {"shrink between bounds does not fire",
         {.freeSpaceLost = 15 * GB, .now = t0},
         AlertSchedule::fastShrinkSentKey,
         false,
         {},
         std::nullopt},
        {"shrink just below the lower bound clears",
         {.freeSpaceLost = 10 * GB - 1, .now = t0},
         AlertSchedule::fastShrinkSentKey,
         true,
         {},
         false},
        {"shrink at the upper bound fires",
         {.freeSpaceLost = 20 * GB, .now = t0},
         AlertSchedule::fastShrinkSentKey,
         false,
         DueAlert::fastShrink(20 * GB),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScheduleFixture f;
        // With flagBefore false the key is left out of the store entirely, so a row that expects
        // no value afterwards also proves that nothing was written.
        if (c.flagBefore) f.store.set(PreferenceValue(true), c.key);
        const auto pending = f.schedule.pending(c.readings);
        if (c.fires) {
            EXPECT_EQ(pending, std::vector<DueAlert>{*c.fires});
        } else {
            EXPECT_TRUE(pending.empty());
            EXPECT_EQ(f.flag(c.key), c.flagAfter);
        }
    }
}

// The stored flag marks a message as already given. Falling from 5 to 4 to 3 GB stays silent,
// reaching 10 GB clears the flag, and 9 GB is then news again.
TEST(AlertScheduleTest, AnAlertIsSentOnceUntilItsConditionClears) {
    ScheduleFixture f;
    EXPECT_EQ(f.due(freeSpace(5 * GB)), std::vector<DueAlert>{DueAlert::lowSpace(5 * GB)});
    EXPECT_EQ(f.flag(AlertSchedule::lowSpaceSentKey), true);
    EXPECT_TRUE(f.due(freeSpace(4 * GB)).empty());
    EXPECT_TRUE(f.due(freeSpace(3 * GB)).empty());
    EXPECT_TRUE(f.due(freeSpace(10 * GB)).empty()); // back at the threshold: cleared
    EXPECT_EQ(f.due(freeSpace(9 * GB)), std::vector<DueAlert>{DueAlert::lowSpace(9 * GB)});
}

// A switched-off alert neither sets nor clears its flag while space is low: true stays true and
// false stays false. Since nothing is due, the user is not asked for permission either.
TEST(AlertScheduleTest, DisabledAlertKeepsItsFlagWhileTheConditionHolds) {
    ScheduleFixture f;
    f.settings.warnsLowSpace = false;
    f.store.set(PreferenceValue(true), AlertSchedule::lowSpaceSentKey);
    EXPECT_TRUE(f.due(freeSpace(1 * GB)).empty());
    EXPECT_EQ(f.flag(AlertSchedule::lowSpaceSentKey), true);
    f.store.set(PreferenceValue(false), AlertSchedule::lowSpaceSentKey);
    EXPECT_TRUE(f.due(freeSpace(1 * GB)).empty());
    EXPECT_EQ(f.flag(AlertSchedule::lowSpaceSentKey), false);
    EXPECT_EQ(f.asked, 0);
}

// A text "true" and a number 1 are not accepted as the flag. An odd value in the file thus leads
// to one more alert rather than to a warning held back for good.
TEST(AlertScheduleTest, FlagsOfAnotherTypeCountAsNotSent) {
    ScheduleFixture f;
    f.store.set(PreferenceValue("true"), AlertSchedule::lowSpaceSentKey);
    EXPECT_EQ(f.schedule.pending(freeSpace(1 * GB)).size(), 1u);
    f.store.set(PreferenceValue(1), AlertSchedule::lowSpaceSentKey);
    EXPECT_EQ(f.schedule.pending(freeSpace(1 * GB)).size(), 1u);
}

// A missing trash size is not the same as an empty trash. Read as zero it would clear the flag,
// and the next real reading could repeat the alert.
TEST(AlertScheduleTest, MissingReadingsSkipTheirAlertsFlagsIncluded) {
    ScheduleFixture f;
    f.store.set(PreferenceValue(true), AlertSchedule::trashSentKey);
    EXPECT_TRUE(f.due({.now = t0}).empty());
    EXPECT_EQ(f.flag(AlertSchedule::trashSentKey), true);
    EXPECT_EQ(f.asked, 0);
}

TEST(AlertScheduleTest, OrderFollowsTheChecks) {
    ScheduleFixture f;
    // Every value is beyond its bound: 1 byte free, 3 GB of trash over 2 GB, 9 of 10 bytes used by
    // the browser where a fifth is 2, and 25 GB lost over 20 GB.
    const AlertReadings all{.freeSpace = 1,
                            .trashSize = 3 * GB,
                            .chrome =
                                BrowserUsageReading{.largestProcessBytes = 9, .physicalMemoryBytes = 10},
                            .freeSpaceLost = 25 * GB,
                            .now = t0};
    const auto sent = f.due(all);
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].kind, Kind::lowSpace);
    EXPECT_EQ(sent[1].kind, Kind::fullTrash);
    EXPECT_EQ(sent[2].kind, Kind::heavyChrome);
    EXPECT_EQ(sent[3].kind, Kind::fastShrink);
    // One request for permission covers all four alerts.
    EXPECT_EQ(f.asked, 1);
}

// A refusal is not remembered and does not mark the alert as sent, so the third call, now allowed,
// still delivers it.
TEST(AlertScheduleTest, RefusedPermissionRecordsNothingAndAsksAgain) {
    ScheduleFixture f;
    EXPECT_TRUE(f.due(freeSpace(1 * GB), false).empty());
    EXPECT_TRUE(f.due(freeSpace(1 * GB), false).empty());
    EXPECT_EQ(f.asked, 2);
    EXPECT_NE(f.flag(AlertSchedule::lowSpaceSentKey), true);
    EXPECT_EQ(f.due(freeSpace(1 * GB)).size(), 1u);
}

TEST(AlertScheduleTest, SettingChangedWhilePermissionIsAskedDropsTheAlert) {
    ScheduleFixture f;
    const AlertReadings readings{.freeSpace = 1 * GB, .trashSize = 5 * GB, .now = t0};
    const auto sent = f.schedule.due(
        readings,
        [&] {
            // Changes the setting from inside the permission callback, when 5 GB of trash was
            // already found due. Dropping that alert takes a second look at the settings after the
            // answer, and its flag must not be set.
            f.settings.warnsFullTrash = false;
            return true;
        },
        [](const DueAlert&) { return true; });
    EXPECT_EQ(sent, std::vector<DueAlert>{DueAlert::lowSpace(1 * GB)});
    EXPECT_NE(f.flag(AlertSchedule::trashSentKey), true);
}

// Success is recorded alert by alert, after the callback accepted it. One refusal neither stops
// the later alerts nor marks the refused one as sent.
TEST(AlertScheduleTest, AlertTheServerDidNotAcceptStaysDue) {
    ScheduleFixture f;
    f.settings.remindsVezodEdav = true;
    // Eight days is past the seven-day interval, so the reminder is due together with low space
    // and full trash, which makes three offers.
    f.store.set(PreferenceValue(t0 - 8 * 24h), AlertSchedule::remindingSinceKey);
    const AlertReadings readings{.freeSpace = 1 * GB, .trashSize = 5 * GB, .now = t0};
    std::vector<DueAlert> offered;
    const auto refuseAllButTrash = [&](const DueAlert& alert) {
        offered.push_back(alert);
        return alert.kind == Kind::fullTrash;
    };
    EXPECT_EQ(f.due(readings, true, refuseAllButTrash), std::vector<DueAlert>{DueAlert::fullTrash(5 * GB)});
    EXPECT_EQ(offered.size(), 3u);
    EXPECT_NE(f.flag(AlertSchedule::lowSpaceSentKey), true);
    // The reminder's date is held back too. Had it been stored despite the refusal, the next
    // reminder would come a whole interval later.
    EXPECT_FALSE(f.store.object(AlertSchedule::lastReminderKey));

    // Next evaluation: what failed is offered again, what was accepted is not.
    EXPECT_EQ(f.due(readings), (std::vector<DueAlert>{DueAlert::lowSpace(1 * GB), DueAlert::vezodEdav()}));
    // The stored date is the moment given in the readings, not the time at which the test runs.
    EXPECT_EQ(f.store.object(AlertSchedule::lastReminderKey)->date(), t0);
}

// A moment given in UTC.
Date localTime(int year, int month, int day, int hour) {
    // The fields count from 1900 and from month zero, so March 2024 is year 124 and month 2.
    // timegm reads them as UTC, independent of the machine's time zone.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

TEST(AlertScheduleTest, ReminderIntervalsCountCalendarDaysAndMonths) {
    // 12:00 UTC less one hour is 11:00 UTC, noon in Berlin. Summer time begins there on 31 March
    // 2024, so noon a week later is 10:00 UTC, one hour less than seven full days.
    const Date march28 = localTime(2024, 3, 28, 12) - 1h; // 12:00 in Berlin (UTC+1)
    // Across the change to summer time a week is one hour short of 7 × 86 400 seconds.
    EXPECT_EQ(nextReminder(ReminderInterval::weekly, march28, "Europe/Berlin"), march28 + 7 * 24h - 1h);
    // Three days later is 31 March itself. Noon comes after that night's change, so the hour is
    // already missing.
    EXPECT_EQ(nextReminder(ReminderInterval::threeDays, march28, "Europe/Berlin"), march28 + 3 * 24h - 1h);
    EXPECT_EQ(nextReminder(ReminderInterval::biweekly, t0, "UTC"), t0 + 14 * 24h);
    // February has no 31st, so the date moves back to the month's last day: the 29th in the leap
    // year 2024, the 28th in 2023, with the hour kept.
    EXPECT_EQ(nextReminder(ReminderInterval::monthly, localTime(2024, 1, 31, 9), "UTC"),
              localTime(2024, 2, 29, 9));
    EXPECT_EQ(nextReminder(ReminderInterval::monthly, localTime(2023, 1, 31, 9), "UTC"),
              localTime(2023, 2, 28, 9));
}

// The interval counts from the latest of three stored moments: when reminding began, the last run
// and the last reminder.
TEST(AlertScheduleTest, ReminderComesOneIntervalAfterTheLatestOfStartRunAndReminder) {
    ScheduleFixture f;
    f.settings.remindsVezodEdav = true;
    // The first evaluation finds no starting point, stores its own moment as one and sends
    // nothing.
    EXPECT_TRUE(f.due({.now = t0}).empty());
    EXPECT_EQ(f.store.object(AlertSchedule::remindingSinceKey)->date(), t0);

    EXPECT_TRUE(f.due({.now = t0 + 7 * 24h - 1s}).empty());
    EXPECT_EQ(f.due({.now = t0 + 7 * 24h}), std::vector<DueAlert>{DueAlert::vezodEdav()});
    EXPECT_TRUE(f.due({.now = t0 + 8 * 24h}).empty()); // the reminder pushed the next one

    // The reminder of day 7 alone would make the next one due on day 14. The run on day 10 is
    // later and moves it to day 17, so day 15 stays silent.
    f.store.set(PreferenceValue(t0 + 10 * 24h), AlertSchedule::lastRunKey);
    EXPECT_TRUE(f.due({.now = t0 + 15 * 24h}).empty());
    EXPECT_EQ(f.due({.now = t0 + 17 * 24h}).size(), 1u);

    // A wrongly typed run date counts as none.
    ScheduleFixture g;
    g.settings.remindsVezodEdav = true;
    g.store.set(PreferenceValue(t0), AlertSchedule::remindingSinceKey);
    g.store.set(PreferenceValue("soon"), AlertSchedule::lastRunKey);
    EXPECT_FALSE(g.schedule.lastVezodEdav());
    // With the unreadable run date ignored, the start at t0 counts, and seven days later the
    // reminder is due.
    EXPECT_EQ(g.due({.now = t0 + 7 * 24h}).size(), 1u);

    // So does one the clock cannot count, from a file written elsewhere.
    const PreferenceValue::Date year4001{std::chrono::seconds(64'092'211'200)};
    g.store.set(PreferenceValue(year4001), AlertSchedule::lastRunKey);
    EXPECT_FALSE(g.schedule.lastVezodEdav());
}

// Reminders are off in the fixture, yet the first evaluation stores its moment, here day 30, as
// the start of the period.
TEST(AlertScheduleTest, ReminderPeriodStartsEvenWhileRemindersAreOff) {
    ScheduleFixture f;
    EXPECT_TRUE(f.due({.now = t0 + 30 * 24h}).empty());
    EXPECT_EQ(f.store.object(AlertSchedule::remindingSinceKey)->date(), t0 + 30 * 24h);
}

TEST(DueAlertTest, TextsAndAreas) {
    // The amount is formatted by the same function the alert is expected to use, so this checks
    // the sentence around it and not the number format.
    EXPECT_EQ(DueAlert::lowSpace(5 * GB).body(), "Auf dem Startvolume sind nur noch " +
                                                     formattedBytes(5 * GB) +
                                                     " frei. Öffne Kestrane, um zu sehen, was weg kann.");
    EXPECT_EQ(DueAlert::keepAwakeEnded(KeepAwakeEndReason::timeUp).body(), "");
    EXPECT_EQ(DueAlert::keepAwakeEnded(KeepAwakeEndReason::appQuit).body(),
              "Das Wachhalten endete, weil die gewählte App beendet wurde.");
    EXPECT_EQ(DueAlert::vezodEdav().title(), "Zeit für Vezod Edav");
    // The amount is part of equality. The list comparisons in the tests above depend on this to
    // tell a 5 GB warning from a 9 GB one.
    EXPECT_NE(DueAlert::lowSpace(1), DueAlert::lowSpace(2));

    const std::pair<DueAlert, AppArea> areas[] = {
        {DueAlert::lowSpace(1), AppArea::vezodEdav},
        {DueAlert::fullTrash(1), AppArea::performance},
        {DueAlert::fastShrink(1), AppArea::storage},
        {DueAlert::keepAwakeEnded(KeepAwakeEndReason::unplugged), AppArea::keepAwake},
        {DueAlert::vezodEdav(), AppArea::vezodEdav},
        {DueAlert::heavyChrome(), AppArea::tools},
    };
    for (const auto& [alert, area] : areas)
        EXPECT_EQ(alert.area(), area) << alert.title();
}

// The watcher over a clock the test moves; each check takes 30 seconds.
struct FakeClock final : ContinuousClock {
    // Tests note this value at the start and work relative to it, so the starting figure itself
    // has no meaning.
    std::chrono::nanoseconds time{1000s};
    std::chrono::nanoseconds now() const override { return time; }
};

// Grants permission and accepts every alert while keeping a copy, so whatever is missing from the
// list was held back by the schedule or the watcher.
struct RecordingPoster final : NotificationPoster {
    bool available = true;
    std::vector<DueAlert> posted;
    bool isAvailable() const override { return available; }
    bool mayPost() override { return true; }
    bool post(const DueAlert& alert) override {
        posted.push_back(alert);
        return true;
    }
};

TEST(AlertWatcherTest, ChecksAMinuteAfterStartThenFifteenMinutesAfterEachCheckEnds) {
    ScheduleFixture f;
    FakeClock clock;
    RecordingPoster poster;
    std::vector<std::chrono::nanoseconds> checks;
    AlertSensors sensors;
    // Standing in for a slow reading, this notes when the check began and then moves the clock on
    // by 30 seconds. That is what separates the start of a check from its end.
    sensors.freeSpace = [&]() -> std::optional<std::int64_t> {
        checks.push_back(clock.time);
        clock.time += 30s;
        return 1 * GB;
    };
    sensors.now = [] { return t0; };
    AlertWatcher watcher(f.schedule, poster, sensors, clock);

    // Before start() there is no next check, so the remaining time is empty rather than zero.
    EXPECT_FALSE(watcher.checkIfDue());
    EXPECT_FALSE(watcher.untilNextCheck());
    watcher.start();
    const auto started = clock.time;
    watcher.start(); // a second start changes nothing
    clock.time = started + 59s;
    EXPECT_FALSE(watcher.checkIfDue());
    clock.time = started + 60s;
    EXPECT_TRUE(watcher.checkIfDue());
    EXPECT_EQ(poster.posted, std::vector<DueAlert>{DueAlert::lowSpace(1 * GB)});

    // The check began at 60 seconds and took 30, so it ended at 90. The next one is due 900
    // seconds after that, at 990, and not at 960.
    const auto firstEnded = started + 90s;
    EXPECT_EQ(watcher.untilNextCheck(), std::chrono::nanoseconds(900s));
    clock.time = firstEnded + 899s;
    EXPECT_FALSE(watcher.checkIfDue());
    clock.time = firstEnded + 3600s; // slept through it: runs on waking
    // Long overdue, the remaining time is zero and not negative.
    EXPECT_EQ(watcher.untilNextCheck(), std::chrono::nanoseconds(0));
    EXPECT_TRUE(watcher.checkIfDue());
    // One check makes up for the whole gap; the quarter hours missed in between are not run one
    // after another.
    EXPECT_EQ(checks, (std::vector<std::chrono::nanoseconds>{started + 60s, firstEnded + 3600s}));
    EXPECT_EQ(poster.posted.size(), 1u); // still low, already said
}

// With notifications unavailable start() has no effect, so even an hour later no check is due.
TEST(AlertWatcherTest, DoesNotStartWithoutNotifications) {
    ScheduleFixture f;
    FakeClock clock;
    RecordingPoster poster;
    poster.available = false;
    AlertWatcher watcher(f.schedule, poster, AlertSensors{}, clock);
    watcher.start();
    EXPECT_FALSE(watcher.isStarted());
    clock.time += 3600s;
    EXPECT_FALSE(watcher.checkIfDue());
}

// Without a free space reading there is nothing to record, so the history callback is not called.
// Once a reading of 7 exists, the callback's answer of 5 becomes the loss.
TEST(AlertSensorsTest, NoStorageSampleWithoutFreeSpace) {
    int notes = 0;
    AlertSensors sensors;
    sensors.freeSpace = [] { return std::optional<std::int64_t>(); };
    sensors.noteFree = [&](std::int64_t, Date) {
        ++notes;
        return std::optional<std::int64_t>(5);
    };
    EXPECT_FALSE(sensors.read().freeSpaceLost);
    EXPECT_EQ(notes, 0);
    sensors.freeSpace = [] { return std::optional<std::int64_t>(7); };
    EXPECT_EQ(sensors.read().freeSpaceLost, 5);
    EXPECT_TRUE(AlertSensors::startupFreeSpace().has_value());
}

// Works on the history in the user's home folder as UserHome reports it. One sample is expected
// after one reading, so that history has to be empty when the test begins.
TEST(AlertSensorsTest, LiveSensorsFeedTheUsersStorageHistory) {
    AlertSensors sensors = AlertSensors::live();
    const auto first = sensors.read();
    ASSERT_TRUE(first.freeSpace);
    const auto history = StorageHistory::live(UserHome::url());
    ASSERT_EQ(history.load().samples.size(), 1u) << history.samplesFile();
    // The next check reads the loss against that sample.
    EXPECT_TRUE(sensors.read().freeSpaceLost.has_value());
}

} // namespace
} // namespace kestrane
