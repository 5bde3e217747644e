/*
 * Checks releasing local iCloud copies, and how their places are named, against a temporary home
 * tree with a fake drive. The drive calls each file uploaded and local, so whether an item is
 * released or skipped turns on the files on disk, here on a second hard link. The fixture joins
 * that drive, the tree and a history file picked by the test into a ScanContext. The tests then
 * compare the returned result with the entries read back from the history and with the drive's
 * list of evicted files.
 */
#include "engine/cleanup/CloudReleaseContext.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/history/CleanupHistory.h"
#include "engine/storage/ICloudDrive.h"
#include "engine/storage/LiveICloudDrive.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"

#include <fstream>
#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// Every file is an uploaded iCloud file with a current local copy; eviction only notes the file.
class EverythingInCloud : public ICloudDrive {
public:
    explicit EverythingInCloud(fs::path home) : home_(std::move(home)) {}
    // Mutable because evict is const in the interface and still has to note the file.
    mutable std::vector<fs::path> evicted;

    const fs::path& home() const override { return home_; }
    std::optional<ICloudUnavailable> unavailability() const override { return std::nullopt; }
    std::optional<bool> isSyncedFolder(const fs::path&) const override { return true; }
    std::optional<CloudFileStatus> status(const fs::path&) const override {
        return CloudFileStatus::uploadedAndLocal();
    }
    // The test files hold one byte, so the 2048 expected in the history shows that the recorded
    // size comes from the drive's answer.
    std::int64_t localSize(const fs::path&) const override { return 2048; }
    void evict(const fs::path& file) const override { evicted.push_back(file); }

private:
    fs::path home_;
};

class ReleaseThroughContext : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so home has to stay above drive,
    // cloudDocs and appDocs, which are built from it.
    testing::MacTree home{testing::MacTree::Kind::home};
    testing::TempDir data{"data"};
    std::shared_ptr<EverythingInCloud> drive = std::make_shared<EverythingInCloud>(home.root());
    fs::path cloudDocs = home.folder("Library/Mobile Documents/com~apple~CloudDocs/Projekte");
    fs::path appDocs = home.folder("Library/Mobile Documents/iCloud~com~example~Editor/Documents");

    // Each call opens the history anew but hands over the same drive, so evicted adds up over the
    // contexts made within one test.
    ScanContext contextWith(const fs::path& historyFile) {
        ScanContext made = testing::fixtureContext(
            {.home = home.root(), .appFolders = {home / "Applications"}, .systemRoot = home.root()});
        made.history = CleanupHistory::at(historyFile, home / "Trash");
        made.iCloud = drive;
        return made;
    }
};

TEST_F(ReleaseThroughContext, RecordsReleasedAndSkippedWithTheirPlaces) {
    home.app("Applications", "Editor", "com.example.editor");
    const ScanItem plan(home.file(cloudDocs / "Plan.txt", "p"), 1);
    const ScanItem draft(home.file(appDocs / "Draft.txt", "d"), 1);
    const ScanItem nowhere(home.file(cloudDocs / "x.bin", "x"), 1);
    // The second link is the reason x.bin is skipped. create_hard_link makes no parent folders, so
    // Downloads must already be in the tree.
    fs::create_hard_link(nowhere.url(), home / "Downloads/y.bin");
    const ScanContext context = contextWith(data / "Kestrane/history.json");

    const auto result = releaseLocalCopies(context, {plan, draft, nowhere});

    ASSERT_EQ(result.released.size(), 2u);
    EXPECT_EQ(result.skipped.size(), 1u);
    EXPECT_FALSE(result.historyError);
    EXPECT_FALSE(result.historyNote);
    const auto entries = context.history->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].area, AppArea::cloudOffload);
    const auto& items = entries[0].items;
    // An ASSERT, because the items are indexed below and a shorter list would be read past its
    // end.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].outcome, HistoryItem::Outcome::released);
    EXPECT_EQ(items[0].size, 2048);
    EXPECT_EQ(items[0].place, "iCloud Drive/Projekte");
    // The container iCloud~com~example~Editor belongs to com.example.editor, matched without
    // regard to case, and so shows the app's name.
    EXPECT_EQ(items[1].place, "iCloud Drive/Editor");
    EXPECT_EQ(items[2].outcome, HistoryItem::Outcome::notReleased);
    EXPECT_EQ(items[2].message, "Hat weitere harte Links");
    // A skipped item keeps its place and its position: third in the request, third in the entry.
    EXPECT_EQ(items[2].place, "iCloud Drive/Projekte");

    // Names given by the caller are used as they are.
    const auto labels = placeLabels({draft, draft}, context.home, {{"com.example.editor", "Schreiber"}});
    // The same file twice gives one label, since the map is keyed by the folder that holds it.
    EXPECT_EQ(labels, (std::map<std::string, std::string>{{appDocs.string(), "iCloud Drive/Schreiber"}}));
}

