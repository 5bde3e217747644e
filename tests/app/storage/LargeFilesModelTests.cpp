// The large-files model over a fixture home: the search threshold, the age filter, a selection
// the filter hides, and an ignored file that stays away.
#include "app/core/IgnoreList.h"
#include "app/core/settings/UserDefaults.h"
#include "app/storage/LargeFilesModel.h"
#include "tests/app/storage/StorageFixture.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/QmlHarness.h"

#include <array>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storagetest::allocated;
using testing::QmlHarness;

// The members are built in the order they depend on each other: the defaults need the settings
// folder, the ignore list refers to the defaults, and the model takes the context from the base
// and a pointer to the list. Destruction runs backwards, so the model goes first. Keep this order
// when adding members.
struct Finder : storagetest::StorageWorld {
    testing::TempDir settings{"settings"};
    std::unique_ptr<UserDefaults> defaults =
        std::make_unique<UserDefaults>(settings.path() / "defaults.json");
    std::unique_ptr<IgnoreList> ignoreList = std::make_unique<IgnoreList>(*defaults);
    std::unique_ptr<LargeFilesModel> model = fresh();

    // The model gets a raw pointer to the current ignore list. Whoever replaces the list has to
    // drop the model first and call this again.
    std::unique_ptr<LargeFilesModel> fresh() {
        return std::make_unique<LargeFilesModel>(context,
                                                 IgnoreScope{ignoreList.get(), IgnoreArea::largeFiles});
    }
    // Waits for both flags, because on a repeated scan hasScanned may already be true from the one
    // before. Gives false after 30 seconds.
    bool scanned() {
        model->scan();
        return QmlHarness::waitFor([this] { return model->hasScanned() && !model->isBusy(); }, 30s);
    }
    // Keeps the model's order, so comparing with a vector checks the sorting as well as the
    // content.
    std::vector<std::string> names(const std::vector<LargeFile>& files) const {
        std::vector<std::string> out;
        for (const auto& file : files)
            out.push_back(file.item.url().filename().string());
        return out;
    }
};

TEST(LargeFilesModel, OnlyFilesAtTheThresholdAreListedAndAnUnopenedYearPassesTheYearFilter) {
    Finder finder;
    // Block-exact sizes; the file system may add a block of its own, which the check below allows.
    const auto over = storagetest::allocatedBytes(allocated(finder.home() / "Movies/over.mov", 50'003'968));
    // The two sizes are neighbouring multiples of 4096 on either side of the 50,000,000 threshold:
    // 3,968 bytes above it and 128 below.
    const auto under = storagetest::allocatedBytes(allocated(finder.home() / "Movies/under.mov", 49'999'872));
    // Checked before the scan, so that a file system which rounds the smaller file up past the
    // threshold stops the test here instead of looking like an error in the model.
    ASSERT_GE(over, 50'000'000);
    ASSERT_LT(under, 50'000'000) << "this file system allocates more than asked";
    const fs::path old = allocated(finder.home() / "Documents/old.zip", 60'000'768);
    // 400 days puts this file beyond a year, while over.mov keeps the times of its creation a
    // moment ago. The two age filters below therefore pick opposite files.
    storagetest::lastOpened(old, 400);
    ASSERT_TRUE(finder.scanned());
    EXPECT_EQ(finder.names(finder.model->files()), (std::vector<std::string>{"old.zip", "over.mov"}));

    FileFilter filter = finder.model->filter();
    filter.age = FileFilter::Age::year;
    finder.model->setFilter(filter);
    // The filter narrows visible() only; files() above is the whole result of the scan. No new
    // scan is needed after setFilter.
    EXPECT_EQ(finder.names(finder.model->visible()), std::vector<std::string>{"old.zip"});
    filter.age = FileFilter::Age::lastWeek;
    finder.model->setFilter(filter);
    EXPECT_EQ(finder.names(finder.model->visible()), std::vector<std::string>{"over.mov"});
}

TEST(LargeFilesModel, TheLastOpenedDayIsWrittenInTheDesignsDateStyle) {
    Finder finder;
    const fs::path file = allocated(finder.home() / "Movies/dated.mov", 60'000'256);
    // Noon of 3 February 2024 in UTC, the same day in every time zone from UTC-11 to UTC+11.
    const std::array<timespec, 2> times{timespec{1706961600, 0}, timespec{1706961600, 0}};
    // Sets access and modification time to the same moment, so the expected day does not depend on
    // which of them is read.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times.data(), 0), 0);
    ASSERT_TRUE(finder.scanned());
    LargeFileTable* table = finder.model->table();
    // The row must exist before index(0, 0) is used below.
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->data(table->index(0, 0), LargeFileTable::LastOpenedRole).toString(),
              QStringLiteral("3. Feb. 2024"));
}

