#include "engine/uninstaller/LeftoverFinder.h"
#include "tests/fixtures/DockPlist.h"
#include "tests/fixtures/MacTree.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;

TEST(StartItemsTests, DockTileOfTheAppItselfOnly) {
    MacTree tree;
    const fs::path app = tree.app("Applications", "Example Notes", "com.example.notes");
    const fs::path copy = tree.app("Volumes/Other", "Example Notes", "com.example.notes");
    tree.symlink("Linked.app", app);
    const InstalledApp installed{app, "Example Notes", "com.example.notes"};
    using testing::dockBytes, testing::dockFileTile, testing::dockFileURL, testing::dockPlist;

    // A tile names the app through a link; the canonical paths agree.
    const auto inDock = LeftoverFinder::dockTile(
        installed, dockBytes(dockPlist({dockFileTile(dockFileURL(tree / "Linked.app"))}, {})));
    ASSERT_TRUE(inDock);
    EXPECT_EQ(inDock->kind, Leftover::Kind::dockTile);
    EXPECT_EQ(inDock->reason, "Example Notes liegt im Dock");
    EXPECT_EQ(inDock->item.url(), app);
    EXPECT_EQ(inDock->item.size(), 0);
    EXPECT_FALSE(inDock->isShared || inDock->isOptional || inDock->isExperimental ||
                 inDock->isBrowserProfile);
    EXPECT_TRUE(inDock->goesOnlyWithApp());

    const std::vector<std::pair<const char*, std::optional<std::vector<std::uint8_t>>>> none = {
        {"no export", std::nullopt},
        {"unreadable data", dockBytes("not a plist")},
        {"a copy in the Dock", dockBytes(dockPlist({dockFileTile(dockFileURL(copy))}, {}))},
        {"only in the folders half",
         dockBytes(dockPlist({}, {dockFileTile(dockFileURL(app), "directory-tile")}))},
    };
    for (const auto& [what, data] : none)
        EXPECT_FALSE(LeftoverFinder::dockTile(installed, data)) << what;
}

} // namespace
} // namespace kestrane
