/*
 * Exercises the search for files left by apps that are no longer installed, and the lookups that
 * tell which apps still are. Most tests lay out a home and app folders in a temporary MacTree,
 * point a LeftoverFinder at them and compare the groups or answers it gives. Candidates come from
 * preference files and containers; known identifiers, container metadata, launch jobs and a
 * callback can each take one out of the result. The AppCatalog tests cover the other side, reading
 * installed identifiers from Spotlight output and from bundles nested inside an app. Shell scripts
 * stand in for the Spotlight tool, so these results do not depend on the machine's index.
 */
#include "engine/uninstaller/AppCatalog.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "tests/fixtures/FolderDates.h"
#include "tests/fixtures/MacTree.h"

#include <gtest/gtest.h>
#include <stop_token>
#include <string_view>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;

// Puts the app path four dictionaries deep, where a container's metadata names its owner. The path
// is inserted without XML escaping, so callers must pass one without characters such as & or <.
std::string containerMetadata(const std::string& app) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
           "version=\"1.0\"><dict><key>MCMMetadataInfo</key><dict>"
           "<key>SandboxProfileDataValidationInfo</key><dict><key>SandboxProfileDataValidationParametersKey</"
           "key>"
           "<dict><key>application_bundle</key><string>" +
           app + "</string></dict></dict></dict></dict></plist>\n";
}

