/*
 * Pins down the rule tables that drive cleanup: their order, ids, roots, age limits and the apps
 * that must be closed first. The cleanup list is compared slice by slice with the five catalogs it
 * joins, then checked for general properties such as distinct ids and non-empty texts. Further
 * tests look into the system junk, privacy and installer tables. Many of these reach a rule or
 * root by its index, so inserting or moving an entry in a catalog means adjusting the numbers
 * here. No files are touched; just the tables and their blockingApps answers are examined.
 */
#include "engine/developer/DeveloperCatalog.h"
#include "engine/developer/ExtraJunkCatalog.h"
#include "engine/foundation/SystemJunkCatalog.h"
#include "engine/junk/InstallerCatalog.h"
#include "engine/junk/JunkCatalog.h"
#include "engine/junk/PrivacyCatalog.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

using kestrane::DeveloperCatalog;
using kestrane::ExtraJunkCatalog;
using kestrane::InstallerCatalog;
using kestrane::JunkCatalog;
using kestrane::JunkRule;
using kestrane::PrivacyCatalog;
using kestrane::SystemJunkCatalog;

namespace {

// Reduces rules to their ids in the same order, so that two lists can be compared with EXPECT_EQ
// and a failure prints readable names.
std::vector<std::string> ids(const std::vector<JunkRule>& rules) {
    std::vector<std::string> out;
    for (const auto& rule : rules)
        out.push_back(rule.id);
    return out;
}

// The id must be present, because the search result is dereferenced directly. The returned
// reference points into rules, so the vector has to outlive it.
const JunkRule& byID(const std::vector<JunkRule>& rules, const std::string& id) {
    return *std::find_if(rules.begin(), rules.end(), [&](const JunkRule& r) { return r.id == id; });
}

// Starts with a space because it is the tail of a longer detail text: ageSentence(90) gives " Nur,
// was seit mindestens 90 Tagen unverändert ist."
const std::string ageSentence(int days) {
    return " Nur, was seit mindestens " + std::to_string(days) + " Tagen unverändert ist.";
}

} // namespace

TEST(JunkCatalog, CleanupRulesJoinFiveCatalogsInOrderWithDistinctIDs) {
    // Each catalog whole, in its own order, one after the other.
    const std::vector<const std::vector<JunkRule>*> catalogs{
        &DeveloperCatalog::rules(), &ExtraJunkCatalog::rules(), &JunkCatalog::systemJunk(),
        &SystemJunkCatalog::rules(), &InstallerCatalog::rules()};
    const auto rules = JunkCatalog::cleanupRules();
    // Start of the current catalog's slice within the joined list; it moves on by the catalog's
    // size after each comparison.
    std::size_t at = 0;
    for (const auto* catalog : catalogs) {
        ASSERT_FALSE(catalog->empty());
        // Fatal on purpose: building the slice below would otherwise run past the end of rules
        // when the joined list is too short.
        ASSERT_LE(at + catalog->size(), rules.size());
        const std::vector<JunkRule> part(rules.begin() + static_cast<std::ptrdiff_t>(at),
                                         rules.begin() + static_cast<std::ptrdiff_t>(at + catalog->size()));
        EXPECT_EQ(ids(part), ids(*catalog));
        at += catalog->size();
    }
    // The slices must use up the list exactly, so a rule added after the last catalog fails here.
    EXPECT_EQ(at, rules.size());
    const auto all = ids(rules);
    // A set drops repeats, so its size equals the list's only if no id occurs twice, within one
    // catalog or across two.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size()) << "an id stands twice";
    for (const JunkRule& rule : rules) {
        SCOPED_TRACE(rule.id);
        EXPECT_FALSE(rule.title.empty());
        EXPECT_FALSE(rule.detail.empty());
        EXPECT_FALSE(rule.roots.empty());
        // The same counting trick, applied to the roots within one rule.
        EXPECT_EQ(std::set<std::string>(rule.roots.begin(), rule.roots.end()).size(), rule.roots.size());
    }
}

