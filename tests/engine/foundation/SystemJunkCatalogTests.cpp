/*
 * Checks the built-in list of system junk rules and the behaviour of a rule made by hand. The
 * first test takes the two catalog entries by position, so their order counts, and then holds both
 * to the same limits. The second test builds its own rule, so its results do not depend on the
 * catalog.
 */
#include "engine/foundation/SystemJunkCatalog.h"

#include <gtest/gtest.h>

using kestrane::JunkRule;
using kestrane::SystemJunkCatalog;

TEST(SystemJunkCatalog, HoldsTheCacheAndLogRulesOfTheSystemFolders) {
    const auto& rules = SystemJunkCatalog::rules();
    ASSERT_EQ(rules.size(), 2u);
    const JunkRule& caches = rules[0];
    const JunkRule& logs = rules[1];
    EXPECT_EQ(caches.id, "systemCaches");
    EXPECT_EQ(logs.id, "systemLogs");
    EXPECT_EQ(caches.title, "System-Caches");
    EXPECT_EQ(logs.detail,
              "Protokolle und Absturzberichte in /Library/Logs und /private/var/log. Endgültig, mit "
              "Administratorpasswort.");
    EXPECT_EQ(caches.target, JunkRule::Target::childrenOfRoots);
    EXPECT_EQ(logs.target, JunkRule::Target::filesBelowRoots);
    EXPECT_EQ(logs.roots, (std::vector<std::string>{"Library/Logs", "private/var/log"}));
    for (const JunkRule& rule : rules) {
        EXPECT_EQ(rule.location, JunkRule::Location::system);
        EXPECT_FALSE(rule.selectedByDefault);
        // The optionals are tested for presence, not value: an age of 0 days would fail here,
        // because it still counts as an age limit.
        EXPECT_FALSE(rule.minAgeDays || rule.extensions || rule.namePrefixes || rule.confirms);
        EXPECT_FALSE(rule.skipsAppsInUse || rule.skipsEntriesInUse);
        EXPECT_TRUE(rule.requiresClosedApps.empty() && rule.requiresClosedTools.empty() &&
                    rule.rootMarkers.empty());
    }
}

TEST(JunkRule, AgeSentenceAndBlockingAppsAndTools) {
    const JunkRule rule("r", "T", "Alte Dateien.", true, {"Library/Caches"}, JunkRule::Location::home,
                        JunkRule::Target::roots, 0, std::nullopt, {},
                        {{"b.id", "Zeta"}, {"a.id", "Alpha"}, {"c.id", "Zeta"}}, false, std::nullopt, false,
                        {"tool1", "tool2"}, {}, {});
    EXPECT_EQ(rule.detail, "Alte Dateien. Nur, was seit mindestens 0 Tagen unverändert ist.");
    // The titles come back sorted, and x.id, which the rule does not name, is dropped. b.id and
    // c.id share the title Zeta, which therefore appears twice.
    EXPECT_EQ(rule.blockingApps({"c.id", "b.id", "a.id", "x.id"}),
              (std::vector<std::string>{"Alpha", "Zeta", "Zeta"}));
    // A missing set yields both tools while an empty set yields none, so the two must not be
    // confused.
    EXPECT_EQ(rule.blockingTools(std::nullopt), (std::vector<std::string>{"tool1", "tool2"}));
    EXPECT_EQ(rule.blockingTools(std::set<std::string>{}), std::vector<std::string>{});
    EXPECT_EQ(rule.blockingTools(std::set<std::string>{"tool2"}), std::vector<std::string>{"tool2"});
}
