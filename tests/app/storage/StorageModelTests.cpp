// The storage overview model over a fixture home with an injected clock: which snapshot it
// compares with, what a measurement stores, and whose System Data rows count.
#include "app/storage/StorageModel.h"
#include "tests/app/storage/StorageFixture.h"
#include "tests/support/gui/QmlHarness.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storagetest::allocated;
using testing::QmlHarness;
using Date = std::chrono::system_clock::time_point;

// The clock, the free space and the read counter live in shared pointers which the model's
// readings copy. A test can therefore change a value after the model was built and the next
// measurement sees it, and a reading still running on another thread keeps its values alive.
struct Overview : storagetest::StorageWorld {
    // 9:00 UTC on 10 March 2026. Steps of an hour or two stay within that day in the history's UTC
    // calendar, and a step of 24 hours reaches the next.
    std::shared_ptr<Date> now =
        std::make_shared<Date>(std::chrono::sys_days{std::chrono::year{2026} / 3 / 10} + 9h);
    // An empty inner optional stands for free space that could not be read.
    std::shared_ptr<std::optional<std::int64_t>> free =
        std::make_shared<std::optional<std::int64_t>>(80'000'000'000);
    std::shared_ptr<std::atomic<int>> partReads = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<StorageModel> model;

    Overview() {
        StorageReadings readings{
            .now = [clock = now] { return *clock; },
            .freeSpace = [free = free] { return *free; },
            .fullAccess = [](const fs::path&) { return true; },
            .systemData =
                [reads = partReads](std::stop_token) {
                    ++*reads;
                    // The part carries no size, which the row list shows as not measured.
                    return std::vector<SystemDataPart>{{"logs", "Logs", "", std::nullopt, false}};
                },
            .calendar = StorageHistory::Calendar{"UTC"}};
        model = std::make_unique<StorageModel>(context, std::move(readings));
    }

    // A measurement also reads System Data, which has a busy flag of its own, so both must be down
    // before results are checked.
    bool measured() {
        model->measure();
        return QmlHarness::waitFor([this] { return !model->isBusy() && !model->isReadingParts(); }, 30s);
    }
    // Only the date differs between these snapshots; there are no folders to compare.
    StorageSnapshot snapshot(Date date) const {
        return StorageSnapshot{.date = date, .free = 1, .floor = 25'000'000, .folders = {}, .unreadable = {}};
    }
};

TEST(StorageModel, ComparesWithTheChosenEarlierSnapshotElseTheSecondNewest) {
    Overview overview;
    EXPECT_FALSE(overview.model->compared());
    EXPECT_TRUE(overview.model->changes().empty());

    // One snapshot on each of three UTC days, so that none replaces another.
    const Date a = *overview.now, b = a + 24h, c = b + 24h;
    // Records through the same context the model uses, so load() below finds these snapshots
    // without any measurement.
    const auto history = overview.context.storageHistory();
    for (Date date : {a, b, c})
        history.record(overview.snapshot(date), {"UTC"});
    bool loaded = false;
    overview.model->load([&loaded] { loaded = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&loaded] { return loaded; }));
    ASSERT_EQ(overview.model->snapshots().size(), 3u);

    // The newest snapshot, c, is the one being compared, so it cannot be its own baseline and
    // falls back to b. The same happens with no choice and with a + 1h, a time at which nothing
    // was recorded. Only a is an earlier snapshot that exists.
    const struct {
        std::optional<Date> baseline;
        Date compared;
    } cases[] = {{std::nullopt, b}, {a, a}, {c, b}, {a + 1h, b}};
    for (const auto& each : cases) {
        overview.model->setBaseline(each.baseline);
        ASSERT_TRUE(overview.model->compared());
        EXPECT_EQ(overview.model->compared()->date, each.compared);
    }
    // The picker offers the two earlier ones, newest first.
    EXPECT_EQ(overview.model->earlierTitles().size(), 2);
}

