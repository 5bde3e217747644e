/*
 * Checks how patterns written relative to a base folder become existing paths, and which paths are
 * refused because a symbolic link lies on the way. The tests build a small tree of real folders,
 * files and links, hand its root to RootPatterns and compare whole path lists, so a surplus root
 * fails as surely as a missing one. Lists that may hold several matches of a wildcard or a folder
 * listing are sorted first; where the patterns are plain, their order is part of the expectation.
 * The link rule is tried twice: through expand with links at several depths, then on single paths
 * through reachedWithoutLinks and hold.
 */
#include "engine/junk/RootPatterns.h"
#include "tests/engine/junk/JunkRuleFixture.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace kestrane {
namespace {

using testing::MacTree;
using testing::makeRule;

// Three containers and a stray file match the star, yet two roots come out: com.b stops at Data,
// and nothing can lie below a plain file. A match counts only when the rest of the pattern exists
// below it.
TEST(RootPatternsTest, WildcardYieldsOneRootPerContainerThatHasTheSubpath) {
    MacTree home(MacTree::Kind::home);
    home.folder("Library/Containers/com.a/Data/Library/Caches");
    home.folder("Library/Containers/com.b/Data");
    home.folder("Library/Containers/com.c/Data/Library/Caches");
    home.file("Library/Containers/stray-file");

    auto roots = RootPatterns::expand({"Library/Containers/*/Data/Library/Caches"}, home.root());
    std::sort(roots.begin(), roots.end());
    EXPECT_EQ(roots, (std::vector<fs::path>{home / "Library/Containers/com.a/Data/Library/Caches",
                                            home / "Library/Containers/com.c/Data/Library/Caches"}));
}

TEST(RootPatternsTest, KeepsExistingEntriesOfAnyKindButNoDanglingLinks) {
    MacTree home(MacTree::Kind::home);
    home.file("Library/Logs/single.log", "x");
    // The target is not created, so the link is a real folder entry that leads nowhere.
    home.symlink("Library/Logs/gone", home / "nowhere");

    // Three patterns give one result, and it is a file: a root need not be a folder, and a pattern
    // without a match adds nothing and raises no error.
    EXPECT_EQ(RootPatterns::expand({"Library/Logs/single.log", "Library/Logs/gone", "Library/Missing"},
                                   home.root()),
              std::vector<fs::path>{home / "Library/Logs/single.log"});
    // An empty pattern, or one of slashes only, is the base folder itself.
    EXPECT_EQ(RootPatterns::expand({"", "///"}, home.root()),
              (std::vector<fs::path>{home.root(), home.root()}));
    // Results follow pattern order.
    EXPECT_EQ(RootPatterns::expand({"Library/Logs", "Library/Caches"}, home.root()),
              (std::vector<fs::path>{home / "Library/Logs", home / "Library/Caches"}));
}

TEST(RootPatternsTest, SubdirectoriesAreRealFoldersHiddenOnesIncluded) {
    MacTree tree;
    tree.folder("base/.hidden");
    tree.folder("base/plain");
    tree.folder("elsewhere");
    // Followed, this link looks like a folder; only looking at the entry itself tells it apart
    // from base/plain.
    tree.symlink("base/linked", tree / "elsewhere");
    tree.file("base/file");
    tree.symlink("base/dangling", tree / "missing");

    auto folders = RootPatterns::subdirectories(tree / "base");
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<fs::path>{tree / "base/.hidden", tree / "base/plain"}));
    // A file and a missing path both give an empty list instead of an exception, so a caller can
    // loop over the result without checking the path first.
    EXPECT_TRUE(RootPatterns::subdirectories(tree / "base/file").empty());
    EXPECT_TRUE(RootPatterns::subdirectories(tree / "missing").empty());
}

TEST(RootPatternsTest, RootMarkersKeepOnlyRootsWhoseParentHoldsOne) {
    MacTree home(MacTree::Kind::home);
    home.folder("Library/Application Support/Chatty/Cache");
    home.folder("Library/Application Support/Chatty/GPUCache");
    home.folder("Library/Application Support/Notes/Cache");
    home.folder("Library/Application Support/Other/Cache");
    // The marker is a plain file here and a folder under Chatty: what counts is that the name
    // exists beside the root, not what kind of entry it is.
    home.file("Library/Application Support/Other/Code Cache");

    // Markers are tied to one pattern by its exact text. Notes has neither marker beside its Cache
    // and drops out, while Library/Logs has no entry in rootMarkers and is kept unconditionally.
    const auto rule =
        makeRule({.id = "electron",
                  .roots = {"Library/Application Support/*/Cache", "Library/Logs"},
                  .rootMarkers = {{"Library/Application Support/*/Cache", {"Code Cache", "GPUCache"}}}});
    auto roots = RootPatterns::expand(rule, home.root());
    std::sort(roots.begin(), roots.end());
    EXPECT_EQ(roots, (std::vector<fs::path>{home / "Library/Application Support/Chatty/Cache",
                                            home / "Library/Application Support/Other/Cache",
                                            home / "Library/Logs"}));
}