// Puts leftovers that must be reported next to near misses that must not be, then compares the
// whole list, so an extra group fails as surely as a missing one.
TEST(OrphanSearchTests, GroupsWhatAppsThatAreGoneLeftBehind) {
    MacTree tree;
    const fs::path prefs = tree.folder("home/Library/Preferences");
    tree.sizedFile("home/Library/Preferences/com.gone.notes.plist", 4096);
    // The helper and sync files join com.gone.notes, giving 4096 + 8192 + 4096 = 16384.
    // com.gone.notesbackup shares the letters but not a part boundary, so it gets a group of its
    // own.
    tree.sizedFile("home/Library/Preferences/com.gone.notes.helper.plist", 8192);
    tree.sizedFile("home/Library/Preferences/com.gone.notes.sync.plist", 4096);
    tree.sizedFile("home/Library/Preferences/com.gone.notesbackup.xml", 4096);
    tree.sizedFile("home/Library/Preferences/com.vendor.old.plist", 20480);
    tree.file("home/Library/Preferences/com.zero.app.plist");
    // A single word is no identifier, and Apple's own files are left out, also behind a group
    // prefix.
    tree.sizedFile("home/Library/Preferences/example.plist", 4096);
    tree.sizedFile("home/Library/Preferences/com.apple.finder.plist", 4096);
    tree.sizedFile("home/Library/Preferences/group.com.apple.x.plist", 4096);
    // Both lead to com.example.notes, which is passed as known below, once the team or group
    // prefix is dropped.
    tree.sizedFile("home/Library/Preferences/ABCDE12345.com.example.notes.plist", 4096);
    tree.sizedFile("home/Library/Preferences/group.com.example.notes.plist", 4096);
    // This makes com.folder.plist a folder, which is not taken for a preference file despite its
    // name.
    tree.sizedFile("home/Library/Preferences/com.folder.plist/x", 4096);
    tree.sizedFile("home/Library/Preferences/com.held.tool.plist", 4096);
    tree.sizedFile("home/Library/Containers/com.gone.box/Data/file", 12288);
    tree.file("home/Library/Containers/com.gone.box/.com.apple.containermanagerd.metadata.plist",
              containerMetadata("/Applications/Gone.app"));
    tree.sizedFile("home/Library/Containers/com.live.box/Data/file", 4096);
    // The app lies outside the searched Applications folder, but the metadata names a path that
    // exists, so the container still has an owner.
    tree.file("home/Library/Containers/com.live.box/.com.apple.containermanagerd.metadata.plist",
              containerMetadata(tree.app("elsewhere", "Live", "com.live.box").string()));
    tree.sizedFile("home/Library/Containers/com.relative.box/Data/file", 4096);
    // A relative path cannot show that the app exists, so this container is reported.
    tree.file("home/Library/Containers/com.relative.box/.com.apple.containermanagerd.metadata.plist",
              containerMetadata("Example.app"));
    tree.sizedFile("home/Library/Containers/com.held.data/Data/file", 4096);
    // A job names the held preference file and a file inside the held container, with an escaped
    // blank and the home written as $HOME.
    tree.file("home/Library/LaunchAgents/com.held.job.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>ProgramArguments</key><array>"
              "<string>/bin/sh</string><string>-c</string><string>cat "
              "$HOME/Library/Preferences/com.held.tool.plist; "
              "ls " +
                  (tree / "home/Library/Containers/com.held.data/Data/file").string() +
                  "</string></array><key>StandardOutPath</key><string>$HOME/My\\ Logs/out.log</string>"
                  "</dict></plist>\n");

    LeftoverFinder finder(tree / "home", tree / "root", std::vector<fs::path>{tree / "Applications"}, {}, {});
    // The first argument lists known identifiers. The last maps a vendor prefix to an installed
    // program, which does not hide com.vendor.old but changes its reason to a warning that it may
    // belong to that program.
    const auto groups = finder.orphans({"com.example.notes"}, {}, {{"com.vendor", "Vendor Tool"}});
    std::vector<std::string> got;
    // Each group becomes one line with key, total, file names and the reason of its first
    // leftover. The order is kept, so the comparison also checks that larger groups come first and
    // that the file named exactly like the identifier leads its group.
    for (const OrphanGroup& group : groups) {
        std::string line = group.bundleID + " " + std::to_string(group.totalSize()) + ":";
        for (const Leftover& leftover : group.leftovers)
            line += " " + leftover.item.url().filename().string();
        got.push_back(line + " | " + group.leftovers.front().reason);
    }
    const std::vector<std::string> expected = {
        "com.vendor.old 20480: com.vendor.old.plist | Hersteller mit installiertem Programm (Vendor Tool); "
        "kann zu "
        "ihm gehören",
        // A container counts its metadata file too; equal totals go by key.
        "com.gone.box 16384: com.gone.box | Kein installiertes Programm mit com.gone.box",
        "com.gone.notes 16384: com.gone.notes.plist com.gone.notes.helper.plist com.gone.notes.sync.plist | "
        "Kein "
        "installiertes Programm mit com.gone.notes",
        "com.relative.box 8192: com.relative.box | Kein installiertes Programm mit com.relative.box",
        "com.gone.notesbackup 4096: com.gone.notesbackup.xml | Kein installiertes Programm mit "
        "com.gone.notesbackup",
    };
    EXPECT_EQ(got, expected);

    const std::vector<std::string> held = finder.heldPaths();
    EXPECT_NE(std::find(held.begin(), held.end(), (tree / "home/My Logs/out.log").string()), held.end());
    // The container is held because the job names a file inside it. com.held is a mere text prefix
    // of com.held.data and not a parent folder, so it must drop out.
    const std::vector<ScanItem> items = {ScanItem(tree / "home/Library/Containers/com.held.data", 0),
                                         ScanItem(tree / "home/Library/Containers/com.held", 0),
                                         ScanItem(prefs / "com.held.tool.plist", 0)};
    const std::vector<ScanItem> kept = finder.held(items);
    // Has to stop the test on failure, since the next lines index into the result.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].url(), items[0].url());
    EXPECT_EQ(kept[1].url(), items[2].url());
}

