/*
 * Tests how installed apps are found, described and judged for removal, on Mac-like bundles that
 * MacTree writes under its root. Listing turns folders into a name-sorted vector of InstalledApp;
 * measuring also fills in sizes and the app groups, which come from entitlements in executables
 * built by MachOFixture. The later tests take single steps: reading a bundle's Info.plist, telling
 * browser web apps from other apps, and finding out whether an app needs its vendor's uninstaller
 * or Finder, with the German notice that explains it.
 */
#include "engine/foundation/SafetyPolicy.h"
#include "engine/uninstaller/AppCatalog.h"
#include "tests/engine/uninstaller/DiskUsage.h"
#include "tests/fixtures/FolderDates.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/MachOFixture.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MachOFixture;
using testing::MacTree;

// Only the last component of the parent folder is kept. That shows where a nested app was found,
// but two apps of one name can look alike: both Twins become "Twin@Applications".
std::vector<std::string> namesOf(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> names;
    for (const InstalledApp& app : apps)
        names.push_back(app.name + "@" + app.url.parent_path().filename().string());
    return names;
}

// Looking for the user's apps lists their folders, group folders included, without dating them.
TEST(AppCatalogTests, ListingTheUsersAppsLeavesTheFoldersAccessTimes) {
    MacTree tree;
    if (!testing::FolderDates::recordsListings(tree.root()))
        GTEST_SKIP() << "this file system does not record access times";
    const fs::path user = tree.folder("home/Applications");
    tree.app("home/Applications", "Viewer", "com.example.viewer");
    tree.app("home/Applications/Group/Sub", "Deep", "com.example.deep");
    tree.folder("home/Applications/Empty");
    // Created once the tree is complete and before the catalog runs, so that listed() speaks of
    // the scan and not of building the tree.
    const testing::FolderDates folders({tree / "home/Applications/Group", tree / "home/Applications/Empty"});

    const SafetyPolicy policy(tree / "home", std::vector<fs::path>{user}, std::nullopt, {});
    EXPECT_EQ(namesOf(AppCatalog::installedApps({user}, policy, false)),
              (std::vector<std::string>{"Deep@Sub", "Viewer@Applications"}));
    EXPECT_EQ(folders.listed(), std::vector<std::string>{});
}

TEST(AppCatalogTests, ListsTheAppsOfTheFoldersInNameOrder) {
    MacTree tree;
    const fs::path system = tree.folder("Applications");
    const fs::path user = tree.folder("home/Applications");
    tree.app("Applications", "Zebra", "com.example.zebra");
    // The expected order ignores accents and case: "apfel" comes before "apple", and both before
    // "blank". Plain byte order would put Zebra before apple and Äpfel last.
    tree.app("Applications/Group", "Äpfel", "com.example.apfel");
    tree.app("Applications/Group/Sub", "apple", "com.example.apple");
    // With Applications as level 1, Group is 2, Sub is 3 and Deep is 4. The app in Sub is still
    // listed, this one is not.
    tree.app("Applications/Group/Sub/Deep", "Deep", "com.example.deep"); // level 4
    tree.app("Applications", "Twin", "com.example.twin");
    tree.app("home/Applications", "Twin", "com.example.twin.user");
    // Apps inside another bundle are not listed, be it an app or, as in the next line, a
    // framework. Outer itself is.
    tree.app("Applications/Outer.app/Contents", "Inner", "com.example.inner");
    tree.app("Applications/Kit.framework", "Framed", "com.example.framed");
    tree.app("Applications/.hidden", "Hidden", "com.example.hidden");
    // This bundle has a plist with an identifier and is still expected to be missing, because the
    // suffix has to be .app in lower case.
    tree.folder("Applications/Tool.APP/Contents");
    tree.plist("Applications/Tool.APP/Contents/Info.plist", {{"CFBundleIdentifier", "com.example.tool"}});
    // A link to an app is not listed as an app of its own.
    tree.symlink("Applications/Linked.app", tree / "home/Applications/Twin.app");
    // A CFBundleName without a CFBundleIdentifier is not enough to be listed.
    tree.folder("Applications/Nameless.app/Contents");
    tree.plist("Applications/Nameless.app/Contents/Info.plist", {{"CFBundleName", "Nameless"}});
    tree.app("Applications", "Chrome", "com.google.Chrome");
    // The identifier is Chrome's followed by .app. and a suffix, the form of a web app made by
    // that browser. It is left out because Chrome is installed. Lonely Shim has the same form, but
    // its browser is not in these folders, so it stays.
    tree.app("Applications", "Mail Shim", "com.google.Chrome.app.abcdef");
    tree.app("home/Applications", "Lonely Shim", "com.brave.Browser.app.xyz");
    // The display name holds nothing but spaces, a zero-width space and a direction mark. It
    // counts as empty, and the bundle's file name, Blank, is used.
    tree.plist("Applications/Blank.app/Contents/Info.plist",
               {{"CFBundleIdentifier", "com.example.blank"}, {"CFBundleDisplayName", " \u200b\u200e "}});
    tree.plist("Applications/Outer.app/Contents/Info.plist", {{"CFBundleIdentifier", "com.example.outer"}});

    const SafetyPolicy policy(tree / "home", std::vector<fs::path>{system, user}, std::nullopt, {});
    const auto apps = AppCatalog::installedApps({system, user}, policy, false);
    const std::vector<std::string> expected = {"Äpfel@Group",
                                               "apple@Sub",
                                               "Blank@Applications",
                                               "Chrome@Applications",
                                               "Lonely Shim@Applications",
                                               "Outer@Applications",
                                               "Twin@Applications",
                                               "Twin@Applications",
                                               "Zebra@Applications"};
    EXPECT_EQ(namesOf(apps), expected);
    // The first Twin is the one of the system's app folder.
    ASSERT_EQ(apps.size(), expected.size());
    EXPECT_EQ(apps[6].bundleID, "com.example.twin");
    EXPECT_EQ(apps[7].bundleID, "com.example.twin.user");
    for (const InstalledApp& app : apps) {
        // The third argument of installedApps was false, so nothing was measured and both fields
        // stay empty.
        EXPECT_EQ(app.size, 0);
        EXPECT_TRUE(app.appGroups.empty());
    }
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_TRUE(AppCatalog::installedApps({system, user}, policy, false, stopped.get_token()).empty());
}