TEST(JunkCatalog, SystemJunkRulesStayInTheHomeAndSayHowOldTheirItemsMustBe) {
    const auto& rules = JunkCatalog::systemJunk();
    ASSERT_FALSE(rules.empty());
    for (const JunkRule& rule : rules) {
        SCOPED_TRACE(rule.id);
        EXPECT_EQ(rule.location, JunkRule::Location::home);
        EXPECT_EQ(rule.target, JunkRule::Target::childrenOfRoots);
        // These optional parts must all be unset, so system junk is limited by age, excluded names
        // and closed programs rather than by file type or a confirming check.
        EXPECT_FALSE(rule.extensions || rule.namePrefixes || rule.skipsEntriesInUse || rule.confirms);
        // The detail names the age limit exactly when the rule has one.
        const bool aged = rule.minAgeDays.has_value();
        // Without a limit, value_or(0) asks for a sentence about 0 days, which the detail must not
        // end with. With a limit of 180 it must end with the sentence for exactly 180.
        EXPECT_EQ(rule.detail.ends_with(ageSentence(rule.minAgeDays.value_or(0))), aged);
        if (aged) {
            EXPECT_GT(*rule.minAgeDays, 0);
        }
        for (const std::string& root : rule.roots) {
            // Roots are relative to the home. A leading slash or a ".." could lead out of it.
            EXPECT_FALSE(root.starts_with("/")) << root;
            EXPECT_EQ(root.find(".."), std::string::npos) << root;
        }
        // Apps to close are named by bundle identifier, with the name the user knows.
        for (const auto& [bundleID, name] : rule.requiresClosedApps) {
            EXPECT_NE(bundleID.find('.'), std::string::npos) << bundleID;
            EXPECT_FALSE(name.empty()) << bundleID;
        }
        for (const std::string& tool : rule.requiresClosedTools)
            EXPECT_FALSE(tool.empty());
    }

    // Written out again instead of taken from the catalog, so that dropping a protected name there
    // fails here.
    const std::set<std::string> protectedNames{"CloudKit",
                                               "com.apple.bird",
                                               "com.apple.HomeKit",
                                               "com.apple.homed",
                                               "FamilyCircle",
                                               "com.apple.nsurlsessiond",
                                               "com.apple.Safari.SafeBrowsing"};
    EXPECT_EQ(JunkCatalog::protectedCacheNames(), protectedNames);
    // The first two rules both have to carry the protected names; the second reaches caches inside
    // app containers through a wildcard.
    EXPECT_EQ(rules[0].excludedNames, protectedNames);
    EXPECT_EQ(rules[1].excludedNames, protectedNames);
    EXPECT_EQ(rules[1].roots[0], "Library/Containers/*/Data/Library/Caches");
    EXPECT_EQ(rules[7].excludedNames, std::set<std::string>{"DiagnosticReports"});
    EXPECT_EQ(rules[7].roots[1], "Library/Logs/DiagnosticReports");
    // at() throws when the root has no markers, which fails the test just as a wrong list would.
    EXPECT_EQ(rules[4].rootMarkers.at("Library/Application Support/*/Cache"),
              (std::vector<std::string>{"Code Cache", "GPUCache"}));
    EXPECT_EQ(rules[10].detail,
              "Alte Release-Archive. Ohne sie lassen sich Absturzberichte dieser Versionen nicht "
              "mehr symbolisieren. Nur, was seit mindestens 180 Tagen unverändert ist.");
}

TEST(JunkCatalog, ChromiumRootsStandTogetherPerBrowser) {
    const auto& browserCaches = JunkCatalog::systemJunk()[2].roots;
    const std::vector<std::string> chromeFirst{
        "Library/Application Support/Google/Chrome/ShaderCache",
        "Library/Application Support/Google/Chrome/GrShaderCache",
        "Library/Application Support/Google/Chrome/GraphiteDawnCache",
        "Library/Application Support/Google/Chrome/GPUPersistentCache",
        "Library/Application Support/Google/Chrome/*/GPUCache",
        "Library/Application Support/Google/Chrome/*/DawnWebGPUCache",
        "Library/Application Support/Google/Chrome/*/DawnGraphiteCache",
    };
    // Seven roots belong to Chrome, at indices 0 to 6, so index 7 below must already be the first
    // root of the next browser.
    EXPECT_EQ(std::vector<std::string>(browserCaches.begin(), browserCaches.begin() + 7), chromeFirst);
    EXPECT_EQ(browserCaches[7], "Library/Application Support/Google/Chrome Beta/ShaderCache");
    EXPECT_EQ(browserCaches.back(), "Library/Application Support/Microsoft Edge/*/DawnGraphiteCache");

    const auto& storage = JunkCatalog::systemJunk()[5].roots;
    EXPECT_EQ(storage.front(), "Library/Application Support/Google/Chrome/*/Service Worker/CacheStorage");
    EXPECT_EQ(storage[6], "Library/Application Support/Microsoft Edge/*/Service Worker/CacheStorage");
    // The general pattern for any application folder stands at the very end, behind the roots that
    // name a browser.
    EXPECT_EQ(storage.back(), "Library/Application Support/*/Service Worker/CacheStorage");
}

