// The iCloud release screen in a real window over the substitute drive: every state the page can
// be in, each with a screenshot, then the road from the start card through ticking, releasing and
// confirming to the banner and the rescans.
#include "app/storage/CloudOffloadModel.h"
#include "app/storage/FileKindColumn.h"
#include "engine/history/CleanupHistory.h"
#include "engine/storage/ICloudRelease.h"
#include "tests/app/storage/CloudFixture.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CloudFixture;
using testing::QmlHarness;

// A window with the release page over its own fixture. The member order matters on destruction:
// the harness goes first, then the model it displays, and only then the flags, script and mutex
// that the scanner reads through this.
struct CloudScreen : CloudFixture {
    // Guards scripted, which the test replaces while the scanner may be copying it on a worker
    // thread.
    std::mutex lock;
    CloudScan scripted;
    // Chooses between the scripted answer and a real engine scan of the substitute drive. Set it
    // before the first scan starts.
    bool useEngine = false;
    // Keeps a scan running for as long as the test needs to look at the progress state. Atomic
    // because test and scanner use it from different threads.
    std::atomic<bool> holdScan{false};
    std::unique_ptr<CloudOffloadModel> model;
    QmlHarness harness;

    CloudScreen() {
        model = std::make_unique<CloudOffloadModel>(
            context, CloudOffloadModel::Clock{}, [this](const ICloudDrive& scanned, std::stop_token stop) {
                // A stop request ends the wait too, so a cancelled scan does not hang while
                // holdScan is still set.
                while (holdScan && !stop.stop_requested())
                    std::this_thread::sleep_for(5ms);
                // Locked only after the hold, so script() can still swap the answer while a scan
                // is being held. An engine scan keeps the lock for its whole run.
                const std::lock_guard guard(lock);
                return useEngine ? ICloudRelease::scan(scanned, stop) : scripted;
            });
    }
    // Returns false if the page fails to load or the window does not become active in time. The
    // page receives a plain pointer; the model remains owned by this struct.
    bool show() {
        if (harness.show(QStringLiteral("import Kestrane.Storage\nCloudOffloadView {}"),
                         {{QStringLiteral("model"), QVariant::fromValue(model.get())}},
                         QSize(1000, 700)) == nullptr)
            return false;
        harness.window()->requestActivate();
        return QTest::qWaitForWindowActive(harness.window());
    }
    void script(CloudScan scan) {
        const std::lock_guard guard(lock);
        scripted = std::move(scan);
    }
    // Waits for a finished scan as well as an idle model, with a longer limit of 20 seconds. As in
    // any helper with ASSERT_TRUE, a timeout ends only this function and not the calling test.
    void scanNow() {
        model->scan();
        ASSERT_TRUE(QmlHarness::waitFor([&] { return model->hasScanned() && !model->isBusy(); }, 20s));
    }
    // Searches the window's content by name and gives null if nothing matches. Contents of popups
    // are reached through inPopup() instead.
    QQuickItem* item(const QString& name) const {
        return QmlHarness::itemBelow(harness.window()->contentItem(), name);
    }
    // A missing item counts as not visible, so a check for absence passes whether the page hides
    // the item or never creates it.
    bool visible(const QString& name) const {
        QQuickItem* found = item(name);
        return found != nullptr && found->isVisible();
    }
    // A missing item yields an empty string, so a comparison fails with a readable message instead
    // of dereferencing null.
    QString text(const QString& name) const {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    // Looks up the view first and the label within it, because the empty list and the unavailable
    // notice both use a label named emptyStateText.
    QString emptyText(const QString& view) const {
        QQuickItem* found = item(view);
        QQuickItem* label = found ? QmlHarness::itemBelow(found, QStringLiteral("emptyStateText")) : nullptr;
        return label ? label->property("text").toString() : QString();
    }
    // Reads opened rather than visible: Qt sets it only once the popup is fully open, after any
    // enter transition.
    bool shows(const QString& popup) const {
        QObject* sheet = harness.find(popup);
        return sheet && sheet->property("opened").toBool();
    }
    // Qt Quick shows popups in an overlay outside the page's own items, so the search starts from
    // the popup's contentItem.
    QQuickItem* inPopup(const QString& popup, const QString& name) const {
        QObject* sheet = harness.find(popup);
        auto* content = sheet ? sheet->property("contentItem").value<QQuickItem*>() : nullptr;
        return content ? QmlHarness::itemBelow(content, name) : nullptr;
    }
};

TEST(CloudScreen, ShowsEveryStateOfThePage) {
    CloudScreen screen;
    ASSERT_TRUE(screen.show());
    // Never scanned: only the start card.
    EXPECT_TRUE(screen.visible(QStringLiteral("scanStart")));
    EXPECT_FALSE(screen.visible(QStringLiteral("rescanButton")));
    EXPECT_FALSE(screen.visible(QStringLiteral("releaseButton")));
    EXPECT_FALSE(screen.visible(QStringLiteral("filterBar")));
    screen.harness.screenshot(QStringLiteral("cloud-1-start"));

    // First scan running.
    screen.holdScan = true;
    screen.model->scan();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.visible(QStringLiteral("scanProgress")); }));
    // One button serves both purposes: it cancels during a scan and starts a new one afterwards.
    EXPECT_EQ(screen.text(QStringLiteral("rescanButton")), "Abbrechen");
    EXPECT_TRUE(screen.visible(QStringLiteral("filterBar")));
    EXPECT_FALSE(screen.visible(QStringLiteral("releaseButton")));
    screen.harness.screenshot(QStringLiteral("cloud-2-scanning"));
    screen.holdScan = false;
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.model->hasScanned() && !screen.model->isBusy(); }));

    // Scanned, nothing offered.
    EXPECT_EQ(screen.emptyText(QStringLiteral("listEmpty")), "Keine Datei kann lokal freigegeben werden.");
    EXPECT_TRUE(screen.visible(QStringLiteral("releaseButton")));
    EXPECT_FALSE(screen.item(QStringLiteral("releaseButton"))->isEnabled());
    EXPECT_EQ(screen.text(QStringLiteral("rescanButton")), "Erneut scannen");
    screen.harness.screenshot(QStringLiteral("cloud-3-nothing"));

    // Unavailable: switched off without a button, no access with one.
    CloudScan off;
    off.unavailable = ICloudUnavailable::of(ICloudUnavailable::Kind::off);
    screen.script(off);
    screen.scanNow();
    EXPECT_EQ(screen.emptyText(QStringLiteral("unavailableNotice")),
              QString::fromStdString(ICloudUnavailable::of(ICloudUnavailable::Kind::off).text()));
    EXPECT_FALSE(screen.visible(QStringLiteral("openSettingsButton")));
    screen.harness.screenshot(QStringLiteral("cloud-4-off"));
    CloudScan denied;
    // The system's message is placed in brackets after the fixed text, so the check stops at the
    // opening bracket.
    denied.unavailable = ICloudUnavailable::noAccessWith("Permission denied");
    screen.script(denied);
    screen.scanNow();
    EXPECT_TRUE(
        screen.emptyText(QStringLiteral("unavailableNotice")).startsWith("Kein Zugriff auf iCloud Drive ("));
    EXPECT_TRUE(screen.visible(QStringLiteral("openSettingsButton")));
    screen.harness.screenshot(QStringLiteral("cloud-5-no-access"));

    // Files with notes.
    CloudScan found;
    // Film.mov has no opening date and lies in a subfolder; Plan.pdf was opened a day ago.
    // Together they cover both forms of the date column and a folder path below iCloud Drive.
    found.offered = {CloudFixture::offered(screen.docs / "Projekte/Film.mov", 900'000'000, FileKind::video),
                     CloudFixture::offered(screen.docs / "Plan.pdf", 20'000'000, FileKind::document,
                                           std::chrono::system_clock::now() - 24h)};
    found.heldBack = {{CloudScanReason::package, 2}, {CloudScanReason::uploading, 1}};
    found.unreadable = {screen.docs / "Geheim"};
    screen.script(found);
    screen.scanNow();
    EXPECT_TRUE(screen.visible(QStringLiteral("unreadableNote")));
    EXPECT_EQ(screen.text(QStringLiteral("heldBackText")),
              "Nicht angeboten: Paket (2), Wird gerade hochgeladen (1)");
    // Rows may be created a little after the scan ends, so the first cell is awaited before any is
    // read. Names follow cell.row.column: column 1 is the file name, 2 the folder, 3 the kind and
    // 4 the last opening.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.visible(QStringLiteral("cell.0.1")); }));
    EXPECT_EQ(screen.text(QStringLiteral("cell.0.1")), "Film.mov");
    EXPECT_EQ(screen.text(QStringLiteral("cell.0.2")), "iCloud Drive/Projekte");
    EXPECT_EQ(screen.text(QStringLiteral("cell.0.3")), "Video");
    EXPECT_EQ(screen.text(QStringLiteral("cell.0.4")), "-");
    // Compared with the table's own formatting, so the check does not depend on today's date.
    EXPECT_EQ(screen.text(QStringLiteral("cell.1.4")), CloudFileTable::dateText(found.offered[1].lastOpened));
    EXPECT_EQ(screen.item(QStringLiteral("cell.0.3"))->width(), FileKindColumn::columnWidth());
    screen.harness.screenshot(QStringLiteral("cloud-6-files"));

    // The three texts of a filtered-away list.
    FileFilter filter = screen.model->filter();
    // One billion bytes is above both files, the larger having 900'000'000, so size alone empties
    // the list.
    filter.minimumSize = 1'000'000'000;
    screen.model->setFilter(filter);
    EXPECT_EQ(screen.emptyText(QStringLiteral("listEmpty")),
              "Keine Datei passt zu den Filtern. Ändere Größe, Zuletzt geöffnet oder Art.");
    screen.harness.screenshot(QStringLiteral("cloud-7-all-filtered"));
    // The size limit is lifted first, so the list is now empty only because nothing is ticked.
    filter.minimumSize = 0;
    filter.onlySelected = true;
    screen.model->setFilter(filter);
    EXPECT_EQ(screen.emptyText(QStringLiteral("listEmpty")), "Ausgewählte Dateien werden hier erscheinen.");
    // Plan.pdf is ticked but its 20'000'000 bytes are below the new minimum of 100'000'000.
    // Film.mov is large enough but not ticked, so neither file is shown.
    screen.model->setSelected({screen.docs / "Plan.pdf"});
    filter.minimumSize = 100'000'000;
    screen.model->setFilter(filter);
    EXPECT_EQ(screen.emptyText(QStringLiteral("listEmpty")),
              "Die ausgewählten Dateien sind durch Größe, Zuletzt geöffnet oder Art verborgen. Ändere diese "
              "Filter, "
              "um sie zu sehen.");
    screen.harness.screenshot(QStringLiteral("cloud-8-selected-hidden"));
    // Restores the full list so that the banner screenshots show it with its rows.
    filter.onlySelected = false;
    filter.minimumSize = 0;
    screen.model->setFilter(filter);

    // Banners: a clean one and one with 7 skipped files.
    CloudReleaseResult clean;
    clean.released = {ScanItem(screen.docs / "Plan.pdf", 20'000'000)};
    // The result is set directly, so the banner appears without releasing anything.
    screen.model->setLastResult(clean);
    EXPECT_TRUE(screen.visible(QStringLiteral("resultBanner")));
    screen.harness.screenshot(QStringLiteral("cloud-9-banner-clean"));
    CloudReleaseResult skipped;
    // Seven is more than the three names a banner lists, so this one ends with a line counting the
    // other four.
    for (int i = 0; i < 7; ++i)
        skipped.skipped.push_back({ScanItem(screen.docs / ("f" + std::to_string(i)), 1),
                                   CloudReleaseRefusal::of(CloudReleaseRefusal::Kind::uploading)});
    screen.model->setLastResult(skipped);
    screen.harness.screenshot(QStringLiteral("cloud-10-banner-skipped"));
    screen.model->dismissResult();
    EXPECT_FALSE(screen.visible(QStringLiteral("resultBanner")));
}

