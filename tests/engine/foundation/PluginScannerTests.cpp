/*
 * Builds a user's and a system's plug-in folders as temporary trees and checks what PluginScanner
 * lists from them, in what order, and how an item relates to its enabled or disabled twin. The
 * first test scans real entries and then examines single items by their position in the expected
 * list, so a change to the tree shifts those positions. The second needs no files: it checks the
 * fixed names, the set of system folders and a counterpart worked out from an item's fields.
 */
#include "engine/foundation/PluginScanner.h"
#include "tests/fixtures/MacTree.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace kestrane {
namespace {

using testing::MacTree;
using PluginKind = PluginItem::Kind;

TEST(PluginScannerTest, ListsBothLibrariesKindByKindAndStateByState) {
    MacTree home, root;
    EXPECT_TRUE(PluginScanner::scan(home.root(), root.root()).empty());

    // The extension in capitals must still be recognized.
    home.folder("Library/Internet Plug-Ins/Flash.PLUGIN");
    home.folder("Library/Internet Plug-Ins/alpha.webplugin");
    home.folder("Library/Internet Plug-Ins/Zeta.plugin");
    home.folder("Library/Internet Plug-Ins/.hidden.plugin");
    home.file("Library/Internet Plug-Ins/readme.txt");
    home.file("Library/Internet Plug-Ins/noextension");
    // A Quick Look extension in the Spotlight folder: the extension has to suit the folder, so
    // this one is not listed.
    home.folder("Library/Spotlight/Misplaced.qlgenerator");
    home.folder("Library/QuickLook/Same.qlgenerator");
    home.folder("Library/QuickLook Disabled/Same.qlgenerator");
    // The target does not exist, yet the link is listed, so an entry must not be dropped because
    // its target can't be reached.
    home.symlink("Library/Screen Savers/Dangling.saver", home / "nowhere");
    home.file("Library/Screen Savers/Flow.qtz");
    root.folder("Library/QuickLook/Same.qlgenerator");

    const auto items = PluginScanner::scan(home.root(), root.root());
    std::vector<std::string> listed;
    for (const PluginItem& item : items)
        listed.push_back(item.url.parent_path().filename().string() + "/" + item.url.filename().string() +
                         (item.isSystem ? " (system)" : ""));
    // The home library comes before the system's, and enabled items of a kind before its disabled
    // ones. Within a folder capitals sort before small letters, which puts Zeta ahead of alpha.
    EXPECT_EQ(listed,
              (std::vector<std::string>{"Internet Plug-Ins/Flash.PLUGIN", "Internet Plug-Ins/Zeta.plugin",
                                        "Internet Plug-Ins/alpha.webplugin", "QuickLook/Same.qlgenerator",
                                        "QuickLook Disabled/Same.qlgenerator", "Screen Savers/Dangling.saver",
                                        "Screen Savers/Flow.qtz", "QuickLook/Same.qlgenerator (system)"}));

    // Items 3 and 4 are the enabled and disabled Same.qlgenerator of the home library, and each
    // must name the other's path as its counterpart. Their file IDs differ, because they are two
    // folders on disk that share a name.
    const PluginItem& off = items[4];
    EXPECT_FALSE(off.isEnabled);
    EXPECT_EQ(off.kind, PluginKind::quickLook);
    EXPECT_EQ(off.name(), "Same");
    EXPECT_EQ(off.counterpart(), home / "Library/QuickLook/Same.qlgenerator");
    EXPECT_EQ(items[3].counterpart(), off.url);
    EXPECT_NE(items[3].fileID, off.fileID);
    EXPECT_EQ(items[5].fileID, FileID::of(home / "Library/Screen Savers/Dangling.saver")); // the link itself
    // Two empty IDs could also compare equal above, so this makes sure there is one.
    EXPECT_TRUE(items[5].fileID);
}

TEST(PluginScannerTest, KindsAndTheSystemFolders) {
    EXPECT_EQ(PluginItem::folder(PluginKind::preferencePane, false), "PreferencePanes Disabled");
    EXPECT_EQ(PluginItem::kindNamed("Screen Savers"), PluginKind::screenSaver);
    // Folder names are matched with their case, unlike the extensions in the scan.
    EXPECT_EQ(PluginItem::kindNamed("screen savers"), std::nullopt);
    EXPECT_EQ(PluginItem::title(PluginKind::spotlight), "Spotlight-Plug-in");
    EXPECT_EQ(PluginScanner::systemRoots().size(), 12u);
    EXPECT_TRUE(PluginScanner::systemRoots().contains("Library/Screen Savers Disabled"));
    EXPECT_TRUE(PluginScanner::systemRoots().contains("Library/LaunchDaemons"));

    // Nothing exists at this path; the counterpart comes from the item alone, by exchanging the
    // disabled folder for the enabled one and keeping the file name.
    const PluginItem saver{.url = "/root/Library/Screen Savers Disabled/Flow.saver",
                           .kind = PluginKind::screenSaver,
                           .isEnabled = false,
                           .isSystem = true};
    EXPECT_EQ(saver.counterpart(), fs::path("/root/Library/Screen Savers/Flow.saver"));
}

} // namespace
} // namespace kestrane
