// The Zidiv Ired model over a fixture home: whose scans count, the home hook, the trail, and a
// move to the Trash that corrects the index instead of measuring again.
#include "app/storage/ZidivIredModel.h"
#include "engine/history/CleanupHistory.h"
#include "tests/app/storage/StorageFixture.h"
#include "tests/support/gui/QmlHarness.h"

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

// A fixture home with a Zidiv Ired model on top. The base class sets up the home and the context
// before the model is made from them. Tests start work through the model and then call settle(),
// because results arrive later; entry() and recorded() read the list and the index only after
// that.
struct Browser : storagetest::StorageWorld {
    std::unique_ptr<ZidivIredModel> model = std::make_unique<ZidivIredModel>(context);
    int homeScans = 0;
    // Remembers whether the model already had an index when the hook was called.
    bool indexSetWhenHooked = false;

    Browser() {
        // Film holds 5 MiB and Bilder 2 MiB, so Media with 7 MiB comes well before Notes with its
        // 8 KiB when sorted by size.
        allocated(home() / "Media/Film/a.bin", 4 << 20);
        allocated(home() / "Media/Film/b.bin", 1 << 20);
        allocated(home() / "Media/Bilder/c.bin", 2 << 20);
        allocated(home() / "Notes/n.txt", 8192);
        // Notes the state before calling done(), since done() lets the scan go on and the index
        // may be set from then on.
        model->setOnHomeScanned([this](std::shared_ptr<const DirectoryIndex>, std::function<void()> done) {
            ++homeScans;
            indexSetWhenHooked = model->hasIndex();
            done();
        });
    }

    bool scanned(const fs::path& root) {
        model->scan(root);
        return settle();
    }
    // Waits until the job is idle and the shown folder is listed.
    bool settle() {
        // Idle is not enough by itself: the list of the shown folder can still lag behind the
        // index.
        return QmlHarness::waitFor([this] { return !model->isBusy() && listed(); }, 30s);
    }
    bool listed() const {
        // Before the first scan the path is empty, and there would be no last folder to look up
        // below.
        if (model->path().empty()) return false;
        const auto expected = model->index()->children(model->path().back());
        return model->entries() == expected;
    }
    // Points into the model's list, so a test that needs the entry after the list changes copies
    // it first. Null means the folder shown has no entry of that name.
    const DiskEntry* entry(const std::string& name) const {
        for (const auto& each : model->entries())
            if (each.url.filename() == name) return &each;
        return nullptr;
    }
    // A folder the index does not know gives -1, which no real size can equal.
    std::int64_t recorded(const fs::path& folder) const { return model->index()->size(folder).value_or(-1); }
};

TEST(ZidivIredModel, AHomeScanCallsTheHookOnceBeforeShowingAndTheTrailWalksDownAndBack) {
    Browser browser;
    ASSERT_TRUE(browser.scanned(browser.home()));
    EXPECT_EQ(browser.homeScans, 1);
    // On a first scan the hook runs while the model still has no index, so nothing is shown before
    // done() is called.
    EXPECT_FALSE(browser.indexSetWhenHooked);
    EXPECT_EQ(browser.model->path(), std::vector<fs::path>{browser.home()});
    EXPECT_EQ(browser.model->crumbs(), QStringList{QStringLiteral("~")});
    // Largest first.
    ASSERT_FALSE(browser.model->entries().empty());
    EXPECT_EQ(browser.model->entries().front().url.filename(), "Media");

    // An entry can be looked up only in the folder now listed, so each step down has to settle
    // before the next.
    browser.model->open(*browser.entry("Media"));
    ASSERT_TRUE(browser.settle());
    EXPECT_EQ(browser.model->crumbs(), (QStringList{QStringLiteral("~"), QStringLiteral("Media")}));
    browser.model->open(*browser.entry("Film"));
    ASSERT_TRUE(browser.settle());
    // A file does not open.
    browser.model->open(*browser.entry("a.bin"));
    // Still home, Media and Film: opening a.bin added nothing to the trail.
    EXPECT_EQ(browser.model->path().size(), 3u);

    // Positions count from the scanned root, so 0 returns to the home in one step.
    browser.model->goTo(0);
    ASSERT_TRUE(browser.settle());
    EXPECT_EQ(browser.model->path(), std::vector<fs::path>{browser.home()});

    // Another folder is no home scan, even below the home.
    ASSERT_TRUE(browser.scanned(browser.home() / "Media"));
    EXPECT_EQ(browser.homeScans, 1);
    // The scanned folder is a root of its own, so it forms one crumb and not "~" followed by
    // "Media".
    EXPECT_EQ(browser.model->crumbs(), QStringList{QStringLiteral("~/Media")});
}