TEST(CloudScreen, ScanTickReleaseConfirmAndRescan) {
    CloudScreen screen;
    screen.useEngine = true;
    const fs::path big = screen.cloudFile("Big.mov", 40'000'000),
                   mid = screen.cloudFile("Mid.pdf", 30'000'000);
    // Never ticked, so the check of the evicted files below also proves that unticked ones are
    // left alone.
    screen.cloudFile("Small.txt", 20'000'000);
    ASSERT_TRUE(screen.show());
    screen.harness.click(screen.item(QStringLiteral("scanStartButton")));
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return screen.model->hasScanned() && !screen.model->isBusy(); }, 20s));
    // Waiting for the second row ensures that both checkboxes exist before they are clicked.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.visible(QStringLiteral("fileCheck.1")); }));
    screen.harness.click(screen.item(QStringLiteral("fileCheck.0")));
    screen.harness.click(screen.item(QStringLiteral("fileCheck.1")));
    // The larger file is in row 0, so the two clicks tick Big.mov and Mid.pdf; 40 + 30 gives the
    // 70 MB on the button.
    EXPECT_EQ(screen.model->selected(), (CloudOffloadModel::Urls{big, mid}));
    EXPECT_EQ(screen.text(QStringLiteral("releaseButton")), "Lokal freigeben (70 MB)");
    screen.harness.screenshot(QStringLiteral("cloud-road-1-ticked"));

    // A double press opens one confirmation.
    QQuickItem* release = screen.item(QStringLiteral("releaseButton"));
    screen.harness.click(release);
    screen.harness.click(release);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.shows(QStringLiteral("confirmationPopup")); }));
    // Opening the confirmation must not start the release; that happens only with its own button.
    EXPECT_FALSE(screen.model->isBusy());
    screen.harness.screenshot(QStringLiteral("cloud-road-2-confirm"));
    screen.harness.click(
        screen.inPopup(QStringLiteral("confirmationPopup"), QStringLiteral("confirmButton")));
    // Waits for idle as well as for the result, so the rescan that follows the release has ended
    // before the checks.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return screen.model->hasResult() && !screen.model->isBusy(); }, 20s));
    // The exact list shows that each ticked file was evicted once, despite the double press.
    EXPECT_EQ(screen.drive->evicted(), (std::vector<fs::path>{big, mid}));
    EXPECT_EQ(screen.context.history->entries().size(), 1u);
    // The rescan after the release keeps the banner.
    EXPECT_TRUE(screen.visible(QStringLiteral("resultBanner")));
    EXPECT_TRUE(screen.model->selected().empty());
    screen.harness.screenshot(QStringLiteral("cloud-road-3-released"));

    // "Erneut scannen" is a fresh scan: the banner goes.
    screen.harness.click(screen.item(QStringLiteral("rescanButton")));
    // Also waits for the result to disappear, since being idle alone would not show that the click
    // had started a scan.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return !screen.model->isBusy() && !screen.model->hasResult(); }, 20s));
    EXPECT_FALSE(screen.visible(QStringLiteral("resultBanner")));
    screen.harness.screenshot(QStringLiteral("cloud-road-4-rescanned"));
}

} // namespace
} // namespace kestrane::ui
