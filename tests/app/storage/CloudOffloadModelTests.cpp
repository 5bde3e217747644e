/*
 * Checks the model behind the iCloud release page without a window: filtering and ticking, the
 * confirmation and note texts, cancelling, releasing and the result banner. Most tests put a
 * CloudScan into scripted, build the model with make() and run scanNow(), which waits until the
 * model is idle before anything is read. The release test scans the substitute drive instead, so
 * status changes made there between scan and release reach the model. Banner texts are built from
 * a CloudReleaseResult alone and need no model.
 */
#include "app/storage/CloudOffloadModel.h"
#include "engine/history/CleanupHistory.h"
#include "engine/storage/ICloudRelease.h"
#include "tests/app/storage/CloudFixture.h"
#include "tests/support/gui/QmlHarness.h"

#include <QSignalSpy>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CloudFixture;
using testing::QmlHarness;
using Clock = std::chrono::system_clock;

// A fixed now makes the age limits exact to the second, whatever the real clock says.
const Clock::time_point offloadNow = Clock::time_point(std::chrono::seconds(1'800'000'000));

// CloudFixture is a base class, so the context and drive exist before the model and outlive it.
// Inside the class, model is declared after scripted and is therefore destroyed first, which
// matters because the scanner captures this.
class CloudModel : public ::testing::Test, protected CloudFixture {
protected:
    CloudScan scripted;
    std::unique_ptr<CloudOffloadModel> model;

    // With engineScan the scanner stays empty and the model scans the context's drive itself, so
    // files come from cloudFile() and not from scripted.
    void make(bool engineScan = false) {
        CloudOffloadModel::Scanner scanner;
        // scripted is read when a scan runs, not when the model is made. A test can therefore
        // change it between scans, as long as no scan is running at that moment.
        if (!engineScan) scanner = [this](const ICloudDrive&, std::stop_token) { return scripted; };
        model = std::make_unique<CloudOffloadModel>(
            context, [] { return offloadNow; }, scanner);
    }
    // Returns void because ASSERT_TRUE leaves the function with a plain return. A timeout ends
    // this helper and marks the test as failed, but the calling test continues.
    void scanNow() {
        model->scan();
        ASSERT_TRUE(QmlHarness::waitFor([&] { return !model->isBusy(); }));
    }
    // Keeps the model's order, so comparisons with this list check the sorting of the rows as well
    // as their presence.
    std::vector<fs::path> visibleUrls() const {
        std::vector<fs::path> urls;
        for (const auto& file : model->visible())
            urls.push_back(file.item.url());
        return urls;
    }
};

TEST_F(CloudModel, FiltersBySizeAgeAndKindAndKeepsHiddenTicks) {
    const fs::path small = docs / "small.txt", exact = docs / "exact.txt", week = docs / "week.txt",
                   never = docs / "never.mov";
    // The ages sit on both sides of seven days: 7 * 86'400 = 604'800 seconds still counts as the
    // last week, one second more does not. The sizes do the same for the starting minimum, where
    // 10'000'000 passes and 9'999'999 fails. never.mov has no opening date at all.
    scripted.offered = {CloudFixture::offered(exact, 10'000'000, FileKind::document, offloadNow - 604'800s),
                        CloudFixture::offered(small, 9'999'999),
                        CloudFixture::offered(week, 20'000'000, FileKind::document, offloadNow - 604'801s),
                        CloudFixture::offered(never, 30'000'000, FileKind::video)};
    make();
    scanNow();
    EXPECT_TRUE(model->hasScanned());
    EXPECT_EQ(visibleUrls(), (std::vector<fs::path>{exact, week, never}))
        << "9,999,999 bytes are below the start";

    struct Case {
        FileFilter::Age age;
        std::vector<fs::path> shown;
    };
    // A file without an opening date counts as older than every limit, so never.mov appears under
    // week and under year. week.txt is one second past a week and far from a year, so it drops out
    // of the last case.
    for (const Case& c : {Case{FileFilter::Age::lastWeek, {exact}},
                          Case{FileFilter::Age::week, {week, never}}, Case{FileFilter::Age::year, {never}}}) {
        // Only the age changes in the copied filter. The starting minimum size stays in force,
        // which is why small.txt is missing from all three cases.
        FileFilter filter = model->filter();
        filter.age = c.age;
        model->setFilter(filter);
        EXPECT_EQ(visibleUrls(), c.shown) << FileFilter::toString(c.age);
    }
    // Lifting both limits brings back all four offered files, so the earlier filters only hid
    // them.
    FileFilter all = model->filter();
    all.age = FileFilter::Age::any;
    all.minimumSize = 0;
    model->setFilter(all);
    EXPECT_EQ(visibleUrls().size(), 4u);

    // Ticks survive the filter; only visible ticks count and "Alle abwählen" leaves hidden ones.
    model->setSelected({exact, never});
    // exact.txt and never.mov are both visible here: 10'000'000 + 30'000'000 bytes.
    EXPECT_EQ(model->selectedSize(), 40'000'000);
    FileFilter noVideos = model->filter();
    // Without videos never.mov is hidden but still ticked, so the size falls to the 10'000'000
    // bytes of exact.txt and chosen() returns that one file.
    noVideos.kinds.erase(FileKind::video);
    model->setFilter(noVideos);
    EXPECT_EQ(model->selectedSize(), 10'000'000);
    EXPECT_EQ(model->chosen().size(), 1u);
    model->deselectAll();
    // The tick on never.mov is still stored, yet the state reads "none" because it describes
    // visible rows only. small.txt, exact.txt and week.txt remain listed, hence showing.
    EXPECT_EQ(model->selected(), CloudOffloadModel::Urls{never});
    EXPECT_EQ(model->selectionStateName(), "none");
    EXPECT_EQ(model->listState(), FileFilter::ListState::showing);
    FileFilter onlySelected = model->filter();
    // The one remaining tick belongs to a video and the filter still excludes videos, so the list
    // is empty because of the other filters. Once the ticks are cleared, the same empty list has a
    // different cause and gets a different state.
    onlySelected.onlySelected = true;
    model->setFilter(onlySelected);
    EXPECT_EQ(model->listState(), FileFilter::ListState::selectedHidden);
    model->setSelected({});
    EXPECT_EQ(model->listState(), FileFilter::ListState::noneSelected);
    EXPECT_TRUE(model->visible().empty());
}

TEST_F(CloudModel, ConfirmationSpeaksOfOneFileOrOfMany) {
    // Round sizes keep the titles easy to follow: 20 MB for one file, 20 + 30 = 50 MB for both.
    scripted.offered = {CloudFixture::offered(docs / "a", 20'000'000),
                        CloudFixture::offered(docs / "b", 30'000'000)};
    make();
    scanNow();
    model->setSelected({docs / "a"});
    // The confirmation is taken as a value here and its action is never run, so no file is
    // released in this test.
    const ConfirmedAction one = model->confirmedRelease();
    EXPECT_EQ(one.confirmation.title(), "1 Datei mit 20 MB lokal freigeben?");
    EXPECT_TRUE(one.confirmation.message.startsWith("Nichts wird gelöscht: Die Datei bleibt in iCloud."));
    EXPECT_TRUE(one.confirmation.message.endsWith("\nJede Datei wird vorher noch einmal geprüft; was "
                                                  "inzwischen nicht mehr vollständig in iCloud liegt, "
                                                  "bleibt auf dem Mac."));
    EXPECT_EQ(one.confirmation.button(), "Lokal freigeben");
    // Releasing keeps the file in iCloud, so the confirmation is not marked destructive, and it
    // carries no command.
    EXPECT_FALSE(one.confirmation.isDestructive);
    EXPECT_FALSE(one.confirmation.command);
    model->setSelected({docs / "a", docs / "b"});
    EXPECT_EQ(model->confirmedRelease().confirmation.title(), "2 Dateien mit 50 MB lokal freigeben?");
    EXPECT_TRUE(model->confirmedRelease().confirmation.message.startsWith(
        "Nichts wird gelöscht: Die Dateien bleiben in iCloud."));
    // An empty selection takes the plural wording; only a count of exactly one uses the singular.
    model->setSelected({});
    EXPECT_TRUE(
        model->confirmedRelease().confirmation.message.startsWith("Nichts wird gelöscht: Die Dateien"));
}

TEST_F(CloudModel, NotesNameUnreadableFoldersAndHeldBackReasons) {
    make();
    const std::vector<fs::path> folders = {docs / "A", docs / "B", docs / "C", docs / "D",
                                           docs / "E", docs / "F", docs / "G"};
    struct Case {
        std::size_t count;
        const char* tail;
    };
    // Up to three folders are named in full. From the fourth on, the first three are named and the
    // rest counted: 4 gives one further folder, 7 gives 7 - 3 = 4.
    for (const Case& c :
         {Case{1, "iCloud Drive/A"}, Case{3, "iCloud Drive/A, iCloud Drive/B, iCloud Drive/C"},
          Case{4, "iCloud Drive/C und ein weiterer Ordner"},
          Case{7, "iCloud Drive/C und 4 weitere Ordner"}}) {
        // Takes the first count folders, so A always leads the text and the tail shows where the
        // naming stops.
        scripted.unreadable.assign(folders.begin(), folders.begin() + static_cast<std::ptrdiff_t>(c.count));
        scanNow();
        const QString expected = QStringLiteral("Nicht lesbar und deshalb nicht durchsucht: ");
        ASSERT_TRUE(model->unreadableText());
        // The start and the end of the folder list are checked separately. The tail is joined to
        // the full stop and the advice that follows, so an additional folder after it would fail
        // the match.
        EXPECT_TRUE(model->unreadableText()->startsWith(expected + "iCloud Drive/A")) << c.count;
        EXPECT_TRUE(model->unreadableText()->contains(
            QString::fromUtf8(c.tail) + ". Erlaube den Zugriff, wenn macOS danach fragt, oder gib "
                                        "der App den vollen Festplattenzugriff."))
            << model->unreadableText()->toStdString();
    }
    // Nothing has been held back so far, so there is no text at all rather than an empty one.
    EXPECT_FALSE(model->heldBackText());
    // The largest count comes first, whatever order is written here. The two reasons with 5 each
    // check the tie, which is not settled alphabetically: "Wird gerade hochgeladen" precedes
    // "Nicht in iCloud".
    scripted.heldBack = {
        {CloudScanReason::notInCloud, 5}, {CloudScanReason::uploading, 5}, {CloudScanReason::package, 9}};
    scanNow();
    EXPECT_EQ(model->heldBackText(),
              "Nicht angeboten: Paket (9), Wird gerade hochgeladen (5), Nicht in iCloud (5)");
    EXPECT_TRUE(model->holdsBackPackages());
}

TEST_F(CloudModel, ACancelledScanChangesNothing) {
    // Atomic because the scanner polls it on the worker thread while the test sets it.
    std::atomic<bool> release{false};
    scripted.offered = {CloudFixture::offered(docs / "a", 20'000'000)};
    // This scanner ignores its stop token on purpose. It returns files even after the cancel, so
    // the model itself has to discard them.
    model = std::make_unique<CloudOffloadModel>(
        context, [] { return offloadNow; },
        [&](const ICloudDrive&, std::stop_token) {
            while (!release)
                std::this_thread::sleep_for(5ms);
            return scripted;
        });
    model->scan();
    EXPECT_TRUE(model->isRunning());
    // Cancelling must come before the scanner is let go; in the other order the scan could finish
    // normally and the test would prove nothing.
    model->cancel();
    release = true;
    // The model may report idle before the worker has answered. The wait after this one has a
    // condition that never holds, so it spends its full 200ms giving a late answer the chance to
    // arrive.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !model->isBusy(); }));
    // The worker's answer arrives after the cancel and must still be dropped.
    QmlHarness::waitFor([] { return false; }, 200ms);
    EXPECT_FALSE(model->hasScanned());
    EXPECT_TRUE(model->files().empty());
}

TEST_F(CloudModel, ReleaseFoldsTheOutcomeInAndTheRescanKeepsTheBanner) {
    const fs::path a = cloudFile("a.txt", 30'000'000), b = cloudFile("b.txt", 20'000'000),
                   c = cloudFile("c.txt", 15'000'000), d = cloudFile("d.txt", 12'000'000),
                   e = cloudFile("e.txt", 11'000'000);
    // The engine scan reads the drive, so the status changes below can affect both the release and
    // the rescan.
    make(true);
    scanNow();
    ASSERT_EQ(model->files().size(), 5u);
    // After the scan: one file starts uploading, another's eviction fails.
    drive->setStatus(d, CloudFileStatus::uploading());
    // The text of the thrown exception reappears in the banner line for e.txt.
    drive->failEviction(e, [] { throw std::runtime_error("Datenträger weg"); });
    model->setSelected({a, b, c, d, e});

    std::vector<CloudFile> filesAtFold;
    std::map<CloudScanReason, std::int64_t> heldBackAtFold;
    CloudOffloadModel::Urls selectedAtFold;
    // The first change after the result is the fold, before the rescan replaces everything.
    bool folded = false;
    // Changes before the result are ignored by the first condition, and those from the rescan by
    // folded. The snapshots thus hold the state between release and rescan, which is gone by the
    // time the wait below ends.
    QObject::connect(model.get(), &CloudOffloadModel::scanChanged, [&] {
        if (!model->lastResult() || folded) return;
        folded = true;
        filesAtFold = model->files();
        heldBackAtFold = model->heldBack();
        selectedAtFold = model->selected();
    });
    model->confirmedRelease().run();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return model->lastResult() && !model->isBusy(); }));

    const CloudReleaseResult& result = *model->lastResult();
    // a, b and c are released; d is refused because it is now uploading, and e fails during
    // eviction.
    EXPECT_EQ(result.released.size(), 3u);
    ASSERT_EQ(result.skipped.size(), 2u);
    ASSERT_TRUE(folded);
    // All five rows leave the list, including the failed e.txt. The held-back counts take in three
    // released files as cloudOnly and d.txt as uploading, while e.txt is added to neither.
    EXPECT_TRUE(filesAtFold.empty());
    EXPECT_TRUE(selectedAtFold.empty());
    EXPECT_EQ(heldBackAtFold, (std::map<CloudScanReason, std::int64_t>{{CloudScanReason::cloudOnly, 3},
                                                                       {CloudScanReason::uploading, 1}}));
    const auto content = CloudOffloadModel::bannerContent(result);
    EXPECT_FALSE(content.value("isSuccess").toBool());
    const auto lines = content.value("lines").toList();
    // One summary line and one for each of the two skipped files. The summary adds 30 + 20 + 15 =
    // 65 MB.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(
        lines[0].toMap().value("text").toString(),
        "3 Dateien mit 65 MB auf diesem Mac freigegeben. Sie bleiben in iCloud und laden beim Öffnen wieder "
        "herunter.");
    EXPECT_EQ(lines[1].toMap().value("text").toString(), "d.txt: Wird gerade hochgeladen");
    EXPECT_EQ(lines[2].toMap().value("text").toString(), "e.txt: Fehlgeschlagen: Datenträger weg");
    // The three released files share a single history entry.
    ASSERT_EQ(context.history->entries().size(), 1u);

    // The rescan after the release ran, kept the banner and left nothing ticked.
    EXPECT_TRUE(model->hasResult());
    // a, b, c and e are offered again; d.txt is still uploading and stays out.
    EXPECT_EQ(model->files().size(), 4u) << "the substitute drive still calls released files local";
    EXPECT_TRUE(model->selected().empty());
    // A fresh scan clears the banner.
    scanNow();
    EXPECT_FALSE(model->hasResult());

    QSignalSpy busy(model.get(), &CloudOffloadModel::busyChanged);
    // An empty release must return before the model turns busy, so not even a brief change of
    // state is signalled.
    model->release({});
    EXPECT_EQ(busy.count(), 0) << "no items, no job";
}

