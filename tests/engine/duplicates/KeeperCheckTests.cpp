/*
 * Finds duplicates in a temporary folder, changes the files on disk, and then asks
 * KeeperCheck::plan which confirmed copies may still go. Each GroupRemoval carries the selected
 * items and all members of its group, so that plan can tell which file is meant to stay. The plan
 * splits the selection into items to remove and items held back with a message. The change must
 * come between scan and plan, since the tests are about the difference between what was scanned
 * and what is there now.
 */
#include "engine/duplicates/DuplicateFinder.h"
#include "engine/duplicates/KeeperCheck.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;
using kestrane::testing::writeText;
using namespace kestrane;
using kestrane::testing::TempDir;

namespace {

std::vector<std::string> names(const std::vector<ScanItem>& items) {
    std::vector<std::string> out;
    for (const ScanItem& item : items)
        out.push_back(item.url().filename().string());
    return out;
}

// Joins name and message with one space, which is why noKeeper and changed below begin with one.
std::vector<std::string> names(const std::vector<FailedItem>& items) {
    std::vector<std::string> out;
    for (const FailedItem& item : items)
        out.push_back(item.item.url().filename().string() + " " + item.message);
    return out;
}

// A keeper, "Old/keep.bin", and two copies, "New/a.bin" and "New/b.bin", found by the finder;
// the change is made after the scan, then both copies are confirmed for removal.
struct KeeperCase {
    std::string name;
    std::function<void(const fs::path& home)> change;
    // File names without their folder, in the order the plan lists them; the comparison is exact
    // about order.
    std::vector<std::string> removed;
    std::vector<std::string> heldBack;
};

class KeeperCheckCases : public ::testing::TestWithParam<KeeperCase> {};

TEST_P(KeeperCheckCases, SettlesTheConfirmedCopiesAgainstTheDisk) {
    TempDir home("home");
    const std::string content(40'000, 'k');
    writeText(home / "Old/keep.bin", content);
    // The keeper is the older file.
    fs::last_write_time(home / "Old/keep.bin", fs::file_time_type::clock::now() - std::chrono::hours(48));
    writeText(home / "New/a.bin", content);
    writeText(home / "New/b.bin", content);
    const auto groups = DuplicateFinder::scan(home.path(), std::nullopt, 1024);
    // Stops here on any other count, since front() needs a group to exist.
    ASSERT_EQ(groups.size(), 1u);
    const DuplicateGroup& group = groups.front();
    // The cases edit Old/keep.bin as the keeper. Had the finder ranked another file first, they
    // would be testing the wrong one.
    ASSERT_EQ(group.files.front().item.url().filename(), "keep.bin");

    GetParam().change(fs::canonical(home.path()));
    // The selection holds the two copies, while members gets all three files; the one in members
    // but not in the selection is the keeper.
    GroupRemoval removal{group.selectedItems(), {}};
    for (const DuplicateFile& file : group.files)
        removal.members.push_back(file.item);
    const KeeperPlan plan = KeeperCheck::plan(home.path(), {removal});

    EXPECT_EQ(names(plan.items), GetParam().removed);
    EXPECT_EQ(names(plan.heldBack), GetParam().heldBack);
}

const std::string noKeeper = " " + KeeperCheck::noKeeperText();
const std::string changed = " " + KeeperCheck::changedText();

// The last argument turns each case's name into part of the test's name, so names must be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeeperCheckCases,
    ::testing::Values(KeeperCase{"untouched", [](const fs::path&) {}, {"a.bin", "b.bin"}, {}},
                      KeeperCase{"keeperDeleted",
                                 [](const fs::path& h) { fs::remove(h / "Old/keep.bin"); },
                                 {},
                                 {"a.bin" + noKeeper, "b.bin" + noKeeper}},
                      KeeperCase{"keeperEdited",
                                 [](const fs::path& h) {
                                     // The temporary stream closes at the end of the statement, so
                                     // the 9000 extra bytes are on disk before the plan is made.
                                     // The file grows from 40,000 to 49,000 bytes and no longer
                                     // vouches for the copies.
                                     std::ofstream(h / "Old/keep.bin", std::ios::app)
                                         << std::string(9000, 'x');
                                 },
                                 {},
                                 {"a.bin" + noKeeper, "b.bin" + noKeeper}},
                      KeeperCase{"keeperTouched",
                                 [](const fs::path& h) {
                                     // The content stays the same and only the date moves, from
                                     // two days ago to now. That alone is enough to hold both
                                     // copies back.
                                     fs::last_write_time(h / "Old/keep.bin",
                                                         fs::file_time_type::clock::now());
                                 },
                                 {},
                                 {"a.bin" + noKeeper, "b.bin" + noKeeper}},
                      // The link would survive the removal and point at nothing.
                      KeeperCase{"keeperSwappedForALink",
                                 [](const fs::path& h) {
                                     // The content lives on as keep.moved, but a file at a new
                                     // path does not count as the keeper.
                                     fs::rename(h / "Old/keep.bin", h / "keep.moved");
                                     fs::create_symlink(h / "New/a.bin", h / "Old/keep.bin");
                                 },
                                 {},
                                 {"a.bin" + noKeeper, "b.bin" + noKeeper}},
                      // The keeper's path now leads through a link to one of the copies.
                      KeeperCase{"keeperFolderSwappedForALink",
                                 [](const fs::path& h) {
                                     fs::rename(h / "Old", h / "Old.moved");
                                     // copy_file does not create missing folders, so this comes
                                     // first.
                                     fs::create_directories(h / "Elsewhere");
                                     fs::copy_file(h / "New/a.bin", h / "Elsewhere/keep.bin");
                                     fs::last_write_time(h / "Elsewhere/keep.bin",
                                                         fs::last_write_time(h / "Old.moved/keep.bin"));
                                     // Works only because the rename above freed the name Old.
                                     fs::create_directory_symlink(h / "Elsewhere", h / "Old");
                                 },
                                 {},
                                 {"a.bin" + noKeeper, "b.bin" + noKeeper}},
                      KeeperCase{"copyEdited",
                                 [](const fs::path& h) {
                                     // Only the edited copy is held back; the keeper is intact, so
                                     // b.bin may still go.
                                     std::ofstream(h / "New/a.bin", std::ios::app) << std::string(9000, 'x');
                                 },
                                 {"b.bin"},
                                 {"a.bin" + changed}},
                      KeeperCase{"copyAlreadyGone",
                                 [](const fs::path& h) { fs::remove(h / "New/b.bin"); },
                                 {"a.bin", "b.bin"},
                                 {}}),
    [](const ::testing::TestParamInfo<KeeperCase>& param) { return param.param.name; });

// Two groups go into one plan, and losing the keeper of one must not hold back the copy in the
// other.
TEST(KeeperCheck, EachGroupIsSettledOnItsOwn) {
    TempDir home("home");
    writeText(home / "Docs/x1.bin", std::string(3000, 'x'));
    writeText(home / "Docs/y1.bin", std::string(5000, 'y'));
    // Makes x1 and y1 the older files and so the keepers, which leaves x2 and y2 as the selected
    // copies.
    const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(home / "Docs/x1.bin", earlier);
    fs::last_write_time(home / "Docs/y1.bin", earlier);
    writeText(home / "Docs/x2.bin", std::string(3000, 'x'));
    writeText(home / "Docs/y2.bin", std::string(5000, 'y'));
    std::vector<GroupRemoval> removals;
    for (const DuplicateGroup& group : DuplicateFinder::scan(home.path(), std::nullopt, 1024)) {
        removals.push_back({group.selectedItems(), {}});
        for (const DuplicateFile& file : group.files)
            removals.back().members.push_back(file.item);
    }
    ASSERT_EQ(removals.size(), 2u);
    // Leaves y2 as the last file with its content, while x2 still has x1 beside it.
    fs::remove(home / "Docs/y1.bin");

    const KeeperPlan plan = KeeperCheck::plan(home.path(), removals);

    EXPECT_EQ(names(plan.items), std::vector<std::string>{"x2.bin"});
    EXPECT_EQ(names(plan.heldBack), std::vector<std::string>{"y2.bin" + noKeeper});
}

} // namespace