TEST(LargeFilesModel, HiddenSelectedFilesAreNeitherCountedNorMovedAndStaySelected) {
    Finder finder;
    const fs::path big = allocated(finder.home() / "Movies/big.mov", 600'002'560);
    const fs::path small = allocated(finder.home() / "Movies/small.mov", 60'000'256);
    // Sizes are read back from the disk, as the file system may round the requested bytes up to
    // whole blocks.
    const std::int64_t bigSize = storagetest::allocatedBytes(big);
    const std::int64_t smallSize = storagetest::allocatedBytes(small);
    ASSERT_TRUE(finder.scanned());
    finder.model->selectAll();
    EXPECT_EQ(finder.model->selectedSize(), bigSize + smallSize);

    FileFilter filter = finder.model->filter();
    // Lies between the two files, so big.mov stays visible and small.mov is hidden while still
    // selected.
    filter.minimumSize = 500'000'000;
    finder.model->setFilter(filter);
    // The selected size counts only files that are both selected and visible.
    EXPECT_EQ(finder.model->selectedSize(), bigSize);
    // Deselecting all leaves the hidden file selected.
    finder.model->deselectAll();
    EXPECT_EQ(finder.model->selected(), LargeFilesModel::Urls{small});
    // Selects big.mov again. Together with small.mov, which was never deselected, both files are
    // now selected and only the filter keeps small.mov out of the move.
    finder.model->selectAll();

    const ConfirmedAction action = finder.model->confirmedTrash();
    // The title counts visible files only: 600,002,560 bytes read as 600 MB, where adding the
    // hidden file would give 660 MB.
    EXPECT_EQ(action.confirmation.title().toStdString(),
              "Gewählte Dateien (600 MB) in den Papierkorb legen?");
    action.run();
    // This is the test's only removal, so a result that is present belongs to it.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return finder.model->lastResult() && !finder.model->isBusy(); }, 30s));
    EXPECT_FALSE(fs::exists(big));
    EXPECT_TRUE(fs::exists(small));
    // The moved file leaves the selection and the list, while the hidden one keeps its place in
    // both.
    EXPECT_EQ(finder.model->selected(), LargeFilesModel::Urls{small});
    EXPECT_EQ(finder.names(finder.model->files()), std::vector<std::string>{"small.mov"});
    EXPECT_TRUE(finder.model->removedSinceScan());
}

TEST(LargeFilesModel, AnIgnoredFileStaysAwayAfterARescanAndARestart) {
    Finder finder;
    allocated(finder.home() / "Movies/keep.mov", 70'000'640);
    allocated(finder.home() / "Movies/skip.mov", 80'003'072);
    ASSERT_TRUE(finder.scanned());
    // Selected first, so the check below can show that ignoring a file also takes it out of the
    // selection.
    finder.model->setFileSelected(
        QUrl::fromLocalFile(QString::fromStdString((finder.home() / "Movies/skip.mov").string())), true);
    finder.model->ignoreFile(
        QUrl::fromLocalFile(QString::fromStdString((finder.home() / "Movies/skip.mov").string())));
    // The list changes at once, without waiting for another scan.
    EXPECT_EQ(finder.names(finder.model->files()), std::vector<std::string>{"keep.mov"});
    EXPECT_TRUE(finder.model->selected().empty());
    // skip.mov is still on disk, so this scan meets it again and only the ignore entry can keep it
    // out.
    ASSERT_TRUE(finder.scanned());
    EXPECT_EQ(finder.names(finder.model->files()), std::vector<std::string>{"keep.mov"});

    // A restart: a new list over the same stored settings and a new model.
    finder.model.reset();
    // The list goes after the model that points to it and before the defaults it refers to.
    finder.ignoreList.reset();
    finder.defaults = std::make_unique<UserDefaults>(finder.settings.path() / "defaults.json");
    finder.ignoreList = std::make_unique<IgnoreList>(*finder.defaults);
    // Built last, since fresh() passes on whatever ignoreList holds at this moment.
    finder.model = finder.fresh();
    ASSERT_TRUE(finder.scanned());
    EXPECT_EQ(finder.names(finder.model->files()), std::vector<std::string>{"keep.mov"});
}

} // namespace
} // namespace kestrane::ui