// A search cancelled while it runs answers nothing, also when the stop comes as it examines its
// last candidate and only grouping is left.
TEST(OrphanSearchTests, ACancelledSearchAnswersNothingWhereverTheStopComes) {
    MacTree tree;
    tree.sizedFile("home/Library/Preferences/com.gone.notes.plist", 4096);
    tree.sizedFile("home/Library/Preferences/com.gone.tool.plist", 4096);
    tree.sizedFile("home/Library/Containers/com.last.box/Data/file", 4096);
    // The empty string equals no candidate, so that round runs to the end and shows what an
    // undisturbed search finds. The other rounds stop at one candidate each.
    for (const char* stopAt : {"", "com.gone.notes", "com.gone.tool", "com.last.box"}) {
        std::stop_source source;
        int asked = 0;
        int askedAfterStop = 0;
        LeftoverFinder finder(tree / "home", tree / "root", std::vector<fs::path>{tree / "Applications"}, {},
                              [&](const std::string& id) {
                                  ++asked;
                                  // Checked before the stop is requested, so the call that
                                  // triggers it is not counted and any later call is.
                                  if (source.stop_requested()) ++askedAfterStop;
                                  if (id == stopAt) source.request_stop();
                                  // The last candidate stands for an installed app.
                                  return id == "com.last.box";
                              });
        const auto groups = finder.orphans({}, {}, {}, source.get_token());
        // Holds in both directions: a stopped search gives no groups, not even those already
        // found, and the full one gives some.
        EXPECT_EQ(groups.empty(), source.stop_requested()) << stopAt;
        EXPECT_EQ(askedAfterStop, 0) << stopAt;
        if (std::string_view(stopAt).empty()) {
            // One question for each of the three candidates; com.last.box is answered as
            // installed, which leaves two groups.
            EXPECT_EQ(asked, 3);
            EXPECT_EQ(groups.size(), 2u);
        }
    }
}

TEST(OrphanSearchTests, SpotlightLinesThroughASubstituteTool) {
    MacTree tree;
    // Writes a shell script and makes it executable, as it is run directly like the real tool.
    auto tool = [&](const std::string& name, const std::string& body) {
        const fs::path script = tree.file(name, "#!/bin/sh\n" + body);
        fs::permissions(script, fs::perms::owner_all);
        return script;
    };
    // The lines differ in what they can give: both path and identifier, a path with no identifier,
    // an identifier with a relative path, and nothing usable. The exit status of 3 must not
    // discard what was printed.
    const fs::path printing =
        tool("mdfind", "printf '/Applications/A.app   kMDItemCFBundleIdentifier = com.example.a\\n"
                       "/Applications/N.app kMDItemCFBundleIdentifier = (null)\\n"
                       "relative/B.app kMDItemCFBundleIdentifier = com.example.b\\n"
                       "garbage line\\n'\nexit 3\n");
    const SpotlightApps apps = AppCatalog::spotlightApps(printing, 10);
    EXPECT_EQ(apps.bundleIDs, (std::set<std::string>{"com.example.a", "com.example.b"}));
    // N.app is kept as a location although its identifier is (null), so it is missing from the map
    // below; relative/B.app adds its identifier but no location.
    EXPECT_EQ(apps.urls, (std::vector<fs::path>{"/Applications/A.app", "/Applications/N.app"}));
    EXPECT_EQ(apps.bundleIDsByURL,
              (std::map<fs::path, std::string>{{"/Applications/A.app", "com.example.a"}}));

    // Prints a good line and then outlasts the limit of half a second. The result must be empty,
    // because a partial list would make installed apps look gone.
    const fs::path slow = tool("slow", "echo '/A.app kMDItemCFBundleIdentifier = com.example.a'\nsleep 30\n");
    EXPECT_EQ(AppCatalog::spotlightApps(slow, 0.5), SpotlightApps{});
    EXPECT_EQ(AppCatalog::spotlightApps("/usr/bin/mdfind", 1), SpotlightApps{});
    // With no scanned app to compare against, nothing shows that the index is complete.
    EXPECT_FALSE(AppCatalog::spotlightCovers({}, {}));

    // Has the same path as an indexed app but a different identifier. The scanned identifier wins
    // in locations, and because the index does not know it, the index does not count as covering
    // the scan.
    const InstalledApp scanned{"/Applications/A.app", "A", "com.example.scanned"};
    EXPECT_EQ(apps.locations({scanned}).at("/Applications/A.app"), "com.example.scanned");
    EXPECT_FALSE(AppCatalog::spotlightCovers({scanned}, apps.bundleIDs));
}

