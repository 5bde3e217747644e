// Findings grouped by file, their removal targets and plans.
#include "engine/protection/ThreatFinding.h"
#include "tests/fixtures/MacTree.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using Kind = ThreatFinding::Kind;

// Two kinds that both lead to removal targets, unlike the launch item hints further down. They
// must differ, since the tests put both on the same file.
const Kind matched = ThreatFinding::Signature{{{"Evil", "Böse"}}};
const Kind suspicious = ThreatFinding::SuspiciousPersistence{"Startet ein Programm aus /tmp/"};

// The program is the same for all items, so two of them are equal when label, property list and
// scope agree. The tests rely on this to spot duplicates.
LaunchItem agent(const std::string& label, const fs::path& plist,
                 LaunchItem::Scope scope = LaunchItem::Scope::user) {
    return LaunchItem{.url = plist, .label = label, .program = "/x", .scope = scope};
}

TEST(ThreatFinding, OutermostAppAndRemovalTargets) {
    struct Case {
        fs::path file;
        std::optional<fs::path> app;
    };
    // The search takes the app nearest the root, so a file in Inner.app inside Outer.app gives
    // Outer.app. The extension matches in any case, but the path comes back as it was spelled. A
    // path that ends at the app itself lies in no app.
    const Case cases[] = {
        {"/Applications/Foo.app/Contents/MacOS/foo", fs::path("/Applications/Foo.app")},
        {"/Applications/Foo.APP/Contents/Resources/x", fs::path("/Applications/Foo.APP")},
        {"/Applications/Foo.app", std::nullopt},
        {"/Applications/Outer.app/Contents/Library/Inner.app/Contents/MacOS/x",
         fs::path("/Applications/Outer.app")},
        {"/Users/u/Downloads/tool", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThreatFinding::outermostApp(c.file), c.app) << c.file;

    const fs::path plist = "/Users/u/Library/LaunchAgents/a.plist";
    // Both agents name the same property list, which may appear only once among the targets. The
    // app as a whole takes the place of the file inside it.
    const ThreatFinding inApp{
        "/Applications/Foo.app/Contents/MacOS/foo", matched, {agent("a", plist), agent("a2", plist)}};
    EXPECT_EQ(inApp.removalTargets(), (std::vector<fs::path>{"/Applications/Foo.app", plist}));
    // Outside an app the file itself is the target.
    EXPECT_EQ(ThreatFinding({"/Users/u/Downloads/tool", suspicious}).removalTargets(),
              std::vector<fs::path>{"/Users/u/Downloads/tool"});
    // A hint offers nothing for removal, although the finding names a file and a property list.
    for (const Kind& hint :
         {Kind(ThreatFinding::UnsignedLaunchItem{}), Kind(ThreatFinding::HiddenLaunchItem{})}) {
        const ThreatFinding finding{"/opt/agent", hint, {agent("a", plist)}};
        EXPECT_FALSE(finding.isThreat());
        EXPECT_TRUE(finding.removalTargets().empty());
    }
    EXPECT_NE(ThreatFinding({"/f", matched}).id(), ThreatFinding({"/f", suspicious}).id());
    // Joined with plain colons, both pairs would read "a:b:c". The id has to keep the border
    // between the two texts, or two different findings would share one id.
    EXPECT_NE(ThreatFinding({"/f", ThreatFinding::Signature{{{"a", "b:c"}}}}).id(),
              ThreatFinding({"/f", ThreatFinding::Signature{{{"a:b", "c"}}}}).id());
}

TEST(ThreatGroup, GroupsByFileWithMatchesFirstAndNamesWhatStartsThem) {
    const fs::path one = "/Users/u/Library/LaunchAgents/one.plist";
    const fs::path two = "/Users/u/Library/LaunchAgents/two.plist";
    const fs::path daemon = "/Library/LaunchDaemons/job.plist";
    // The file /tmp/agent comes twice, the weaker finding first, and one.plist hangs on both of
    // its findings. This one list thus tests the merging, the order within a group and the removal
    // of duplicate launch items.
    const std::vector<ThreatFinding> findings{
        {"/tmp/agent", suspicious, {agent("job", two), agent("job", one)}},
        {"/Applications/A.app/Contents/MacOS/a", matched},
        {"/tmp/agent", matched, {agent("job", daemon, LaunchItem::Scope::daemon), agent("job", one)}},
        {"/Applications/A.app/Contents/MacOS/b", matched},
        {"/opt/hint", ThreatFinding::UnsignedLaunchItem{}, {agent("h", one)}},
    };
    const auto groups = ThreatGroup::grouping(findings);
    // Five findings give four groups, since only the two for /tmp/agent share a file. The checks
    // below index into the list, so a wrong size must end the test here.
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].url, "/tmp/agent");
    // The match stands third in the input but comes first in its group.
    EXPECT_EQ(groups[0].findings[0].kind, matched);
    EXPECT_EQ(groups[0].findings[1].kind, suspicious);
    EXPECT_EQ(groups[0].launchItems(),
              (std::vector<LaunchItem>{agent("job", daemon, LaunchItem::Scope::daemon), agent("job", one),
                                       agent("job", two)}));
    // All three jobs have the same label. The daemon is told apart by its scope, while the two
    // user agents also share that and therefore get their file names added.
    EXPECT_EQ(groups[0].startedBy(),
              (std::vector<std::string>{"Gestartet von job (System-Daemon)",
                                        "Gestartet von job (Benutzer-Agent, Datei one.plist)",
                                        "Gestartet von job (Benutzer-Agent, Datei two.plist)"}));
    // Grouping goes by file and not by app, so callers that collect targets over several groups
    // meet the same app more than once.
    EXPECT_EQ(groups[1].removalTargets(), groups[2].removalTargets()) << "two files of one app";
    EXPECT_FALSE(groups[3].isThreat());
    EXPECT_TRUE(groups[3].removalTargets().empty());
    EXPECT_TRUE(ThreatGroup::grouping({}).empty());
}