TEST(StorageModel, OnlyTheFolderThatGrewByMoreThanTheMinimumIsListedAndADayKeepsItsFirstSnapshot) {
    Overview overview;
    // Both folders get a file before the first measurement, so later growth is measured against
    // folders that already existed.
    allocated(overview.home() / "A/base.bin", 40'000'000);
    allocated(overview.home() / "B/base.bin", 40'000'000);
    ASSERT_TRUE(overview.measured());
    ASSERT_EQ(overview.model->snapshots().size(), 1u);
    EXPECT_FALSE(overview.model->compared());

    // A grows by 150 MB and B by 60 MB, on either side of the minimum for a listed change.
    const auto grown = storagetest::allocatedBytes(allocated(overview.home() / "A/grown.bin", 150'000'000));
    allocated(overview.home() / "B/grown.bin", 60'000'000);
    *overview.now += 1h;
    ASSERT_TRUE(overview.measured());
    const auto changes = overview.model->changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.front().path, "A");
    // base.bin is in both snapshots and cancels out, leaving just the new file's allocated bytes.
    EXPECT_EQ(changes.front().delta(), grown);

    // A third measurement the same day replaces the second and keeps the first.
    const Date first = overview.model->snapshots().front().date;
    *overview.now += 1h;
    ASSERT_TRUE(overview.measured());
    // The snapshots were taken at 9:00, 10:00 and 11:00. The one from 10:00 is gone, which leaves
    // the day's first and its latest.
    ASSERT_EQ(overview.model->snapshots().size(), 2u);
    EXPECT_EQ(overview.model->snapshots().front().date, first);
    EXPECT_EQ(overview.model->snapshots().back().date, *overview.now);

    // Over three days the picker offers the two older ones; a measurement resets the choice.
    *overview.now += 24h;
    ASSERT_TRUE(overview.measured());
    *overview.now += 24h;
    ASSERT_TRUE(overview.measured());
    // The newest snapshot is what the others are compared with, so the picker has one entry fewer
    // than there are snapshots.
    EXPECT_EQ(overview.model->earlierTitles().size(), overview.model->snapshotCount() - 1);
    // The last position in the picker, thus the oldest snapshot. With three snapshots the
    // positions are 0 and 1, and this chooses 1.
    overview.model->compareWith(overview.model->snapshotCount() - 2);
    EXPECT_TRUE(overview.model->baseline());
    ASSERT_TRUE(overview.measured());
    EXPECT_FALSE(overview.model->baseline());
    // Position 0 is the newest of the earlier snapshots, the default when nothing is chosen.
    EXPECT_EQ(overview.model->comparedPosition(), 0);
}

TEST(StorageModel, UnreadableFreeSpaceStoresNothingYetReadsSystemDataAgain) {
    Overview overview;
    ASSERT_TRUE(overview.measured());
    ASSERT_EQ(overview.model->snapshots().size(), 1u);
    // Taken after the first measurement, so the check below counts only the reads of the second.
    const int reads = *overview.partReads;
    *overview.free = std::nullopt;
    *overview.now += 48h;
    ASSERT_TRUE(overview.measured());
    // Two days have passed, so a stored snapshot would have been added rather than replacing the
    // first. A count still at one shows that nothing was written.
    EXPECT_EQ(overview.model->snapshots().size(), 1u);
    EXPECT_EQ(*overview.partReads, reads + 1);
    ASSERT_EQ(overview.model->partList()->count(), 1);
    EXPECT_EQ(
        overview.model->partList()->rows().front().value(QStringLiteral("value")).toString().toStdString(),
        "Nicht gemessen");
}

TEST(StorageModel, OnlyTheNewestSystemDataReadReplacesTheRowsAndClearsTheFlag) {
    storagetest::StorageWorld world;
    // Each promise holds back one read, which lets the test decide the order in which the two
    // finish.
    auto older = std::make_shared<std::promise<void>>();
    auto newer = std::make_shared<std::promise<void>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    StorageReadings readings{.systemData = [=](std::stop_token) {
        // The number is taken atomically on entry, and the first read waits on older, the second
        // on newer. The promises are captured as shared pointers because the reads run outside
        // this function's control.
        const int call = ++*calls;
        (call == 1 ? older : newer)->get_future().wait();
        return std::vector<SystemDataPart>{{call == 1 ? "old" : "new", "T", "", 1, false}};
    }};
    StorageModel model(world.context, readings);
    model.readSystemData();
    // The first read must have taken its number before the second starts, or the two could swap
    // promises.
    ASSERT_TRUE(QmlHarness::waitFor([&calls] { return *calls == 1; }));
    model.readSystemData();
    ASSERT_TRUE(QmlHarness::waitFor([&calls] { return *calls == 2; }));
    older->set_value();
    // The condition is never true, so this simply lets 200 ms pass for the outdated result to
    // arrive and be dropped.
    QmlHarness::waitFor([] { return false; }, 200ms);
    // The older read has ended, but the flag belongs to the newest one, which is still held back.
    EXPECT_TRUE(model.isReadingParts());
    EXPECT_TRUE(model.parts().empty());
    newer->set_value();
    ASSERT_TRUE(QmlHarness::waitFor([&model] { return !model.isReadingParts(); }));
    ASSERT_EQ(model.parts().size(), 1u);
    EXPECT_EQ(model.parts().front().id, "new");
}