TEST_F(ReleaseThroughContext, ContainersAreNamedAfterTheAppsOfTheInstalledAppCatalog) {
    // Apps a level down count as installed too; of identifiers differing only in case, the later
    // app in the catalog's order (by name) names the container.
    home.app("Applications/Werkzeuge", "Schreiber", "com.example.editor");
    home.app("Applications", "Alpha", "com.example.notes");
    home.app("Applications/Werkzeuge", "Beta", "COM.example.Notes");
    const ScanItem draft(home.file(appDocs / "Draft.txt", "d"), 1);
    const fs::path notesDocs = home.folder("Library/Mobile Documents/iCloud~com~example~notes/Documents");
    const ScanItem note(home.file(notesDocs / "Note.txt", "n"), 1);
    const ScanContext context = contextWith(data / "Kestrane/history.json");

    // The keys are lower case, so COM.example.Notes and com.example.notes share one key and Beta,
    // sorted after Alpha, is the name that stays.
    EXPECT_EQ(installedAppNames(context.appFolders, context.policy()),
              (ICloudLocation::AppNames{{"com.example.editor", "Schreiber"}, {"com.example.notes", "Beta"}}));
    releaseLocalCopies(context, {draft, note});
    const auto entries = context.history->entries();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].items.size(), 2u);
    // The container ends in Editor while the app is called Schreiber, so this name can't have come
    // from the folder.
    EXPECT_EQ(entries[0].items[0].place, "iCloud Drive/Schreiber");
    EXPECT_EQ(entries[0].items[1].place, "iCloud Drive/Beta");
}

TEST_F(ReleaseThroughContext, HistoryTroublesNeverUndoTheRelease) {
    const ScanItem plan(home.file(cloudDocs / "Plan.txt", "p"), 1);

    // A file where the history's folder should be: nothing can be recorded.
    std::ofstream(data / "blocked") << "not a folder";
    // The regular file "blocked" can't hold history.json, yet the release itself still succeeds
    // and the trouble is reported beside it.
    const auto unwritable = releaseLocalCopies(contextWith(data / "blocked/history.json"), {plan});
    EXPECT_EQ(unwritable.released.size(), 1u);
    ASSERT_TRUE(unwritable.historyError);
    EXPECT_FALSE(unwritable.historyError->empty());
    // gtest builds a new fixture, and with it a new drive, for each test, so this counts just the
    // release above.
    EXPECT_EQ(drive->evicted.size(), 1u);

    // An unreadable history is set aside and named.
    fs::create_directories(data / "aside");
    std::ofstream(data / "aside/history.json") << "{ not json";
    // Plan.txt can be released again because the fake eviction leaves the file where it is and its
    // status stays local.
    const auto aside = releaseLocalCopies(contextWith(data / "aside/history.json"), {plan});
    ASSERT_TRUE(aside.historyNote);
    EXPECT_NE(aside.historyNote->find("history-unreadable-"), std::string::npos) << *aside.historyNote;
    EXPECT_FALSE(aside.historyError);
}

} // namespace
} // namespace kestrane
