// The "Zustand" page in a real window over fixture hwmon sensors: the first readings, the
// temperatures group with its fan row, the speed test from the header, and no temperature reading
// while the window is hidden. A screenshot of each step lands in the build folder.
#include "app/health/HealthModel.h"
#include "engine/cleanup/ScanContext.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/KernelTree.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::KernelTree;
using testing::QmlHarness;

// The members are destroyed in reverse order: first the harness with its window, then the model,
// then the sensors and counters its readers use. The readers hold a pointer to this object, so it
// has to stay where it was built.
struct Screen {
    testing::TempDir home{"home"};
    KernelTree sensors;
    std::atomic<int> thermalReadings = 0;
    std::atomic<bool> speedMayEnd = false;
    std::unique_ptr<HealthModel> model;
    QmlHarness harness;

    Screen() {
        // The kernel gives hwmon temperatures in thousandths of a degree, so these are 47 and 51
        // °C. The fan below belongs to a second device and is given in revolutions per minute.
        sensors.coreTemperatures("hwmon0", {47000, 51000});
        sensors.sys("class/hwmon/hwmon1/name", "thinkpad\n");
        sensors.sys("class/hwmon/hwmon1/fan1_input", "2430\n");
        HealthModel::Readers readers;
        readers.battery = [] { return std::nullopt; };
        readers.drive = [] { return std::nullopt; };
        readers.thermals = [this] {
            // Counts before it reads, so a reading that is under way already shows in the number
            // the test polls.
            ++thermalReadings;
            return MacHealth::thermals(HardwareSensors(sensors.sys(), sensors.proc()));
        };
        readers.speedTest = [this](const fs::path&, std::stop_token stop) {
            // Keeps the measurement running until the test lets it end, so that the page's running
            // state can be seen and photographed without a race. A stop ends the loop too, or a
            // cancelled run would spin on.
            while (!speedMayEnd && !stop.stop_requested())
                std::this_thread::yield();
            // Checked after the loop, so a stop wins even when speedMayEnd was set at the same
            // time.
            if (stop.stop_requested()) throw SpeedTestError::cancelled();
            return SpeedTestResult{1073741824, 1.5e9, 2.8e9};
        };
        readers.diagnosis = [](std::stop_token) {
            PerformanceDiagnosis found;
            found.busy = {{4242, "Indexer", 31.0, 0.9}};
            return std::optional(found);
        };
        model = std::make_unique<HealthModel>(testing::fixtureContext({home.path()}, testing::neverTrashes()),
                                              nullptr, std::move(readers));
    }

    // The interval of 0.05 seconds makes the page read the temperatures about twenty times a
    // second, which keeps the waits in the test short. The view gets a plain pointer, and the
    // model stays owned by this object.
    bool show() {
        return harness.show(
                   QStringLiteral("import Kestrane.Kit\nimport Kestrane.Health\n"
                                  "HealthView { WindowVisibility.tracks: true; thermalInterval: 0.05 }"),
                   {{QStringLiteral("model"), QVariant::fromValue(model.get())}}, QSize(900, 760)) != nullptr;
    }
    QList<QQuickItem*> visibleItems(const QString& name) const {
        return QmlHarness::visibleItemsBelow(harness.window()->contentItem(), name);
    }
    QStringList visibleTexts(const QString& name) const {
        QStringList texts;
        for (QQuickItem* item : visibleItems(name))
            texts << item->property("text").toString();
        return texts;
    }
    QQuickItem* item(const QString& name) const {
        return QmlHarness::itemBelow(harness.window()->contentItem(), name);
    }
};

TEST(HealthScreen, ShowsSensorsAndFansMeasuresSpeedAndReadsNothingWhileHidden) {
    Screen screen;
    ASSERT_TRUE(screen.show());
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return screen.model->hasLoaded() && screen.model->hasDiagnosed(); }, 20s));
    // The model being ready does not mean that the view has built its rows, so the texts are
    // awaited before the lists below are compared once.
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        return screen.visibleTexts(QStringLiteral("listGroupTitleText"))
                   .contains("Temperaturen und Lüfter") &&
               screen.visibleTexts(QStringLiteral("healthRowTitle")).contains("Lüfter 1");
    }));
    const QStringList titles = screen.visibleTexts(QStringLiteral("listGroupTitleText"));
    EXPECT_EQ(titles, (QStringList{"Akku", "SSD", "Temperaturen und Lüfter", "Leistung"}));
    const QStringList notes = screen.visibleTexts(QStringLiteral("healthNote"));
    EXPECT_TRUE(notes.contains("Dieser Mac hat keinen Akku."));
    EXPECT_TRUE(notes.contains("Keine interne SSD gefunden."));
    EXPECT_TRUE(notes.contains("\"Geschwindigkeit messen\" schreibt 1 GB in eine Testdatei, liest sie zurück "
                               "und löscht sie danach."));
    EXPECT_TRUE(screen.visibleTexts(QStringLiteral("healthRowTitle")).contains("Indexer"));
    // The temperatures are read again and again while the window is visible.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.thermalReadings >= 3; }));
    screen.harness.screenshot(QStringLiteral("health-1-readings"));

    QQuickItem* button = screen.item(QStringLiteral("speedTestButton"));
    screen.harness.click(button);
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return screen.item(QStringLiteral("speedRunning"))->isVisible(); }));
    // The same button starts the measurement and cancels it, so its text is what tells the two
    // states apart.
    EXPECT_EQ(button->property("text").toString(), "Abbrechen");
    screen.harness.screenshot(QStringLiteral("health-2-measuring"));
    screen.speedMayEnd = true;
    // The reading rate has a row only once there is a result, so its title marks the end of the
    // measurement.
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return screen.visibleTexts(QStringLiteral("healthRowTitle")).contains("Lesegeschwindigkeit"); },
        20s));
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] { return button->property("text").toString() == QStringLiteral("Geschwindigkeit messen"); }));
    EXPECT_TRUE(screen.visibleTexts(QStringLiteral("healthRowValue")).contains("2,8 GB/s"))
        << screen.visibleTexts(QStringLiteral("healthRowValue")).join(QStringLiteral(" | ")).toStdString();
    screen.harness.screenshot(QStringLiteral("health-3-measured"));

    // Hidden, the page stops reading: the loop ends and no reading starts.
    screen.harness.window()->hide();
    QObject* polling = screen.harness.find(QStringLiteral("thermalPolling"));
    ASSERT_NE(polling, nullptr);
    // The loop has to be over before the count is taken, otherwise readings it still starts would
    // be counted against the hidden page.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !polling->property("polling").toBool(); }));
    const int readings = screen.thermalReadings;
    // Ten intervals of the page's loop; only a reading already under way may still arrive.
    QTest::qWait(500);
    // Without the stop about ten more readings would have arrived by now, so allowing one does not
    // hide a loop that goes on.
    EXPECT_LE(screen.thermalReadings, readings + 1);
}

} // namespace
} // namespace kestrane::ui