// A stored history may be large: its comparison runs on a worker while the window stays live, and
// a comparison that ends late never replaces the rows of a newer one.
TEST(StorageModel, ComparesOnAWorkerAndKeepsTheNewestComparisonsRows) {
    storagetest::StorageWorld world;
    const auto gui = std::this_thread::get_id();
    // Records the thread of each comparison in order of arrival. Its length also serves as the
    // number of the next call.
    auto threads = std::make_shared<std::vector<std::thread::id>>();
    auto mutex = std::make_shared<std::mutex>();
    auto releases = std::make_shared<std::vector<std::shared_future<void>>>();
    std::vector<std::promise<void>> gates(2);
    for (auto& gate : gates)
        releases->push_back(gate.get_future().share());
    StorageReadings readings{.compare = [=](const StorageSnapshot& from, const StorageSnapshot&) {
        std::size_t call = 0;
        {
            // Number and entry are taken under one lock, so two comparisons cannot get the same
            // gate. The lock is released before the wait below, otherwise the second comparison
            // and the test's own checks would block.
            const std::lock_guard lock(*mutex);
            call = threads->size();
            threads->push_back(std::this_thread::get_id());
        }
        // Bounded, so a comparison on the GUI thread ends the test rather than hanging it.
        if (call < releases->size()) (*releases)[call].wait_for(10s);
        // The first recorded day is the clock's epoch, Date{}, so the row's path tells which
        // baseline produced it.
        const std::string path = from.date == Date{} ? "first day" : "second day";
        return std::vector<StorageChange>{{path, 0, 200'000'000}};
    }};
    StorageModel model(world.context, readings);
    const auto history = world.context.storageHistory();
    const StorageSnapshot empty{.floor = 25'000'000, .unreadable = std::vector<std::string>{}};
    for (int day = 0; day < 3; ++day) {
        StorageSnapshot each = empty;
        // Gives the epoch and the two days after it, one snapshot for each UTC day.
        each.date = Date{} + std::chrono::hours(24 * day);
        history.record(each, {"UTC"});
    }
    bool loaded = false;
    model.load([&loaded] { loaded = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&loaded] { return loaded; }, 5s));
    // The first comparison must have reached the worker before the second is asked for, or the
    // gates below would open in the other order.
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] {
            const std::lock_guard lock(*mutex);
            return model.isComparing() && threads->size() == 1;
        },
        5s));
    // Position 0 is the second day, which the load already compares with by default. Position 1 is
    // the first day, so this starts a different comparison while the other still waits.
    model.compareWith(1);
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] {
            const std::lock_guard lock(*mutex);
            return threads->size() == 2;
        },
        5s));
    // Both comparisons are held at their gates, so there can be no rows yet.
    EXPECT_EQ(model.changeList()->count(), 0);
    // The comparison with the first day, asked for last, ends first; the one with the second day
    // ends after it and is dropped.
    gates[1].set_value();
    // The flag drops when the newest comparison ends, even though the older one is still waiting.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !model.isComparing(); }, 5s));
    gates[0].set_value();
    // Leaves the late result 200 ms to arrive, so that a wrong replacement would show in the
    // checks below.
    QmlHarness::waitFor([] { return false; }, 200ms);
    ASSERT_EQ(model.changeList()->count(), 1);
    EXPECT_EQ(model.changeList()->rows().front().value(QStringLiteral("path")).toString(), "first day");
    // The workers write this list under the same mutex.
    const std::lock_guard lock(*mutex);
    for (const auto& thread : *threads)
        EXPECT_NE(thread, gui);
}

} // namespace
} // namespace kestrane::ui
