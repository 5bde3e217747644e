/*
 * Pins how LeftoverFinder ties an installed app to whatever starts or shows it: a Dock tile, a
 * login item, and launchd jobs that share a helper tool. The first two tests build bundles in a
 * MacTree, hand the finder a Dock export or a login item list as a value, and expect a match by
 * path, so a second copy with the same name and identifier stays out. The third writes launchd
 * plists and checks that partners are found through the tool named as Program, and only among the
 * leftovers passed in.
 */
#include "engine/uninstaller/LeftoverFinder.h"
#include "tests/fixtures/DockPlist.h"
#include "tests/fixtures/MacTree.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;

// The program goes into the XML unescaped, so it must not contain markup characters such as & or
// <.
std::string jobPlist(const std::string& program) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Program</key><string>" + program +
           "</string></dict></plist>";
}

TEST(StartItemsTests, DockTileOfTheAppItselfOnly) {
    MacTree tree;
    const fs::path app = tree.app("Applications", "Example Notes", "com.example.notes");
    // Shares name and bundle identifier with the app, so nothing but the path can tell the two
    // apart.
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
    // The tile named Linked.app, yet the item carries the app's own path.
    EXPECT_EQ(inDock->item.url(), app);
    EXPECT_EQ(inDock->item.size(), 0);
    EXPECT_FALSE(inDock->isShared || inDock->isOptional || inDock->isExperimental ||
                 inDock->isBrowserProfile);
    EXPECT_TRUE(inDock->goesOnlyWithApp());

    // None of these may give a tile. A missing export and bytes that are no plist count as nothing
    // found, not as a failure; the last case holds the app itself, but in the second list of
    // dockPlist.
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

TEST(StartItemsTests, LoginItemMatchesTheAppsOwnPathAndSkipsItemsWithoutOne) {
    MacTree tree;
    const fs::path app = tree.app("Applications", "Example Notes", "com.example.notes");
    const fs::path copy = tree.app("Volumes/Other", "Example Notes", "com.example.notes");
    const InstalledApp installed{app, "Example Notes", "com.example.notes"};
    // Carries the app's name but no path; a match by name would wrongly return it.
    LoginItem pathless;
    pathless.name = "Example Notes";
    LoginItem ofCopy;
    ofCopy.path = copy.string();
    LoginItem own;
    // The /./ makes this text differ from app although both name the same bundle, so a plain
    // string comparison would miss it.
    own.path = (tree / "Applications/./Example Notes.app").string();

    EXPECT_FALSE(LeftoverFinder::loginItem(installed, std::nullopt));
    EXPECT_FALSE(LeftoverFinder::loginItem(installed, std::vector{pathless, ofCopy}));
    const auto found = LeftoverFinder::loginItem(installed, std::vector{pathless, ofCopy, own});
    ASSERT_TRUE(found);
    // The id is built from the app's path, not from the login item's spelling with /./ in it.
    EXPECT_EQ(found->id(), "loginItem:" + app.string());
    EXPECT_EQ(found->reason, "Example Notes startet bei der Anmeldung");
}

// A helper tool started by two daemons and an agent; choosing any of them reaches all, through the
// tool, and nothing reaches the unrelated job, the login item or the item itself.
TEST(StartItemsTests, StartPartnersKeepAToolAndItsJobsTogether) {
    MacTree tree;
    const fs::path tool = tree.file("root/Library/PrivilegedHelperTools/com.example.tool", "x");
    const fs::path other = tree.file("root/Library/PrivilegedHelperTools/com.example.other", "x");
    const fs::path daemonA = tree.file("root/Library/LaunchDaemons/a.plist", jobPlist(tool.string()));
    const fs::path daemonB = tree.file("root/Library/LaunchDaemons/b.plist", jobPlist(tool.string()));
    const fs::path agent = tree.file("home/Library/LaunchAgents/c.plist", jobPlist(tool.string()));
    const fs::path unrelated = tree.file("root/Library/LaunchDaemons/d.plist", jobPlist("/usr/bin/true"));
    // Program is a bare name here, equal to the tool's file name. Only the full path ties a job to
    // a tool, so e must stay alone.
    const fs::path relative = tree.file("root/Library/LaunchDaemons/e.plist", jobPlist("com.example.tool"));
    // The tool's name outside the tools folder is no tool.
    const fs::path caches = tree.file("home/Library/Caches/com.example.tool", "x");

    auto leftover = [](const fs::path& url, Leftover::Kind kind = Leftover::Kind::systemFile) {
        return Leftover{ScanItem(url, 1), "r", false, kind};
    };
    const Leftover toolLeftover = leftover(tool), a = leftover(daemonA), b = leftover(daemonB),
                   c = leftover(agent, Leftover::Kind::file), d = leftover(unrelated), e = leftover(relative),
                   o = leftover(other), cache = leftover(caches, Leftover::Kind::file);
    const Leftover login{ScanItem(tree / "Applications/X.app", 0), "r", false, Leftover::Kind::loginItem};
    // Has the tool's path but another kind, so a search that compared paths alone would take it
    // for the tool.
    const Leftover dockOfTool{ScanItem(tool, 0), "r", false, Leftover::Kind::dockTile};
    // The expected lists below follow this order. The unrelated d sits between a and b, so
    // partners must be picked one by one and not as a run of neighbours.
    const std::vector<Leftover> all = {toolLeftover, o, a, d, b, c, e, cache, login, dockOfTool};

    using List = std::vector<Leftover>;
    EXPECT_EQ(LeftoverFinder::startPartners(toolLeftover, all), (List{a, b, c}));
    EXPECT_EQ(LeftoverFinder::startPartners(b, all), (List{toolLeftover, a, c}));
    EXPECT_EQ(LeftoverFinder::startPartners(c, all), (List{toolLeftover, a, b}));
    for (const Leftover& alone : {d, e, o, cache, login, dockOfTool})
        EXPECT_TRUE(LeftoverFinder::startPartners(alone, all).empty()) << alone.id();
    // Only what is listed can be a partner.
    EXPECT_EQ(LeftoverFinder::startPartners(a, {a, c}), (List{}));
    // The line above gives nothing because a and c are linked only through the tool's own
    // leftover. Once that is listed, a finds it.
    EXPECT_EQ(LeftoverFinder::startPartners(a, {toolLeftover, a}), (List{toolLeftover}));
}

} // namespace
} // namespace kestrane