TEST(PrivacyCatalog, RulesOfferTheirRootsWholeAndWaitForTheirBrowser) {
    // Rule ids in catalog order with the bundle identifier each waits for. An empty identifier
    // means that no app has to be closed.
    const std::vector<std::pair<std::string, std::string>> expected{{"safariHistory", "com.apple.Safari"},
                                                                    {"safariSession", "com.apple.Safari"},
                                                                    {"safariCookies", "com.apple.Safari"},
                                                                    {"chromeHistory", "com.google.Chrome"},
                                                                    {"chromeSession", "com.google.Chrome"},
                                                                    {"chromeCookies", "com.google.Chrome"},
                                                                    {"chromeAutofill", "com.google.Chrome"},
                                                                    {"firefoxCookies", "org.mozilla.firefox"},
                                                                    {"firefoxForms", "org.mozilla.firefox"},
                                                                    {"firefoxSession", "org.mozilla.firefox"},
                                                                    {"recentItems", ""},
                                                                    {"quarantineEvents", ""}};
    const auto& rules = PrivacyCatalog::rules();
    // Fatal, because the loop indexes expected by the position in rules.
    ASSERT_EQ(rules.size(), expected.size());
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const JunkRule& rule = rules[i];
        SCOPED_TRACE(rule.id);
        EXPECT_EQ(rule.id, expected[i].first);
        EXPECT_EQ(rule.target, JunkRule::Target::roots);
        // Private data is never preselected: the user has to choose it.
        EXPECT_FALSE(rule.selectedByDefault);
        EXPECT_FALSE(rule.minAgeDays || rule.extensions || rule.namePrefixes || rule.confirms);
        if (expected[i].second.empty()) {
            EXPECT_TRUE(rule.requiresClosedApps.empty());
        } else {
            EXPECT_EQ(rule.requiresClosedApps.size(), 1u);
            EXPECT_TRUE(rule.requiresClosedApps.contains(expected[i].second));
        }
    }
    // Safari running blocks only the Safari rules, by the name the user knows.
    for (const JunkRule& rule : rules)
        EXPECT_EQ(rule.blockingApps({"com.apple.Safari"}).empty(), !rule.id.starts_with("safari")) << rule.id;
    // The question is asked with bundle identifiers, and the answer comes back as display names.
    EXPECT_EQ(rules[0].blockingApps({"com.apple.Safari"}), std::vector<std::string>{"Safari"});
    EXPECT_EQ(rules[3].blockingApps({"com.google.Chrome"}), std::vector<std::string>{"Google Chrome"});

    const auto& recent = byID(rules, "recentItems").roots;
    // Fatal, so that the fixed indices below stay within the list.
    ASSERT_EQ(recent.size(), 12u);
    EXPECT_EQ(recent[0], "Library/Application Support/com.apple.sharedfilelist/"
                         "com.apple.LSSharedFileList.RecentApplications.sfl2");
    EXPECT_EQ(recent[4], "Library/Application Support/com.apple.sharedfilelist/"
                         "com.apple.LSSharedFileList.RecentDocuments.sfl3");
    EXPECT_EQ(byID(rules, "chromeCookies").roots[2],
              "Library/Application Support/Google/Chrome/*/Network/Cookies");
    EXPECT_EQ(byID(rules, "quarantineEvents").roots,
              std::vector<std::string>{"Library/Preferences/com.apple.LaunchServices.QuarantineEventsV2"});
}

TEST(InstallerCatalog, FourRulesOverTheUserFolders) {
    const auto& rules = InstallerCatalog::rules();
    EXPECT_EQ(ids(rules), (std::vector<std::string>{"diskImages", "installerZips", "incompleteDownloads",
                                                    "oldDownloads"}));
    const std::vector<std::string> userFolders{"Downloads", "Desktop", "Documents"};
    EXPECT_EQ(rules[0].roots, userFolders);
    EXPECT_EQ(rules[1].roots, userFolders);
    EXPECT_EQ(rules[2].roots, std::vector<std::string>{"Downloads"});
    EXPECT_EQ(rules[0].extensions, (std::set<std::string>{"dmg", "iso", "pkg", "mpkg", "xip"}));
    EXPECT_EQ(rules[1].extensions, std::set<std::string>{"zip"});
    EXPECT_EQ(rules[2].extensions, (std::set<std::string>{"crdownload", "part", "download"}));
    // No extension filter at all: old downloads are chosen by age, whatever their type.
    EXPECT_FALSE(rules[3].extensions);
    // The limit is optional, and an empty one compares unequal to 7, so a missing limit fails too.
    EXPECT_EQ(rules[2].minAgeDays, 7);
    EXPECT_EQ(rules[3].detail, "Dateien im Download-Ordner." + ageSentence(90));
    for (const JunkRule& rule : rules) {
        EXPECT_FALSE(rule.selectedByDefault);
        EXPECT_EQ(rule.target, JunkRule::Target::childrenOfRoots);
        // A zip is not necessarily an installer, so that rule alone carries an additional check.
        EXPECT_EQ(static_cast<bool>(rule.confirms), rule.id == "installerZips");
    }
}
