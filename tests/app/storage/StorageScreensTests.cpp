// The storage overview and the large-files screen in a real window over a fixture home: what each
// shows before and after its first run, with screenshots under the build folder.
#include "app/core/IgnoreList.h"
#include "app/core/settings/UserDefaults.h"
#include "app/storage/LargeFilesModel.h"
#include "app/storage/StorageModel.h"
#include "tests/app/storage/StorageFixture.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/QmlHarness.h"

#include <QLocale>
#include <QQuickItem>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storagetest::allocated;
using testing::QmlHarness;
using Date = std::chrono::system_clock::time_point;

QQuickItem* itemIn(const QmlHarness& harness, const QString& name) {
    return QmlHarness::itemBelow(harness.window()->contentItem(), name);
}

bool shows(const QmlHarness& harness, const QString& name) {
    return QmlHarness::waitFor([&] {
        QQuickItem* found = itemIn(harness, name);
        return found && found->isVisible();
    });
}

TEST(StorageScreens, TheOverviewListsWhatGrewBetweenTwoMeasurements) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    storagetest::StorageWorld world;
    auto now = std::make_shared<Date>(std::chrono::sys_days{std::chrono::year{2026} / 5 / 4} + 10h);
    StorageReadings readings{.now = [now] { return *now; },
                             .freeSpace = [] { return std::optional<std::int64_t>(120'000'000'000); },
                             .fullAccess = [](const fs::path&) { return true; },
                             .systemData =
                                 [](std::stop_token) {
                                     return std::vector<SystemDataPart>{
                                         {"caches", "Caches", "Zwischenspeicher", 3'000'000'000, true},
                                         {"snapshots", "Schnappschüsse", "Lokal", std::nullopt, false}};
                                 },
                             .calendar = StorageHistory::Calendar{"UTC"}};
    StorageModel model(world.context, readings);
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral("import Kestrane.Storage\nStorageView {}"),
                           {{QStringLiteral("model"), QVariant::fromValue(&model)}}, QSize(960, 720)),
              nullptr);
    ASSERT_TRUE(shows(harness, QStringLiteral("scanStart")));
    harness.screenshot(QStringLiteral("storage-1-start"));

    allocated(world.home() / "A/base.bin", 30'000'256);
    const auto measure = [&] {
        model.measure();
        return QmlHarness::waitFor([&] { return !model.isBusy() && !model.isReadingParts(); }, 30s);
    };
    ASSERT_TRUE(measure());
    ASSERT_TRUE(shows(harness, QStringLiteral("firstStateText")));
    allocated(world.home() / "A/grown.bin", 150'003'712);
    *now += 26h;
    ASSERT_TRUE(measure());
    ASSERT_TRUE(shows(harness, QStringLiteral("change.A")));
    EXPECT_EQ(QmlHarness::itemBelow(itemIn(harness, QStringLiteral("change.A")), QStringLiteral("amount"))
                  ->property("text")
                  .toString(),
              QStringLiteral("+150 MB"));
    EXPECT_TRUE(itemIn(harness, QStringLiteral("summaryText"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("Benutzerordner am ")));
    EXPECT_EQ(
        QmlHarness::itemBelow(itemIn(harness, QStringLiteral("part.snapshots")), QStringLiteral("partValue"))
            ->property("text")
            .toString(),
        QStringLiteral("Nicht gemessen"));
    EXPECT_TRUE(
        QmlHarness::itemBelow(itemIn(harness, QStringLiteral("part.caches")), QStringLiteral("partValue"))
            ->property("text")
            .toString()
            .startsWith(QStringLiteral("mindestens ")));
    harness.screenshot(QStringLiteral("storage-2-changes"));
}

TEST(StorageScreens, TheLargeFilesTableShowsTheFoundFilesAndTheFilterText) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    storagetest::StorageWorld world;
    testing::TempDir settings{"settings"};
    UserDefaults defaults(settings.path() / "defaults.json");
    IgnoreList ignoreList(defaults);
    allocated(world.home() / "Movies/film.mov", 70'000'640);
    storagetest::lastOpened(allocated(world.home() / "Documents/alt.zip", 55'001'088), 400);
    LargeFilesModel model(world.context, IgnoreScope{&ignoreList, IgnoreArea::largeFiles});
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral("import Kestrane.Storage\nLargeFilesView {}"),
                           {{QStringLiteral("model"), QVariant::fromValue(&model)}}, QSize(1000, 700)),
              nullptr);
    ASSERT_TRUE(shows(harness, QStringLiteral("scanStart")));
    harness.screenshot(QStringLiteral("large-files-1-start"));
    harness.click(itemIn(harness, QStringLiteral("scanStartButton")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return model.hasScanned() && !model.isBusy(); }, 30s));
    ASSERT_TRUE(shows(harness, QStringLiteral("cell.1.film.mov")));
    ASSERT_TRUE(shows(harness, QStringLiteral("cell.4.alt.zip")));
    harness.click(
        QmlHarness::itemBelow(itemIn(harness, QStringLiteral("cell.0.film.mov")), QStringLiteral("check")));
    EXPECT_EQ(model.selectedSize(), 70'000'640);
    EXPECT_TRUE(itemIn(harness, QStringLiteral("trashButton"))->isEnabled());
    harness.screenshot(QStringLiteral("large-files-2-list"));

    FileFilter filter = model.filter();
    filter.minimumSize = 1'000'000'000;
    model.setFilter(filter);
    ASSERT_TRUE(shows(harness, QStringLiteral("emptyState")));
    EXPECT_FALSE(itemIn(harness, QStringLiteral("trashButton"))->isEnabled());
    harness.screenshot(QStringLiteral("large-files-3-filtered"));
}

} // namespace
} // namespace kestrane::ui