TEST(ThreatGroup, RemovalPlanStopsOnlyJobsWhosePlistGoesAndNeverProtectedOnes) {
    const testing::MacTree tree{testing::MacTree::Kind::home};
    const fs::path home = tree.root();
    // Rooted in the test's own home folder, with that home's Applications as the app folder. A
    // path under /Library/LaunchDaemons is therefore refused.
    const SafetyPolicy policy(home, std::vector<fs::path>{home / "Applications"}, std::nullopt, {});
    const fs::path mine = home / "Library/LaunchAgents/com.evil.agent.plist";
    const fs::path system = "/Library/LaunchDaemons/com.evil.daemon.plist";
    const fs::path labelled = home / "Library/LaunchAgents/com.Known.Job.plist";
    const fs::path program = home / "Applications/Evil.app/Contents/MacOS/evil";
    // Three items for three outcomes: a plist that goes and whose job is stopped, a plist the
    // policy refuses, and a plist that goes while its job has a protected label.
    const ThreatGroup group{program,
                            {{program,
                              matched,
                              {agent("com.evil.agent", mine), agent("com.evil.daemon", system),
                               agent("Com.Known.Job", labelled)}}}};
    const auto complete = ProtectedLabels::complete({"com.known.job"});
    const auto plan = group.removalPlan(policy, complete);
    // Protection concerns only the stopping of a job: the plist of Com.Known.Job is still removed.
    EXPECT_EQ(plan.removable, (std::vector<fs::path>{home / "Applications/Evil.app", mine, labelled}));
    EXPECT_EQ(plan.manual, std::vector<fs::path>{system});
    EXPECT_EQ(plan.stopped, std::vector<LaunchItem>{agent("com.evil.agent", mine)})
        << "a protected label differing in case only, and a plist the policy refuses, are not stopped";
    // Both ways of asking must agree, or what is shown as removable could differ from what the
    // plan removes.
    EXPECT_EQ(group.removable(policy), plan.removable);
    // If the list of protected labels could not be read in full, any job might be a protected one,
    // so none is stopped.
    EXPECT_TRUE(
        group.removalPlan(policy, ProtectedLabels::incomplete("x ließ sich nicht lesen")).stopped.empty());
}

// A removal acts on the very entries the scan met: the plan hands on the scan's identity for a file
// it removes itself, for the app the walk went through around a scanned file, and for a launch
// item's property list; nothing where the scan met none.
TEST(ThreatGroup, RemovalPlanKeepsTheIdentityOfAScannedFileItRemoves) {
    testing::MacTree tree{testing::MacTree::Kind::home};
    const fs::path home = tree.root();
    const SafetyPolicy policy(home, std::vector<fs::path>{home / "Applications"}, std::nullopt, {});
    const fs::path download = tree.file("Downloads/tool", "x");
    const fs::path inApp = home / "Applications/Evil.app/Contents/MacOS/evil";
    // Made-up numbers that do not come from the file on disk. Finding them in the plan shows that
    // the scan's identity is handed on and not looked up anew.
    const ItemIdentity met{FileID{1, 2}, FileID{1, 3}};

    ThreatFinding scanned{download, matched};
    scanned.identity = met;
    // Since comparing findings cannot reveal a lost identity, the checks below compare the plan's
    // identities directly.
    EXPECT_EQ(scanned, ThreatFinding(download, matched))
        << "the identity is no part of the finding's equality";
    const ThreatGroup file{download, {scanned}};
    EXPECT_EQ(file.removalPlan(policy, ProtectedLabels::complete({})).identities,
              (std::map<fs::path, ItemIdentity>{{download, met}}));

    const fs::path bundle = home / "Applications/Evil.app";
    const fs::path plist = home / "Library/LaunchAgents/com.evil.plist";
    ThreatFinding insideApp{inApp, matched, {agent("com.evil", plist)}};
    // This identity belongs to the file inside the app, but the plan removes the bundle around it.
    // Filing it under the bundle would name the wrong entry, so the map stays empty.
    insideApp.identity = met;
    const ThreatGroup app{inApp, {insideApp}};
    auto plan = app.removalPlan(policy, ProtectedLabels::complete({}));
    EXPECT_EQ(plan.removable, (std::vector<fs::path>{bundle, plist}));
    EXPECT_TRUE(plan.identities.empty());

    const ItemIdentity appMet{FileID{1, 4, 77}, FileID{1, 5}};
    // Now the scan knows the bundle and the property list as well. The group above keeps its
    // earlier copy of the finding, so a new one has to be built.
    insideApp.appIdentity = appMet;
    insideApp.launchItems[0].fileID = FileID{1, 6};
    plan = ThreatGroup{inApp, {insideApp}}.removalPlan(policy, ProtectedLabels::complete({}));
    // A launch item carries a single file ID, so the second half of its identity stays empty. The
    // identity of the inner file is still set and still does not appear.
    EXPECT_EQ(plan.identities,
              (std::map<fs::path, ItemIdentity>{{bundle, appMet}, {plist, {FileID{1, 6}, {}}}}));
}

} // namespace
} // namespace kestrane
