// Reading the login items lists their folders without dating them.
#include "engine/startup/AutostartEntries.h"
#include "engine/startup/LaunchItemScanner.h"
#include "tests/fixtures/FolderDates.h"
#include "tests/fixtures/MacTree.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

using testing::FolderDates;
using testing::MacTree;

TEST(LoginItemListings, LeaveTheFoldersAccessTimes) {
    MacTree home, root;
    // Without recorded access times the last check would pass whatever the readers did, so the
    // test is skipped instead.
    if (!FolderDates::recordsListings(home.root()))
        GTEST_SKIP() << "this file system does not record access times";
    home.file("Library/LaunchAgents/a.plist",
              R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
              "<key>Label</key><string>a</string></dict></plist>");
    // Stays empty: the folder is there to be listed, while the single item expected below comes
    // from the home folder.
    root.folder("Library/LaunchDaemons");
    home.file(".config/autostart/tool.desktop", "[Desktop Entry]\nName=Tool\nExec=/bin/true\n");
    // Set up after the files are planted and before anything is read, so that only listings by the
    // code under test can show up.
    const FolderDates folders({home.root(), root.root()});

    EXPECT_EQ(LaunchItemScanner::scan(home.root(), root.root()).size(), 1u);
    const auto entries = AutostartEntries(home / ".config/autostart").items();
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 1u);
    EXPECT_EQ(folders.listed(), std::vector<std::string>{});
}

} // namespace
} // namespace kestrane