TEST(ZidivIredModel, CancellingWhileTheHookRunsKeepsThePreviousIndexAndTrail) {
    Browser browser;
    ASSERT_TRUE(browser.scanned(browser.home() / "Media"));
    const auto before = browser.model->index();
    // Holds the hook's done() back, which stops the home scan between measuring and showing.
    std::function<void()> pending;
    browser.model->setOnHomeScanned([&pending](std::shared_ptr<const DirectoryIndex>,
                                               std::function<void()> done) { pending = std::move(done); });
    browser.model->scanHome();
    ASSERT_TRUE(QmlHarness::waitFor([&pending] { return pending != nullptr; }, 30s));
    // The order is the point of the test: done() arrives only after the cancel and must not bring
    // in the home's index any more.
    browser.model->cancel();
    pending();
    ASSERT_TRUE(browser.settle());
    EXPECT_EQ(browser.model->index(), before);
    EXPECT_EQ(browser.model->crumbs(), QStringList{QStringLiteral("~/Media")});
}

TEST(ZidivIredModel, TrashingAFolderRecordsItAndEveryAncestorShrinksWithoutARescan) {
    Browser browser;
    ASSERT_TRUE(browser.scanned(browser.home()));
    browser.model->open(*browser.entry("Media"));
    ASSERT_TRUE(browser.settle());
    // Copied, because the entry leaves the model's list when the folder is trashed.
    const DiskEntry film = *browser.entry("Film");
    const auto media = browser.recorded(browser.home() / "Media");
    const auto total = browser.recorded(browser.home());
    const auto index = browser.model->index();

    browser.model->confirmedTrash(film).run();
    // The removal runs on after run() returns, so the test waits first for its result and then for
    // the corrected list.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return browser.model->lastResult().has_value(); }, 30s));
    ASSERT_TRUE(browser.settle());
    ASSERT_EQ(browser.model->lastResult()->trashed.size(), 1u) << browser.model->lastResult()->failed.size();
    EXPECT_FALSE(fs::exists(browser.home() / "Media/Film"));
    EXPECT_EQ(browser.entry("Film"), nullptr);
    // Media and the home each lose exactly Film's size, so Media falls from about 7 MiB to about 2
    // MiB.
    EXPECT_EQ(browser.recorded(browser.home() / "Media"), media - film.size);
    EXPECT_EQ(browser.recorded(browser.home()), total - film.size);
    // Corrected, not measured anew.
    EXPECT_NE(browser.model->index(), index);
    auto& history = *browser.context.history;
    // The entries are loaded inside the history's lock, and exactly one is expected for the one
    // folder trashed.
    const auto entries = history.locked(false, [&history] { return history.load(); }).entries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().area, AppArea::zidivIred);

    // A scan the user starts takes the banner away.
    ASSERT_TRUE(browser.scanned(browser.home()));
    EXPECT_FALSE(browser.model->lastResult().has_value());
}

TEST(ZidivIredModel, ARefusedRemovalLeavesTheIndexAndStartsNoScan) {
    Browser browser;
    ASSERT_TRUE(browser.scanned(browser.home()));
    const auto index = browser.model->index();
    // The home's Library is not the user's to throw away as a whole.
    const DiskEntry library{.url = browser.home() / "Library", .size = 4096, .isDirectory = true};
    browser.model->confirmedTrash(library).run();
    // A refusal also ends in a result, only with nothing in its trashed list.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return browser.model->lastResult().has_value(); }, 30s));
    EXPECT_TRUE(browser.model->lastResult()->trashed.empty());
    EXPECT_TRUE(fs::exists(browser.home() / "Library"));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !browser.model->isBusy(); }));
    // The same index object as before, whereas a successful removal replaces it with a corrected
    // one.
    EXPECT_EQ(browser.model->index(), index);
}

TEST(ZidivIredModel, TheUnreadableNoteCountsInSingularAndPlural) {
    // Nothing unreadable gives no note at all. One entry is written as a word with "ihn", and from
    // there on the number appears with "sie", so both sentences are compared in full.
    EXPECT_TRUE(ZidivIredModel::unreadableText(0).isEmpty());
    EXPECT_EQ(
        ZidivIredModel::unreadableText(1).toStdString(),
        "In diesem Ordner konnte Kestrane einen Eintrag nicht lesen. Größen mit \"≥\" enthalten ihn nicht "
        "und sind deshalb Untergrenzen.");
    EXPECT_EQ(
        ZidivIredModel::unreadableText(3).toStdString(),
        "In diesem Ordner konnte Kestrane 3 Einträge nicht lesen. Größen mit \"≥\" enthalten sie nicht und "
        "sind deshalb Untergrenzen.");
}

} // namespace
} // namespace kestrane::ui
