/*
 * Pins the built-in cleanup rules of the developer and the extra catalog to a table of expected
 * values, so that any change to a rule must also be made here. The two rule lists are joined in
 * order and compared with the table by position, which makes the order of the rules part of what
 * is checked. A second test covers the JetBrains list, which maps bundle identifiers to display
 * names and decides which running apps hold back the cache rule.
 */
#include "engine/developer/DeveloperCatalog.h"
#include "engine/developer/ExtraJunkCatalog.h"

#include <gtest/gtest.h>

using kestrane::DeveloperCatalog;
using kestrane::ExtraJunkCatalog;
using kestrane::JunkRule;

TEST(DeveloperJunkCatalog, GoldenTableOfDeveloperAndExtraRules) {
    using T = JunkRule::Target;
    // The rows are filled by position. Two adjacent booleans at the end would swap without a
    // compile error, so a new row needs the order skipsEntriesInUse, then skipsAppsInUse.
    struct Row {
        const char* id;
        T target;
        bool selected;
        std::size_t roots;
        std::set<std::string> excluded;
        std::vector<std::string> tools;
        bool skipsEntriesInUse;
        bool skipsAppsInUse;
    };
    // A false in the third column marks a rule that is not selected by default, such as the iOS
    // backups. The names in braces are first the entries to leave alone, then the tools that must
    // be closed.
    const std::vector<Row> table{
        {"simulatorDeviceLogs", T::childrenOfRoots, true, 2, {}, {}, false, false},
        {"swiftPMCache", T::childrenOfRoots, true, 1, {}, {}, false, false},
        {"cocoaPodsCache", T::childrenOfRoots, true, 1, {}, {}, false, false},
        {"npmCache", T::roots, true, 1, {}, {}, false, false},
        {"yarnCache", T::roots, true, 1, {}, {}, false, false},
        {"yarnBerryCache", T::roots, false, 1, {}, {}, false, false},
        {"pnpmStore", T::roots, false, 2, {}, {}, false, false},
        {"pipCache", T::roots, true, 1, {}, {}, false, false},
        {"goBuildCache", T::roots, true, 1, {}, {"go", "gopls"}, false, false},
        {"cargoRegistryCache",
         T::roots,
         true,
         2,
         {},
         {"cargo", "rustc", "rust-analyzer", "clippy-driver"},
         false,
         false},
        {"uvCache", T::childrenOfRoots, false, 1, {".lock", "CACHEDIR.TAG", ".gitignore"}, {}, true, false},
        {"playwrightBrowsers", T::childrenOfRoots, false, 1, {}, {}, false, false},
        {"puppeteerBrowsers", T::childrenOfRoots, false, 1, {}, {}, false, false},
        {"npxCache", T::childrenOfRoots, false, 1, {}, {}, true, false},
        {"nugetCache", T::roots, false, 4, {}, {}, false, false},
        {"pubCache", T::roots, false, 4, {}, {}, false, false},
        {"gradleWrapper", T::childrenOfRoots, false, 1, {"CACHEDIR.TAG"}, {}, true, false},
        {"vscodeExtensionDownloads", T::childrenOfRoots, true, 1, {}, {}, false, true},
        {"jetBrainsCaches", T::childrenOfRoots, false, 1, {"Daemon"}, {}, false, false},
        {"mailDownloads", T::childrenOfRoots, false, 1, {}, {}, false, false},
        {"iosBackups", T::childrenOfRoots, false, 1, {}, {}, false, false},
        {"deviceSoftwareUpdates", T::childrenOfRoots, true, 3, {}, {}, false, false},
    };
    std::vector<JunkRule> rules = DeveloperCatalog::rules();
    // These sizes are asserted, which ends the test on a mismatch, because the loop and the fixed
    // indexes below would otherwise read past the end of a list.
    ASSERT_EQ(rules.size(), 19u);
    ASSERT_EQ(ExtraJunkCatalog::rules().size(), 3u);
    // The begin and end iterators come from two separate calls, so rules() has to return a
    // reference to one lasting list; returning a copy would make them belong to different
    // containers. The three extra rules take the indexes 19 to 21.
    rules.insert(rules.end(), ExtraJunkCatalog::rules().begin(), ExtraJunkCatalog::rules().end());
    ASSERT_EQ(rules.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Row& row = table[i];
        const JunkRule& rule = rules[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(rule.id, row.id);
        EXPECT_EQ(rule.target, row.target);
        EXPECT_EQ(rule.selectedByDefault, row.selected);
        EXPECT_EQ(rule.roots.size(), row.roots);
        EXPECT_EQ(rule.excludedNames, row.excluded);
        EXPECT_EQ(rule.requiresClosedTools, row.tools);
        EXPECT_EQ(rule.skipsEntriesInUse, row.skipsEntriesInUse);
        EXPECT_EQ(rule.skipsAppsInUse, row.skipsAppsInUse);
        EXPECT_EQ(rule.location, JunkRule::Location::home);
        // Each of the next three lines compares two truth values, so it checks both that the named
        // rule has the setting and that no other rule does.
        EXPECT_EQ(rule.minAgeDays.has_value(), rule.id == "simulatorDeviceLogs");
        EXPECT_EQ(rule.namePrefixes.has_value(), rule.id == "playwrightBrowsers");
        EXPECT_EQ(rule.extensions.has_value(), rule.id == "deviceSoftwareUpdates");
        EXPECT_TRUE(rule.rootMarkers.empty());
        EXPECT_FALSE(rule.confirms);
    }

    // The fixed indexes follow the table: 0 is simulatorDeviceLogs, 11 playwrightBrowsers, 19
    // mailDownloads and 21 deviceSoftwareUpdates. Inserting a rule shifts them.
    EXPECT_EQ(rules[0].detail,
              "Protokolle der iOS-Simulatoren. Nur, was seit mindestens 7 Tagen unverändert ist.");
    EXPECT_EQ(rules[0].roots[0], "Library/Developer/CoreSimulator/Devices/*/data/Library/Logs");
    EXPECT_EQ(rules[11].namePrefixes->size(), 7u);
    EXPECT_EQ(rules[11].namePrefixes->front(), "chromium-");
    EXPECT_EQ(rules[19].requiresClosedApps, (std::map<std::string, std::string>{{"com.apple.mail", "Mail"}}));
    EXPECT_EQ(rules[21].extensions, std::set<std::string>{"ipsw"});
}

TEST(DeveloperJunkCatalog, JetBrainsCachesWaitForEveryListedIDE) {
    const auto& ides = DeveloperCatalog::jetBrainsIDEs();
    EXPECT_EQ(ides.size(), 13u);
    // Identifiers keep their exact case.
    EXPECT_EQ(ides.at("com.jetbrains.WebStorm"), "WebStorm");
    EXPECT_EQ(ides.at("com.jetbrains.CLion"), "CLion");
    EXPECT_EQ(ides.at("com.jetbrains.PhpStorm"), "PhpStorm");
    EXPECT_EQ(ides.at("com.google.android.studio"), "Android Studio");
    // The lookup is case-sensitive, so an identifier written in lower case would never match the
    // running app.
    EXPECT_FALSE(ides.contains("com.jetbrains.webstorm"));

    // This takes jetBrainsCaches to be the last developer rule, index 18 in the table. The
    // reference stays valid only because rules() does not return a copy.
    const JunkRule& caches = DeveloperCatalog::rules().back();
    EXPECT_EQ(caches.requiresClosedApps, ides);
    EXPECT_EQ(caches.blockingApps({"com.jetbrains.pycharm.ce"}), std::vector<std::string>{"PyCharm CE"});
    // The running apps are given as identifiers, and the blocking ones come back as display names.
    // Safari is not in the rule's list and drops out, and the result does not follow the order of
    // the input, where Rider came first.
    EXPECT_EQ(caches.blockingApps({"com.jetbrains.rider", "com.jetbrains.CLion", "com.apple.Safari"}),
              (std::vector<std::string>{"CLion", "Rider"}));
}
