/*
 * Pins down the value types behind a login item: which labels may be addressed, how a scope
 * decides title, admin rights and launchd domain, when session types are a problem, and how
 * launchd's answer about a job becomes an ownership and an expectation. Most tests run a table of
 * inputs and expected results through one loop, with item() supplying the subject. The last tests
 * cover equality and hashing by putting nearly identical values into unordered sets. No launchctl
 * is started here, and only the ownership test touches the disk, inside a temporary folder.
 */
#include "engine/startup/LaunchItem.h"
#include "engine/startup/PromisedStop.h"
#include "engine/startup/ShownStop.h"
#include "engine/startup/StopOutcome.h"
#include "tests/fixtures/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unordered_set>

namespace fs = std::filesystem;

namespace kestrane {
namespace {

using testing::TempDir;

// The label is the same for each item made here, so a test that depends on it has to set it
// afterwards. Fields not set here keep the defaults of LaunchItem.
LaunchItem item(const fs::path& url, LaunchItem::Scope scope = LaunchItem::Scope::user) {
    LaunchItem made;
    made.url = url;
    made.label = "com.example.job";
    made.scope = scope;
    return made;
}

// Letters, digits, dot, underscore and hyphen pass, but the first character must be a letter or
// digit. The prefixes "com.apple." and "application." are refused in any mix of case.
TEST(LaunchItemTest, AddressableLabels) {
    // The row with the NUL byte passes its length of 3 explicitly. Without it the string would end
    // after "a", which is an addressable label, and the row would test nothing.
    const std::vector<std::pair<std::string, bool>> cases{
        {"com.example.agent", true},
        {"Com.Example_agent-2", true},
        {"9lives", true},
        {"a", true},
        {"com.apple.Finder", false},
        {"com.Apple.x", false},
        {"COM.APPLE.x", false},
        {"application.com.example.123", false},
        {"APPLICATION.x", false},
        {"Application.x", false},
        {"com.applex", true}, // only the full prefix with its dot counts
        {"applications.x", true},
        {"", false},
        {"-x", false},
        {".x", false},
        {"_x", false},
        {"a b", false},
        {"a/b", false},
        {"a'b", false},
        {"a;b", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {"caf\xc3\xa9", false},
        {"x$(id)", false},
    };
    for (const auto& [label, addressable] : cases)
        EXPECT_EQ(LaunchItem::isAddressable(label), addressable) << label;
}

TEST(LaunchItemTest, ScopesTitlesAndDomains) {
    using Scope = LaunchItem::Scope;
    EXPECT_EQ(title(Scope::user), "Benutzer-Agent");
    EXPECT_EQ(title(Scope::allUsersAgent), "Agent für alle Benutzer");
    EXPECT_EQ(title(Scope::daemon), "System-Daemon");
    EXPECT_FALSE(item("/a", Scope::user).needsAdmin());
    EXPECT_TRUE(item("/a", Scope::allUsersAgent).needsAdmin());
    EXPECT_TRUE(item("/a", Scope::daemon).needsAdmin());
    // An agent for all users still belongs to the gui domain of the given uid, although changing
    // it needs admin rights. The daemon ignores the uid passed in.
    EXPECT_EQ(item("/a", Scope::user).domain(501), LaunchDomain::gui(501));
    EXPECT_EQ(item("/a", Scope::allUsersAgent).domain(501), LaunchDomain::gui(501));
    EXPECT_EQ(item("/a", Scope::daemon).domain(501), LaunchDomain::system());
    EXPECT_EQ(LaunchDomain::gui(501).name(), "gui/501");
    EXPECT_EQ(LaunchDomain::system().name(), "system");
    EXPECT_NE(LaunchDomain::gui(501), LaunchDomain::gui(502));
}

TEST(LaunchItemTest, SessionProblems) {
    using Scope = LaunchItem::Scope;
    const std::string tail =
        "; in welcher Domäne launchd den Job führt, ist nicht sicher. Kestrane schaltet ihn deshalb nicht.";
    struct Case {
        Scope scope;
        std::optional<std::vector<std::string>> types;
        std::optional<std::string> problem;
    };
    // A missing list is fine, while an empty one is a problem, so the two must not be folded
    // together. Agents need "Aqua" somewhere in the list, daemons need "System" if they have a
    // list at all, and the names are compared with their case: "aqua" is refused.
    const std::vector<Case> cases{
        {Scope::user, std::nullopt, std::nullopt},
        {Scope::user, std::vector<std::string>{"Aqua"}, std::nullopt},
        {Scope::allUsersAgent, std::vector<std::string>{"LoginWindow", "Aqua"}, std::nullopt},
        {Scope::user, std::vector<std::string>{"Background"},
         "Lädt nur in der Sitzungsart Background" + tail},
        {Scope::user, std::vector<std::string>{"aqua"}, "Lädt nur in der Sitzungsart aqua" + tail},
        {Scope::allUsersAgent, std::vector<std::string>{"LoginWindow", "Background"},
         "Lädt nur in der Sitzungsart LoginWindow, Background" + tail},
        {Scope::user, std::vector<std::string>{"?"}, "Lädt nur in der Sitzungsart ?" + tail},
        {Scope::user, std::vector<std::string>{}, "Lädt nur in der Sitzungsart " + tail},
        {Scope::daemon, std::vector<std::string>{"Aqua"}, "Lädt nur in der Sitzungsart Aqua" + tail},
        {Scope::daemon, std::vector<std::string>{"System"}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto subject = item("/a.plist", c.scope);
        subject.sessionTypes = c.types;
        EXPECT_EQ(subject.sessionProblem(), c.problem);
    }
}

TEST(LaunchItemTest, OwnershipAndExpectationFollowLaunchdsAnswer) {
    TempDir dir;
    fs::create_directories(dir / "real/LaunchAgents");
    // Gives the same file two spellings, so a plain text comparison of the paths would call the
    // job foreign when launchd reports the linked one.
    fs::create_directory_symlink(dir / "real", dir / "linked");
    const fs::path file = dir / "real/LaunchAgents/com.example.job.plist";
    // The content is no property list, so ownership has to come out right without the file being
    // parsed.
    std::ofstream(file) << "x";
    const std::string viaLink = (dir / "linked/LaunchAgents/com.example.job.plist").string();
    const std::string other = (dir / "real/LaunchAgents/other.plist").string();
    const LaunchItem subject = item(file);

    struct Case {
        const char* name;
        std::optional<LoadedJob> answer;
        JobOwnership ownership;
        std::optional<JobExpectation> expectation;
    };
    // An expectation exists in just two states: not loaded, and loaded from this very file. No
    // answer gives unknown instead of not loaded, because a command must not be built on a guess.
    const std::vector<Case> cases{
        {"no answer", std::nullopt, JobOwnership::unknown(), std::nullopt},
        {"not loaded", LoadedJob::notLoaded(), JobOwnership::notLoaded(), JobExpectation::notLoaded()},
        {"loaded from no file", LoadedJob::loaded(std::nullopt), JobOwnership::foreign(std::nullopt),
         std::nullopt},
        {"loaded from this file", LoadedJob::loaded(file.string()), JobOwnership::own(),
         JobExpectation::loadedFrom(file.string())},
        // The guard compares launchd's own text, so the expectation keeps the path as reported.
        {"loaded from this file through a link", LoadedJob::loaded(viaLink), JobOwnership::own(),
         JobExpectation::loadedFrom(viaLink)},
        {"loaded from another file", LoadedJob::loaded(other), JobOwnership::foreign(other), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(subject.ownership(c.answer), c.ownership);
        EXPECT_EQ(subject.expectation(c.answer), c.expectation);
    }
}

TEST(LaunchItemTest, EqualityCoversEveryField) {
    LaunchItem base = item("/Library/LaunchAgents/a.plist");
    base.fileID = FileID{1, 2};
    // Eight copies of the base, each then changed in one field. If the comparison forgot a field,
    // that variant would equal the base and the loop below would fail.
    std::vector<LaunchItem> variants(8, base);
    variants[0].url = "/Library/LaunchAgents/b.plist";
    variants[1].label = "other";
    variants[2].program = "/bin/true";
    variants[3].scope = LaunchItem::Scope::allUsersAgent;
    variants[4].isBroken = true;
    variants[5].readError = "Nicht lesbar: keine gültige Property-List";
    variants[6].fileID = FileID{1, 3}; // the same name, another file
    variants[7].sessionTypes = std::vector<std::string>{};
    std::unordered_set<LaunchItem> set{base};
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        set.insert(variant);
    }
    // The base plus eight variants makes 9, so the variants must also differ from one another.
    EXPECT_EQ(set.size(), 9u);
    // Hashes a fresh copy, since equal values in separate storage must land in the same bucket.
    EXPECT_EQ(std::hash<LaunchItem>{}(LaunchItem(base)), std::hash<LaunchItem>{}(base));
}

TEST(StopRecordsTest, EqualityAndHashing) {
    const LaunchItem job = item("/Library/LaunchAgents/a.plist");
    const PromisedStop withPath{job, "/Library/LaunchAgents/a.plist"};
    const PromisedStop withoutPath{job, std::nullopt};
    EXPECT_NE(withPath, withoutPath);
    // Stricter than hashing in general requires: whether a path is present has to flow into the
    // hash.
    EXPECT_NE(std::hash<PromisedStop>{}(withPath), std::hash<PromisedStop>{}(withoutPath));
    EXPECT_NE((ShownStop{withPath, "a"}), (ShownStop{withPath, "b"}));

    const std::unordered_set<StopOutcome> outcomes{StopOutcome::stopped(), StopOutcome::notRunningHere(),
                                                   StopOutcome::refused("a"), StopOutcome::refused("b")};
    // Two refusals with different reasons count as two outcomes, which gives 4 instead of 3.
    EXPECT_EQ(outcomes.size(), 4u);
    // Both carry the text "/p", so the comparison has to look at the kind as well.
    EXPECT_NE(StopOutcome::Check::proceed("/p"), StopOutcome::Check::refused("/p"));
}

} // namespace
} // namespace kestrane