// Parts inside an app leave files under their own identifiers, so those must count as owned too.
TEST(OrphanSearchTests, OrphanOwnersIncludeNestedBundles) {
    MacTree tree;
    const fs::path app = tree.app("Applications", "Host", "com.example.host");
    tree.app("Applications/Host.app/Contents/Library/LoginItems", "Login", "com.example.login");
    // The upper-case ending checks that bundles are recognised in any letter case. The framework
    // below keeps its Info.plist in Resources instead of Contents.
    tree.plist("Applications/Host.app/Contents/PlugIns/Share.APPEX/Contents/Info.plist",
               {{"CFBundleIdentifier", "com.example.share"}});
    tree.plist("Applications/Host.app/Contents/Frameworks/Kit.framework/Resources/Info.plist",
               {{"CFBundleIdentifier", "com.example.kit"}});
    // The walk through the bundles dates none of their folders, where this file system would show it.
    const bool recorded = testing::FolderDates::recordsListings(tree.root());
    // Must be created after the tree is complete and before the walk, or the listings it reports
    // would not be those of orphanOwners.
    const testing::FolderDates folders({tree.root()});
    // Login.app is given directly and also lies inside the host; the set holds its identifier
    // once.
    const auto owners =
        AppCatalog::orphanOwners({app, app / "Contents/Library/LoginItems/Login.app"}, {"com.example.host"});
    EXPECT_EQ(owners, (std::set<std::string>{"com.example.host", "com.example.login", "com.example.share",
                                             "com.example.kit"}));
    if (recorded) {
        EXPECT_EQ(folders.listed(), std::vector<std::string>{});
    }
}

// An identifier stands for an app when its last part names an entry of an app folder, in any
// letter case; what is no plain name never does.
TEST(OrphanSearchTests, HasAppLooksForTheLastPartInTheAppFolders) {
    MacTree tree;
    tree.folder("Applications/Notes.app");
    // Exists so that com.example.x/y would find a file if its last part were joined to the folder
    // unchecked.
    tree.file("Applications/x/y.app", "x");
    tree.file("Home Apps/tool.app", "x");
    // The entry counts by its name, so a link whose target is missing still stands for an app.
    // Plain lacks the .app ending and does not.
    tree.symlink("Home Apps/dangling.app", tree / "nowhere");
    tree.folder("Home Apps/Plain");
    const LeftoverFinder finder(tree / "home", tree / "root",
                                std::vector<fs::path>{tree / "Applications", tree / "Home Apps"}, {}, {});
    // Without a dot the whole text is the last part, so notes is found. A trailing dot or an empty
    // text leaves no last part to look for.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"com.example.notes", true},
        {"COM.EXAMPLE.NOTES", true},
        {"com.example.Tool", true},
        {"com.example.dangling", true},
        {"plain", false},
        {"notes", true},
        {"com.example.gone", false},
        {"com.example.x/y", false},
        {"..", false},
        {"com.example.", false},
        {"", false},
    };
    for (const auto& [id, has] : cases)
        EXPECT_EQ(finder.hasApp(id), has) << id;
    // An app folder that does not exist gives a plain no instead of an error.
    EXPECT_FALSE(LeftoverFinder(tree / "home", tree / "root", std::vector<fs::path>{tree / "missing"}, {}, {})
                     .hasApp("com.example.notes"));
}

} // namespace
} // namespace kestrane
