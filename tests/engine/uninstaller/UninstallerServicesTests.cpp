/*
 * Checks the lookups around uninstalling an app: LaunchServices answering for a bundle identifier,
 * LeftoverFinder searching folders and starting with its initial values, and the texts and reason
 * names of VendorUninstall. Most tests hand in folders of a temporary MacTree; live() instead
 * takes its sources from the environment of the test run. The German notes are compared word for
 * word, so a change of wording has to be made here as well.
 */
#include "engine/foundation/HomeFolderCatalog.h"
#include "engine/uninstaller/AppCatalog.h"
#include "engine/uninstaller/LaunchServices.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "engine/uninstaller/VendorUninstall.h"
#include "tests/fixtures/FolderDates.h"
#include "tests/fixtures/MacTree.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;

// Asking after an app and searching its leftovers list the folders without dating them.
TEST(LaunchServicesTests, LookUpsAndLeftoverSearchesLeaveTheFoldersAccessTimes) {
    MacTree tree;
    // Access times are the only evidence in this test. Where none are kept, as on a noatime mount,
    // it would pass without proving anything, so it is skipped.
    if (!testing::FolderDates::recordsListings(tree.root()))
        GTEST_SKIP() << "this file system does not record access times";
    tree.file("share/applications/org.example.Editor.desktop", "[Desktop Entry]\n");
    tree.app("Applications", "Viewer", "com.example.viewer");
    tree.folder("home/Library/Caches/com.example.viewer");
    tree.folder("home/Library/Application Support/Viewer");
    const InstalledApp app{tree / "Applications/Viewer.app", "Viewer", "com.example.viewer"};
    // Created once the tree is complete and before the first lookup, so that only the calls below
    // can show up in listed().
    const testing::FolderDates folders({tree / "home", tree / "share", tree / "Applications"});

    const LaunchServices services({tree / "share/applications"}, {tree / "Applications"});
    // No source holds this identifier, so no early hit can cut the lookup short.
    EXPECT_FALSE(services.knows("com.example.absent"));
    EXPECT_EQ(services.bundle("com.example.viewer"), tree / "Applications/Viewer.app");
    // A non-empty result shows that the search really went through the folders; otherwise the
    // empty list below could come from a search that did nothing.
    EXPECT_FALSE(
        LeftoverFinder(tree / "home", tree / "root", std::nullopt, {}, {}).leftovers(app, {}).empty());
    EXPECT_EQ(folders.listed(), std::vector<std::string>{});
}

TEST(LaunchServicesTests, KnowsAppsFromDesktopEntriesAndAppFolders) {
    MacTree tree;
    // The body is just the group header, so the identifier has to come from the file name:
    // org.example.Editor.desktop gives org.example.Editor.
    tree.file("share/applications/org.example.Editor.desktop", "[Desktop Entry]\n");
    tree.file("share/applications/plain-name.desktop", "[Desktop Entry]\n");
    tree.app("Applications", "Viewer", "com.example.viewer");
    tree.app("Applications/Nested", "Deep", "com.example.deep");
    // The second entry folder does not exist and must be passed over without an error.
    const LaunchServices services({tree / "share/applications", tree / "missing"}, {tree / "Applications"});

    struct Case {
        std::string id;
        bool known;
    };
    // The last identifier climbs out of the folder and back in. Joined to share/applications with
    // .desktop added it would name an existing file, so an answer from a bare path join would be
    // true.
    const Case cases[] = {
        {"org.example.Editor", true},
        {"ORG.EXAMPLE.EDITOR", true}, // identifiers are compared ignoring case
        {"plain-name", true},
        {"com.example.viewer", true},
        {"com.example.deep", false}, // only bundles lying directly in an app folder
        {"com.example.absent", false},
        {"", false},
        {"../applications/plain-name", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(services.knows(c.id), c.known) << c.id;
    EXPECT_FALSE(LaunchServices::knowsApp(""));
}

TEST(LaunchServicesTests, LiveSourcesFollowTheUsersFolders) {
    const LaunchServices live = LaunchServices::live();
    // A fatal check, because front() on an empty list is undefined.
    ASSERT_FALSE(live.applicationEntryFolders().empty());
    // XDG_DATA_HOME has to be set for the test run: getenv returns null otherwise, and a path
    // cannot be built from that.
    EXPECT_EQ(live.applicationEntryFolders().front(),
              fs::path(std::getenv("XDG_DATA_HOME")) / "applications");
    EXPECT_EQ(live.appFolders().front(), fs::path("/Applications"));
}

TEST(UninstallerServicesTests, NoFilteringExtensionsAndTheResultNotes) {
    MacTree tree;
    EXPECT_FALSE(
        AppCatalog::filteringExtensionReason(tree.app("Applications", "Guard", "com.example.guard")));
    // Each state has its own advice: ended promises full removal after a restart, stillActive asks
    // to put the app back, restart and uninstall again, and unknown says only that the state could
    // not be read.
    EXPECT_EQ(
        VendorUninstall::resultNote("Guard", SystemExtensionState::ended),
        "Guard liegt über den Finder im Papierkorb. macOS hat ihre Systemerweiterung beendet; nach einem "
        "Neustart ist sie ganz entfernt.");
    EXPECT_EQ(
        VendorUninstall::resultNote("Guard", SystemExtensionState::stillActive),
        "Guard liegt über den Finder im Papierkorb, aber macOS führt ihre Systemerweiterung weiter als "
        "aktiv. "
        "Lege die App aus dem Papierkorb zurück, starte den Mac neu und deinstalliere sie dann erneut.");
    EXPECT_EQ(
        VendorUninstall::resultNote("Guard", SystemExtensionState::unknown),
        "Guard liegt über den Finder im Papierkorb. Ob macOS ihre Systemerweiterung beendet hat, ließ sich "
        "nicht lesen.");
    // A round trip: the text of a reason must read back as the same reason, while an unknown text
    // gives nothing rather than some default.
    for (const auto reason :
         {VendorUninstall::Reason::endpointSecurity, VendorUninstall::Reason::networkExtension})
        EXPECT_EQ(vendorUninstallReasonFromString(toString(reason)), reason);
    EXPECT_FALSE(vendorUninstallReasonFromString("other"));
}

TEST(UninstallerServicesTests, LeftoverFinderInitialValues) {
    const LeftoverFinder finder;
    EXPECT_FALSE(finder.searchesHomeFolders);
    EXPECT_EQ(finder.homeFolders, HomeFolderCatalog::paths());
    EXPECT_FALSE(finder.knowsApp("com.example.app"));
    // An emptied folder list has to stay empty and must not fall back to the catalog's paths.
    LeftoverFinder none;
    none.homeFolders = {};
    EXPECT_TRUE(none.homeFolders.empty());
}

} // namespace
} // namespace kestrane