TEST(CloudReleaseBanner, CountsTheSkippedFilesBeyondThree) {
    CloudReleaseResult result;
    // A single released file uses the singular wording, in contrast to the three files of the
    // release test.
    result.released = {ScanItem("/x/a", 1'000'000)};
    auto content = CloudOffloadModel::bannerContent(result);
    EXPECT_TRUE(content.value("isSuccess").toBool());
    EXPECT_EQ(content.value("lines").toList()[0].toMap().value("text").toString(),
              "1 Datei mit 1 MB auf diesem Mac freigegeben. Sie bleibt in iCloud und lädt beim Öffnen wieder "
              "herunter.");
    result.released.clear();
    struct Case {
        int skipped;
        const char* last;
    };
    // Three skipped files are all named, ending with s2 as the index starts at 0. With more, the
    // first three are named and a last line counts the others: 4 - 3 = 1, 7 - 3 = 4.
    for (const Case& c : {Case{3, "s2: Paket"}, Case{4, "und eine weitere Datei übersprungen"},
                          Case{7, "und 4 weitere Dateien übersprungen"}}) {
        result.skipped.clear();
        for (int i = 0; i < c.skipped; ++i)
            result.skipped.push_back({ScanItem("/x/s" + std::to_string(i), 1),
                                      CloudReleaseRefusal::of(CloudReleaseRefusal::Kind::package)});
        const auto lines = CloudOffloadModel::bannerContent(result).value("lines").toList();
        EXPECT_EQ(lines.first().toMap().value("text").toString(), "Nichts wurde freigegeben.");
        EXPECT_EQ(lines.last().toMap().value("text").toString(), QString::fromUtf8(c.last));
        // The headline plus at most four lines: 3 skipped files give 4 lines, 4 and 7 both give 5.
        EXPECT_EQ(lines.size(), std::min(c.skipped, 4) + 1);
    }
    result.skipped.clear();
    // A history error adds its own line at the end, marked by the attention tone.
    result.historyError = "voll";
    EXPECT_EQ(CloudOffloadModel::bannerContent(result).value("lines").toList().last().toMap().value("tone"),
              "attention");
    EXPECT_FALSE(CloudOffloadModel::bannerContent(result).value("isSuccess").toBool());
}

} // namespace
} // namespace kestrane::ui
