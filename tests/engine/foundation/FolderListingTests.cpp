// The shared listing of the user's folders: what it visits, where it stops, and that it dates no
// folder it lists.
#include "engine/foundation/FolderListing.h"
#include "engine/foundation/PluginScanner.h"
#include "tests/fixtures/FolderDates.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/Unprivileged.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::FolderDates;
using testing::MacTree;

std::vector<std::string> walked(const fs::path& top, bool skipUnreadable, bool& complete,
                                const std::string& notEntered = "") {
    std::vector<std::string> seen;
    complete = FolderListing::walk(
        top,
        [&](const fs::path& path, HeldFolder::Kind) {
            seen.push_back(path.lexically_relative(top).string());
            return path.filename() != notEntered;
        },
        skipUnreadable);
    std::sort(seen.begin(), seen.end());
    return seen;
}

// A linked folder (planted below or as the top's way) is visited, never gone into; a folder the
// visit declines is not gone into either.
TEST(FolderListingTest, WalksRealFoldersOnlyAndDatesNone) {
    MacTree tree;
    if (!FolderDates::recordsListings(tree.root()))
        GTEST_SKIP() << "this file system does not record access times";
    tree.file("top/a/b/file", "x");
    tree.file("top/skipped/inside", "x");
    tree.file("elsewhere/secret", "x");
    tree.symlink("top/a/link", tree / "elsewhere");
    tree.symlink("way", tree / "top");
    const FolderDates folders({tree.root()});

    bool complete = false;
    EXPECT_EQ(walked(tree / "way", false, complete, "skipped"),
              (std::vector<std::string>{"a", "a/b", "a/b/file", "a/link", "skipped"}));
    EXPECT_TRUE(complete);
    std::vector<std::string> names;
    EXPECT_TRUE(FolderListing::names(tree / "top/a", names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b", "link"}));
    EXPECT_EQ(FolderListing::entries(tree / "top/a/b"), std::vector<fs::path>{tree / "top/a/b/file"});
    EXPECT_EQ(folders.listed(), std::vector<std::string>{});

    EXPECT_FALSE(FolderListing::names(tree / "missing", names));
    EXPECT_FALSE(FolderListing::names(tree / "top/a/b/file", names));
    EXPECT_TRUE(FolderListing::entries(tree / "missing").empty());
    EXPECT_FALSE(
        FolderListing::walk(tree / "missing", [](const fs::path&, HeldFolder::Kind) { return true; }));
}

// A folder it may not open ends the walk as incomplete, unless unreadable folders are to be
// passed over. Walked as `nobody`: root opens every folder.
TEST(FolderListingTest, AnUnreadableFolderStopsTheWalkUnlessPassedOverAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    MacTree tree;
    tree.file("top/closed/inside", "x");
    tree.file("top/open/inside", "x");
    ::chmod((tree / "top/closed").c_str(), 0);
    ::chmod(tree.root().c_str(), 0755);
    const auto status = testing::runAsNobody([&] {
        bool complete = true;
        walked(tree / "top", false, complete);
        if (complete) return 3;
        const auto seen = walked(tree / "top", true, complete);
        return complete && seen == std::vector<std::string>{"closed", "open", "open/inside"} ? 0 : 4;
    });
    ::chmod((tree / "top/closed").c_str(), 0755);
    EXPECT_EQ(status, 0);
}

TEST(FolderListingTest, PluginScanLeavesTheLibrariesAccessTimes) {
    MacTree home, root;
    if (!FolderDates::recordsListings(home.root()))
        GTEST_SKIP() << "this file system does not record access times";
    home.folder("Library/Internet Plug-Ins/Zeta.plugin");
    root.folder("Library/QuickLook/Same.qlgenerator");
    const FolderDates folders({home.root(), root.root()});
    EXPECT_EQ(PluginScanner::scan(home.root(), root.root()).size(), 2u);
    EXPECT_EQ(folders.listed(), std::vector<std::string>{});
}

} // namespace
} // namespace kestrane