TEST(AppCatalogTests, MeasuringGivesSizesAndAppGroupsFromTheExecutable) {
    MacTree tree;
    const std::string groups = MachOFixture::entitlements("com.apple.security.application-groups",
                                                          {"ABCDE12345.com.example.shared"});
    // The name serves as app name, as the end of the identifier and as the executable's file name.
    struct Case {
        std::string name;
        std::string executable;
        std::vector<std::string> groups;
    };
    // In Universal the x86_64 slice comes first and has no entitlements, so reading must not end
    // there; the groups are in the arm64 slice. Damaged keeps just the first 70 bytes of an
    // executable: that yields no groups, but the app itself is still read.
    const std::vector<Case> cases = {
        {"Thin", MachOFixture::thin(MachOFixture::arm64, groups), {"ABCDE12345.com.example.shared"}},
        {"Universal",
         MachOFixture::universal(
             {{MachOFixture::x86_64, MachOFixture::thin(MachOFixture::x86_64, std::nullopt)},
              {MachOFixture::arm64, MachOFixture::thin(MachOFixture::arm64, groups)}}),
         {"ABCDE12345.com.example.shared"}},
        {"Damaged", MachOFixture::thin(MachOFixture::arm64, groups).substr(0, 70), {}},
        {"Unsigned", MachOFixture::thin(MachOFixture::arm64, std::nullopt), {}},
    };
    for (const Case& c : cases) {
        const fs::path app = tree.app("Applications", c.name, "com.example." + c.name);
        tree.file(fs::relative(app / "Contents/MacOS" / c.name, tree.root()), c.executable);
        // These 70000 bytes lie outside the executable, so the size has to cover the whole bundle.
        tree.sizedFile(fs::relative(app / "Contents/Resources/data.bin", tree.root()), 70000);
        const auto read = AppCatalog::app(app, true, tree / "home");
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->appGroups, c.groups) << c.name;
        EXPECT_EQ(read->size, testing::duWithoutFolders(app)) << c.name;
        // A long catalog sizes each bundle on the worker that reads it.
        EXPECT_EQ(AppCatalog::app(app, true, tree / "home", 1)->size, read->size) << c.name;
    }
}

TEST(AppCatalogTests, BundleReadersTakeTheFirstDictionary) {
    MacTree tree;
    tree.plist("A.app/Contents/Info.plist", {{"CFBundleName", "A"}});
    // The plist in Contents is a dictionary and therefore the one that counts, even without the
    // key asked for. The identifier in this second plist must not fill the gap.
    tree.plist("A.app/Info.plist", {{"CFBundleIdentifier", "com.example.top"}});
    EXPECT_EQ(AppCatalog::bundleIdentifier(tree / "A.app"), std::nullopt);
    // Text that is no plist does not count as a dictionary, so here the search goes on to
    // Resources.
    tree.file("B.bundle/Contents/Info.plist", "not a plist");
    tree.plist("B.bundle/Resources/Info.plist", {{"CFBundleIdentifier", "com.example.b"}});
    EXPECT_EQ(AppCatalog::bundleIdentifier(tree / "B.bundle"), "com.example.b");
    EXPECT_EQ(AppCatalog::name(tree / "A.app"), "A");

    const std::set<std::string> withBrowser = {"com.google.Chrome", "com.google.Chrome.app.abc",
                                               "com.example.x"};
    EXPECT_EQ(AppCatalog::withoutWebApps(withBrowser),
              (std::set<std::string>{"com.google.Chrome", "com.example.x"}));
    // The form of the identifier is not enough: the browser's own identifier has to be in the set,
    // and here the set holds just the web app.
    EXPECT_FALSE(AppCatalog::isWebApp("com.google.Chrome.app.abc", {"com.google.Chrome.app.abc"}));
}