// A link planted on the way to a root carries no rule anywhere: not out of the base, and not to
// another folder of the same home either.
TEST(RootPatternsTest, RootsReachedThroughALinkAreDropped) {
    // Kept in a separate temporary folder so that links can lead out of the home as well as around
    // inside it.
    testing::TempDir outside("outside");
    fs::create_directories(outside / "Documents");
    MacTree home(MacTree::Kind::home);
    home.folder("Documents/Taxes");
    home.folder("Library/Caches/com.real");
    home.symlink("Library/Caches/com.planted", outside / "Documents");
    home.symlink("Library/Caches/com.inner", home / "Library/Caches/com.real");
    home.symlink("Library/Caches/com.home", home / "Documents");
    home.symlink("Library/Logs/Outside", outside / "Documents");

    // Four links are planted and none survives. com.inner points at com.real, which is a root
    // already, so accepting it would list the same folder twice under two names.
    auto roots = RootPatterns::expand({"Library/Caches/*", "Library/Logs/Outside"}, home.root());
    EXPECT_EQ(roots, std::vector<fs::path>{home / "Library/Caches/com.real"});

    // A link at each level of a container's cache path, to the documents or to a folder of the home.
    const std::string caches = "Data/Library/Caches";
    // The links sit at the container (x1), Data (x2), Library (x3) and Caches (x4). x2 and x4
    // resolve to folders that exist, so a mere existence check would let them through; every
    // component below the base has to be looked at, not just the last.
    home.folder("Library/Containers/good/" + caches);
    home.symlink("Library/Containers/x1", home / "Documents");
    home.folder("Library/Containers/x2");
    home.symlink("Library/Containers/x2/Data", home / "Library/Containers/good/Data");
    home.folder("Library/Containers/x3/Data");
    home.symlink("Library/Containers/x3/Data/Library", outside.path());
    home.folder("Library/Containers/x4/Data/Library");
    home.symlink("Library/Containers/x4/" + caches, home / "Documents");
    EXPECT_EQ(RootPatterns::expand({"Library/Containers/*/" + caches}, home.root()),
              std::vector<fs::path>{home / "Library/Containers/good" / caches});

    // The same below a system root: a cache folder linked to someone's documents is no root.
    MacTree system(MacTree::Kind::systemRoot);
    system.folder("Library/Caches/com.vendor");
    system.symlink("Library/Caches/com.trap", outside / "Documents");
    EXPECT_EQ(RootPatterns::expand({"Library/Caches/*"}, system.root()),
              std::vector<fs::path>{system / "Library/Caches/com.vendor"});

    // A base reached through a link still holds its own roots.
    testing::TempDir links("links");
    // The link rule covers the way below the base, not the base itself. Results keep the base as
    // the caller wrote it, here links/home, and are not rewritten to the canonical path.
    fs::create_directory_symlink(home.root(), links / "home");
    EXPECT_EQ(RootPatterns::expand({"Library/Caches/com.real"}, links / "home"),
              std::vector<fs::path>{links / "home/Library/Caches/com.real"});
}

TEST(RootPatternsTest, WayFromTheBaseRunsThroughRealFoldersOnly) {
    MacTree tree;
    tree.file("u/al/Library/Caches/c/blob");
    // Shares its first letters with the base u/al, so comparing paths as plain text would wrongly
    // place it inside.
    tree.folder("u/alice");
    tree.symlink("u/al/Library/Linked", tree / "u/al/Library/Caches");
    tree.symlink("u/al/Library/Caches/link", tree / "u/al/Library/Caches/c");
    testing::TempDir links("links");
    // Gives the base a second spelling: the same folder as u/al, reached through a link.
    fs::create_directory_symlink(tree / "u/al", links / "al");
    const fs::path base = tree / "u/al";

    EXPECT_TRUE(RootPatterns::reachedWithoutLinks(base / "Library/Caches/c/blob", base));
    EXPECT_TRUE(RootPatterns::reachedWithoutLinks(base / "Library/Caches/c", base));
    // Whole components only, never ".." and never the base itself.
    EXPECT_FALSE(RootPatterns::reachedWithoutLinks(tree / "u/alice", base));
    // The path resolves to an existing folder inside the base and is still refused, because the
    // components are judged as written.
    EXPECT_FALSE(RootPatterns::reachedWithoutLinks(base / "Library/../Library/Caches/c", base));
    EXPECT_FALSE(RootPatterns::reachedWithoutLinks(base, base));
    // A link on the way or as the entry itself, and a missing entry.
    EXPECT_FALSE(RootPatterns::reachedWithoutLinks(base / "Library/Linked/c/blob", base));
    EXPECT_FALSE(RootPatterns::reachedWithoutLinks(base / "Library/Caches/link", base));
    EXPECT_FALSE(RootPatterns::reachedWithoutLinks(base / "Library/Caches/gone", base));
    // Below the base as written or below its canonical path.
    EXPECT_TRUE(RootPatterns::reachedWithoutLinks(base / "Library/Caches/c", links / "al"));
    EXPECT_TRUE(RootPatterns::reachedWithoutLinks(links / "al/Library/Caches/c", links / "al"));

    // Asserted rather than expected, since the next line dereferences the result, which is empty
    // when the path is refused.
    ASSERT_TRUE(RootPatterns::hold(base / "Library/Caches", base));
    EXPECT_EQ(RootPatterns::hold(base / "Library/Caches", base)->path(), base / "Library/Caches");
    // Library/Linked leads to the very folder held above; the link alone makes the difference.
    EXPECT_FALSE(RootPatterns::hold(base / "Library/Linked", base));
}

} // namespace
} // namespace kestrane