TEST(AppCatalogTests, VendorUninstallersAndSystemExtensions) {
    MacTree tree;
    const fs::path apps = tree.folder("Applications");
    const fs::path foo = tree.app("Applications", "Foo", "com.example.foo");
    // In the shared Applications folder this name is not accepted, while "FOO Uninstaller" below
    // is, despite its different case. In an app's own folder, as with Bar, the "Uninstall" form
    // does count.
    tree.app("Applications", "Uninstall Foo", "com.example.foo.un");
    EXPECT_EQ(AppCatalog::vendorUninstaller(foo, "Foo", {apps}), std::nullopt);
    tree.app("Applications", "FOO Uninstaller", "com.example.foo.un2");
    EXPECT_EQ(AppCatalog::vendorUninstaller(foo, "Foo", {apps}), apps / "FOO Uninstaller.app");

    const fs::path bar = tree.app("Applications/Bar", "Bar", "com.example.bar");
    tree.app("Applications/Bar", "Uninstall Bar", "com.example.bar.un");
    EXPECT_EQ(AppCatalog::vendorUninstall(bar, "Bar", {apps}),
              (VendorUninstall{VendorUninstall::Reason::ownUninstaller, apps / "Bar/Uninstall Bar.app"}));

    // The system extension's plist names the kind, else its signed entitlements do.
    const fs::path guard = tree.app("Applications", "Guard", "com.example.guard");
    const fs::path extensions = guard / "Contents/Library/SystemExtensions";
    // The value is a mere string, so the presence of the key decides and not its content.
    tree.plist(fs::relative(extensions / "a.systemextension/Contents/Info.plist", tree.root()),
               {{"NetworkExtension", "x"}});
    EXPECT_EQ(AppCatalog::filteringExtensionReason(guard), VendorUninstall::Reason::networkExtension);
    // This plist lacks the NetworkExtension key and only names the executable, whose entitlements
    // then have to supply the kind.
    tree.plist(fs::relative(extensions / "b.systemextension/Contents/Info.plist", tree.root()),
               {{"CFBundleExecutable", "b"}});
    tree.file(
        fs::relative(extensions / "b.systemextension/Contents/MacOS/b", tree.root()),
        MachOFixture::thin(MachOFixture::arm64,
                           MachOFixture::entitlements("com.apple.developer.endpoint-security.client", {})));
    // Both extensions are present now, and endpoint security takes precedence over the network
    // kind found before.
    EXPECT_EQ(AppCatalog::filteringExtensionReason(guard), VendorUninstall::Reason::endpointSecurity);
    EXPECT_TRUE(AppCatalog::hostsFilteringSystemExtension(guard));
    EXPECT_FALSE(AppCatalog::hostsFilteringSystemExtension(foo));

    const VendorUninstall endpoint{VendorUninstall::Reason::endpointSecurity, std::nullopt};
    // Leaving out the fourth argument means that Finder can be asked, so the notice describes
    // removal through it.
    EXPECT_EQ(
        endpoint.notice("Guard", false, true),
        "Guard bringt eine Systemerweiterung für Virenschutz oder Geräteverwaltung mit. Kestrane legt die "
        "App "
        "darum über den Finder in den Papierkorb: macOS warnt dabei, fragt nach dem Administratorpasswort "
        "und "
        "beendet die Erweiterung; nach einem Neustart ist sie ganz entfernt. Brichst du dabei ab, starte den "
        "Mac vor dem nächsten Versuch neu, sonst kann die Erweiterung aktiv bleiben.");
    // Where Finder cannot be asked, such an app cannot leave, and the notice says why.
    EXPECT_EQ(
        endpoint.notice("Guard", false, true, false),
        "Guard bringt eine Systemerweiterung für Virenschutz oder Geräteverwaltung mit. Eine solche App "
        "lässt sich nur über den Finder entfernen, damit das System ihre Erweiterung beendet; den "
        "Finder gibt es auf diesem System nicht, daher deinstalliert Kestrane Guard hier nicht. Ihre "
        "Reste lassen sich entfernen, wenn die App bleibt.");
    // A default VendorUninstall stands for the vendor's own uninstaller. Its notice does not
    // depend on Finder, so this call and the next expect the same text.
    EXPECT_EQ(VendorUninstall{}.notice("Foo", false, true, false),
              "Der Hersteller liefert einen eigenen Deinstallierer für Foo mit. Er entfernt auch Teile, die "
              "Kestrane nicht kennt.");
    EXPECT_EQ(VendorUninstall{}.notice("Foo", false, true),
              "Der Hersteller liefert einen eigenen Deinstallierer für Foo mit. Er entfernt auch Teile, die "
              "Kestrane "
              "nicht kennt.");
}

} // namespace
} // namespace kestrane
