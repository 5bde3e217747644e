/*
 * Runs hand-made rules over fixture homes and compares what the junk scanner offers, in what order
 * and with which reason for blocking. A scan goes through its rules in order: roots are expanded,
 * candidates are filtered by name, age, use and protected data, and paths taken by an earlier rule
 * are left out of later ones. The same judgement is available for a single path through a
 * predicate, which the tests ask again after changing the files. Facts about running apps, open
 * files and commands are passed in, and an unknown fact has to count against offering anything.
 */
#include "engine/cleanup/ScanContext.h"
#include "engine/developer/AIToolsFinder.h"
#include "engine/junk/CategoryExclusion.h"
#include "engine/junk/JunkScanner.h"
#include "engine/junk/ProtectedCacheData.h"
#include "tests/engine/junk/JunkRuleFixture.h"
#include "tests/fixtures/FixtureProcess.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/TempDir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrane {
namespace {

using testing::MacTree;
using testing::makeRule;
using testing::quietScanner;
using testing::referenceSize;
using testing::RuleSpec;
using Target = JunkRule::Target;
using Location = JunkRule::Location;

// Switches on whichever rule or finder is asked about, by its identifier.
const auto everyRule = [](const std::string&) { return true; };

// Sorts by path, since a category lists its items by size and the tests compare only which ones
// are there.
std::vector<fs::path> urls(const ScanCategory& category) {
    std::vector<fs::path> found;
    for (const auto& item : category.items)
        found.push_back(item.url());
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<fs::path> sorted(std::vector<fs::path> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The three targets over one folder: a regular file as root, links inside and a linked root.
TEST(JunkScannerTest, TargetsOfferChildrenRootsOrFilesAndNeverLinks) {
    MacTree home(MacTree::Kind::home);
    home.sizedFile("Library/Caches/com.a/data.bin", 9000);
    home.sizedFile("Library/Caches/com.b/nested/deep.bin", 5000);
    home.sizedFile("Library/Caches/loose.cache", 3000);
    // Followed, this link would offer com.a a second time under another name.
    home.symlink("Library/Caches/link-to-a", home / "Library/Caches/com.a");
    // A link deep inside an entry, which matters for the target that lists single files:
    // loose.cache must appear under its own path only.
    home.symlink("Library/Caches/com.b/nested/link.bin", home / "Library/Caches/loose.cache");
    home.sizedFile("Library/Logs/app.log", 4000);
    // The real folder has content, so an empty result for the link to it cannot come from an empty
    // target.
    home.folder("Library/Real");
    home.sizedFile("Library/Real/inside.bin", 2000);
    home.symlink("Library/Linked", home / "Library/Real");
    const auto scanner = quietScanner(home.root());

    struct Case {
        Target target;
        std::vector<std::string> roots;
        std::vector<fs::path> expected;
    };
    // The same folder gives three answers: its direct entries, the files at any depth, or the
    // folder itself. In none of them does a link appear.
    const std::vector<Case> cases = {
        {Target::childrenOfRoots,
         {"Library/Caches"},
         {home / "Library/Caches/com.a", home / "Library/Caches/com.b", home / "Library/Caches/loose.cache"}},
        {Target::filesBelowRoots,
         {"Library/Caches"},
         {home / "Library/Caches/com.a/data.bin", home / "Library/Caches/com.b/nested/deep.bin",
          home / "Library/Caches/loose.cache"}},
        {Target::roots,
         {"Library/Caches", "Library/Logs/app.log"},
         {home / "Library/Caches", home / "Library/Logs/app.log"}},
        // A regular file as root: only a roots rule offers it.
        {Target::childrenOfRoots, {"Library/Logs/app.log"}, {}},
        {Target::filesBelowRoots, {"Library/Logs/app.log"}, {}},
        // A root that is a link, even to a folder of the same home, is no root: nothing behind it.
        {Target::childrenOfRoots, {"Library/Linked"}, {}},
        {Target::filesBelowRoots, {"Library/Linked"}, {}},
        {Target::roots, {"Library/Linked"}, {}},
    };
    // Each rule is scanned alone, because a root taken by one rule would be closed to the next.
    for (const auto& c : cases) {
        const auto categories =
            scanner.scan({makeRule({.id = "r", .roots = c.roots, .target = c.target})}, everyRule);
        // The category exists even when it has no items.
        ASSERT_EQ(categories.size(), 1u);
        EXPECT_EQ(urls(categories[0]), sorted(c.expected)) << c.roots.front() << " target " << int(c.target);
    }
}

TEST(JunkScannerTest, SizesAreAllocatedBlocksAndItemsComeLargestFirst) {
    MacTree home(MacTree::Kind::home);
    home.sizedFile("Library/Caches/small/a", 1000);
    home.sizedFile("Library/Caches/big/a", 50000);
    home.sizedFile("Library/Caches/big/sub/b", 70000);
    // A second name for a file already inside the same folder. The entry takes up the space of
    // 50000 and 70000 bytes, not of 50000 twice.
    fs::create_hard_link(home / "Library/Caches/big/a", home / "Library/Caches/big/sub/a-again");
    home.sizedFile("Library/Caches/middle", 20000);
    home.folder("Library/Caches/empty");
    home.file("Library/Caches/zero");

    const auto categories =
        quietScanner(home.root()).scan({makeRule({.id = "caches", .roots = {"Library/Caches"}})}, everyRule);
    ASSERT_EQ(categories.size(), 1u);
    const auto& items = categories[0].items;
    // Empty folders and files occupy nothing and are not offered.
    ASSERT_EQ(items.size(), 3u);
    // The order goes by occupied space, not by name: big, middle, small.
    EXPECT_EQ(items[0].url(), home / "Library/Caches/big");
    EXPECT_EQ(items[1].url(), home / "Library/Caches/middle");
    EXPECT_EQ(items[2].url(), home / "Library/Caches/small");
    // Compares with a sum worked out apart from the scanner, from allocated blocks, so the numbers
    // do not depend on the block size of the test machine.
    for (const auto& item : items)
        EXPECT_EQ(item.size(), referenceSize(item.url())) << item.url();
    EXPECT_TRUE(categories[0].selectedByDefault());
    EXPECT_FALSE(categories[0].requiresAdmin());
    EXPECT_FALSE(categories[0].blockedReason());
    // Without an age limit the rule's text is passed on unchanged.
    EXPECT_EQ(categories[0].detail(), "Erklärung.");
}

TEST(JunkScannerTest, FiltersLeaveOutWhatTheRuleExcludes) {
    MacTree home(MacTree::Kind::home);
    home.sizedFile("Library/Logs/a.log", 4000);
    home.sizedFile("Library/Logs/b.LOG", 4000);
    home.sizedFile("Library/Logs/c.txt", 4000);
    home.sizedFile("Library/Logs/noext", 4000);
    // A folder called Keep here and a file called Keep below, so that exclusion is tried on both
    // kinds and at different depths.
    home.sizedFile("Library/Logs/Keep/inner.log", 4000);
    home.sizedFile("Library/Logs/Sub/Keep", 4000);
    home.sizedFile("Library/Logs/Sub/deep.log", 4000);
    home.sizedFile("Library/Caches/com.vendor.one", 4000);
    home.sizedFile("Library/Caches/org.other", 4000);
    home.sizedFile("Library/Caches/com.vendor.two/x", 4000);
    const auto logs = home / "Library/Logs";
    const auto caches = home / "Library/Caches";
    const auto scanner = quietScanner(home.root());

    struct Case {
        const char* what;
        RuleSpec spec;
        std::vector<fs::path> expected;
    };
    // Each case sets one filter and leaves the others neutral. In the first, noext and Sub/Keep
    // drop out because they have no extension, while Keep/inner.log stays since no name is
    // excluded there. The prefix "ORG." is there to fail: it must not match org.other.
    const std::vector<Case> cases = {
        {"extensions ignore case",
         {.id = "x",
          .roots = {"Library/Logs"},
          .target = Target::filesBelowRoots,
          .extensions = std::set<std::string>{"log"}},
         {logs / "a.log", logs / "b.LOG", logs / "Keep/inner.log", logs / "Sub/deep.log"}},
        {"excluded names are neither offered nor entered",
         {.id = "x", .roots = {"Library/Logs"}, .target = Target::filesBelowRoots, .excludedNames = {"Keep"}},
         {logs / "a.log", logs / "b.LOG", logs / "c.txt", logs / "noext", logs / "Sub/deep.log"}},
        {"excluded names among children",
         {.id = "x", .roots = {"Library/Logs"}, .excludedNames = {"Keep", "Sub", "noext"}},
         {logs / "a.log", logs / "b.LOG", logs / "c.txt"}},
        {"name prefixes are case-sensitive",
         {.id = "x",
          .roots = {"Library/Caches"},
          .namePrefixes = std::vector<std::string>{"com.vendor.", "ORG."}},
         {caches / "com.vendor.one", caches / "com.vendor.two"}},
        {"confirms sees the candidate and the home",
         {.id = "x",
          .roots = {"Library/Caches"},
          .confirms =
              [home = home.root()](const fs::path& url, const fs::path& h) {
                  // Both arguments are checked, so the rule's own test has to receive the same
                  // home the scanner was given.
                  return h == home && url.filename() == "org.other";
              }},
         {caches / "org.other"}},
    };
    for (const auto& c : cases) {
        const auto categories = scanner.scan({makeRule(c.spec)}, everyRule);
        ASSERT_EQ(categories.size(), 1u);
        EXPECT_EQ(urls(categories[0]), sorted(c.expected)) << c.what;
    }
}

TEST(JunkScannerTest, AgeLimitJudgesFoldersByTheirNewestFile) {
    MacTree home(MacTree::Kind::home);
    home.sizedFile("Library/Caches/old-files/a", 4000);
    home.sizedFile("Library/Caches/old-files/sub/b", 4000);
    // The newest file in this folder is 31 days old, one more than the limit, so the folder passes
    // even though it was itself created just now.
    home.age("Library/Caches/old-files/a", 40);
    home.age("Library/Caches/old-files/sub/b", 31);
    // The folder itself was touched just now: its files decide.
    home.sizedFile("Library/Caches/fresh-inside/a", 4000);
    // This file stays new, and one new file is enough to keep the folder, whatever the age of the
    // other.
    home.sizedFile("Library/Caches/fresh-inside/b", 4000);
    home.age("Library/Caches/fresh-inside/a", 60);
    // Dated last, because creating a file renews the date of its folder. The old date must not
    // help: the folder still holds the new file.
    home.age("Library/Caches/fresh-inside", 60);
    home.sizedFile("Library/Caches/old-file", 4000);
    // Exactly at the limit of 30 days, which still counts as old enough.
    home.age("Library/Caches/old-file", 30);
    home.sizedFile("Library/Caches/future", 4000);
    // Two days ahead.
    fs::last_write_time(home / "Library/Caches/future",
                        fs::file_time_type::clock::now() + std::chrono::hours(48));

    const auto rule = makeRule({.id = "aged", .roots = {"Library/Caches"}, .minAgeDays = 30});
    // The sentence about the days is added by the rule itself, from its limit.
    EXPECT_EQ(rule.detail, "Erklärung. Nur, was seit mindestens 30 Tagen unverändert ist.");
    const auto categories = quietScanner(home.root()).scan({rule}, everyRule);
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(urls(categories[0]),
              sorted({home / "Library/Caches/old-file", home / "Library/Caches/old-files"}));
    EXPECT_EQ(categories[0].detail(), rule.detail);
    // The date is handed on with each item.
    for (const auto& item : categories[0].items)
        EXPECT_TRUE(item.modified());

    // A date in the future never passes, not even a limit of 0 days.
    const auto zero = makeRule(
        {.id = "zero", .roots = {"Library/Caches/future"}, .target = Target::roots, .minAgeDays = 0});
    EXPECT_TRUE(quietScanner(home.root()).scan({zero}, everyRule)[0].items.empty());

    // An empty folder is judged by its own date.
    home.folder("Library/Caches/empty-old");
    home.age("Library/Caches/empty-old", 40);
    const auto scanner = quietScanner(home.root());
    // Asked directly and not through a scan, since an empty folder occupies nothing and a scan
    // would leave it out whatever its age.
    EXPECT_TRUE(scanner.match(home / "Library/Caches/empty-old", rule));
    EXPECT_FALSE(scanner.match(home / "Library/Caches/fresh-inside", rule));
}

TEST(JunkScannerTest, EachPathBelongsToTheFirstRuleThatReachesIt) {
    MacTree home(MacTree::Kind::home);
    home.sizedFile("Library/Caches/com.a/x.log", 4000);
    home.sizedFile("Library/Caches/com.a/y.dat", 4000);
    home.sizedFile("Library/Caches/com.b/z.dat", 4000);
    home.sizedFile("Library/Logs/l.log", 4000);
    const auto scanner = quietScanner(home.root());

    // The rules overlap on purpose: the first takes single files from the folder the second owns,
    // the third lies inside that folder and the fourth contains it.
    const auto logsOnly = makeRule({.id = "logFiles",
                                    .roots = {"Library/Caches"},
                                    .target = Target::filesBelowRoots,
                                    .extensions = std::set<std::string>{"log"}});
    const auto caches = makeRule({.id = "caches", .roots = {"Library/Caches"}});
    const auto comA = makeRule({.id = "comA", .roots = {"Library/Caches/com.a"}, .target = Target::roots});
    const auto library = makeRule({.id = "library", .roots = {"Library"}, .target = Target::filesBelowRoots});

    // An extension filter claims no roots: the next rule still offers the other files there,
    // and every path is offered once.
    auto categories = scanner.scan({logsOnly, caches, comA, library}, everyRule);
    ASSERT_EQ(categories.size(), 4u);
    // Both .log files below Library match the extension, but l.log lies outside this rule's root.
    EXPECT_EQ(urls(categories[0]), std::vector<fs::path>{home / "Library/Caches/com.a/x.log"});
    // com.a contains x.log, which the first rule has offered already, so the folder as a whole
    // cannot be offered again and only com.b is left.
    EXPECT_EQ(urls(categories[1]), std::vector<fs::path>{home / "Library/Caches/com.b"});
    // Its root lies below the one the caches rule has claimed.
    EXPECT_TRUE(categories[2].items.empty());
    // What is left for the widest rule is the one file outside the claimed folder.
    EXPECT_EQ(urls(categories[3]), std::vector<fs::path>{home / "Library/Logs/l.log"});

    // A switched-off rule still owns its roots.
    categories = scanner.scan({caches, library}, [](const std::string& id) { return id != "caches"; });
    // A rule that is switched off has no category at all, unlike one that merely finds nothing.
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories[0].id(), "library");
    // The cache files do not turn up under the wider rule, so switching a rule off cannot move its
    // files into another category.
    EXPECT_EQ(urls(categories[0]), std::vector<fs::path>{home / "Library/Logs/l.log"});

    // The same folder reached by two patterns of one rule is offered once.
    home.symlink("Library/CachesAgain", home / "Library/Caches");
    categories = scanner.scan({makeRule({.id = "twice", .roots = {"Library/Caches", "Library/CachesAgain"}})},
                              everyRule);
    EXPECT_EQ(urls(categories[0]), sorted({home / "Library/Caches/com.a", home / "Library/Caches/com.b"}));
}

TEST(JunkScannerTest, SystemRulesNeedAdminAndAreNeverPreselected) {
    MacTree home(MacTree::Kind::home);
    MacTree system(MacTree::Kind::systemRoot);
    system.sizedFile("Library/Caches/com.vendor/blob", 8000);
    const auto rule = makeRule({.id = "sys", .roots = {"Library/Caches"}, .location = Location::system});

    auto categories = quietScanner(home.root(), system.root()).scan({rule}, everyRule);
    ASSERT_EQ(categories.size(), 1u);
    // Both answers follow from the location: the rule itself asks to be preselected, as the
    // fixture does by default, and the scanner overrides that.
    EXPECT_TRUE(categories[0].requiresAdmin());
    EXPECT_FALSE(categories[0].selectedByDefault());
    // The root is taken below the system root, although the home knows the same relative path.
    EXPECT_EQ(urls(categories[0]), std::vector<fs::path>{system / "Library/Caches/com.vendor"});
    EXPECT_EQ(categories[0].detail(), "Erklärung.");

    // Without a system root the category is still there, empty.
    categories = quietScanner(home.root()).scan({rule}, everyRule);
    // The missing root is not an error and does not remove the category; it only leaves nothing to
    // list.
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_TRUE(categories[0].items.empty());
}

// A folder planted as a link must not turn a cache rule into a rule over someone's documents.
TEST(JunkScannerTest, ExpandedRootsThatLeaveTheirBaseOfferNothing) {
    testing::TempDir outside("outside");
    fs::create_directories(outside / "Documents/Taxes");
    // The planted links lead to a folder with real content, so an empty result cannot come from an
    // empty target.
    std::ofstream(outside / "Documents/Taxes/2023.pdf") << std::string(9000, 'p');
    MacTree home(MacTree::Kind::home);
    MacTree system(MacTree::Kind::systemRoot);
    home.sizedFile("Library/Containers/com.good/Data/Library/Caches/c", 4000);
    // The star in the pattern matches this container as well as com.good. Only the last part of
    // its path is a link.
    home.folder("Library/Containers/com.evil/Data/Library");
    home.symlink("Library/Containers/com.evil/Data/Library/Caches", outside / "Documents");
    // Here the link is what the star itself matches, directly below the system's cache folder.
    system.symlink("Library/Caches/com.trap", outside / "Documents");

    const auto containers = makeRule({.id = "containers",
                                      .roots = {"Library/Containers/*/Data/Library/Caches"},
                                      .target = Target::filesBelowRoots});
    const auto systemCaches = makeRule({.id = "sys",
                                        .roots = {"Library/Caches/*"},
                                        .target = Target::filesBelowRoots,
                                        .location = Location::system});
    const auto scanner = quietScanner(home.root(), system.root());
    const auto categories = scanner.scan({containers, systemCaches}, everyRule);
    ASSERT_EQ(categories.size(), 2u);
    // The container with the real folder still gives its file, so one planted link does not spoil
    // the rest of the pattern.
    EXPECT_EQ(urls(categories[0]),
              std::vector<fs::path>{home / "Library/Containers/com.good/Data/Library/Caches/c"});
    EXPECT_TRUE(categories[1].items.empty());

    // At re-check: the root was a real folder at scan time and is a link out of home now.
    const auto chosen = home / "Library/Containers/com.good/Data/Library/Caches/c";
    // Nothing is protected here, so a refusal further down cannot come from protected data.
    const ProtectedCacheData nothingProtected = ProtectedCacheData::of({});
    // Made while the root is a real folder and asked again after the swap. It has to look at the
    // file system on each call, since an answer kept from here would be out of date.
    const auto before = scanner.offeredNow(containers, nothingProtected);
    EXPECT_TRUE(before(chosen));
    fs::rename(home / "Library/Containers/com.good/Data/Library/Caches", home / "moved-away");
    fs::create_directories(outside / "Documents/c");
    home.symlink("Library/Containers/com.good/Data/Library/Caches", outside / "Documents");
    std::ofstream(outside / "Documents/c") << "important";
    EXPECT_FALSE(before(chosen));
    EXPECT_FALSE(scanner.offeredNow(containers, nothingProtected)(chosen));
}

TEST(JunkScannerTest, RunningAppsBlockTheirCategoryAndKeepTheirEntries) {
    MacTree home(MacTree::Kind::home);
    home.app("Applications", "Editor", "com.example.Editor");
    home.sizedFile("Library/Caches/com.example.Editor/cache.db", 4000);
    // The updater's cache carries the app's identifier with an ending, and has to stay together
    // with the app's own cache.
    home.sizedFile("Library/Caches/com.example.Editor.ShipIt/update.zip", 4000);
    home.sizedFile("Library/Caches/com.other.App/cache.db", 4000);
    const ScanContext context =
        testing::simulatedContext(home.root(), std::set<std::string>{"com.example.Editor"});
    // Two apps have to be closed, but only the one that runs is named in the reason below.
    const auto rule =
        makeRule({.id = "caches",
                  .roots = {"Library/Caches"},
                  .requiresClosedApps = {{"com.example.Editor", "Editor"}, {"com.idle.App", "Idle"}}});

    // No tool has to be closed for this rule, so the names of running commands are not asked for.
    const JunkScanner scanner(context, std::chrono::system_clock::now(),
                              JunkScanner::Facts::of(context, false));
    const auto categories = scanner.scan({rule}, everyRule);
    ASSERT_EQ(categories.size(), 1u);
    // A reason to block does not empty the category here: the app can be closed later, so the
    // remaining items are listed already.
    EXPECT_EQ(categories[0].blockedReason(),
              std::optional<std::string>(
                  "Läuft gerade: Editor. Vor dem Aufräumen bietet Kestrane das Beenden an."));
    // Still scanned, without what belongs to the running app.
    EXPECT_EQ(urls(categories[0]), std::vector<fs::path>{home / "Library/Caches/com.other.App"});
}

// A scan's facts are what the context's running apps answer, unreadable answers staying unknown;
// the command names are asked only when a rule needs them.
TEST(JunkScannerTest, FactsAreWhatTheContextsRunningAppsAnswer) {
    MacTree home(MacTree::Kind::home);
    // Runs through the four combinations of readable answers and a need for commands.
    for (const bool readable : {true, false}) {
        for (const bool needsCommands : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "readable " << readable << ", commands " << needsCommands);
            ScanContext context = testing::simulatedContext(home.root(), {});
            int commandsAsked = 0;
            // Wraps a value as known or drops it as unknown, depending on the outer loop. It is
            // used for the simulated answers and for the expected ones alike.
            const auto answer = [readable](auto value) {
                return readable ? std::optional(std::move(value)) : std::nullopt;
            };
            // Each source is a function, so the test can see whether it was called. The counter is
            // captured by reference and is new in each round.
            context.runningApps = RunningApps{
                .apps =
                    [&] {
                        return answer(RunningApps::Listing{{"com.a"}, {"Editor"}});
                    },
                .executablePaths = [&] { return answer(std::vector<std::string>{}); },
                .pathsInUse = [&] { return answer(std::vector<std::string>{"/work"}); },
                .commands =
                    [&] {
                        ++commandsAsked;
                        return answer(std::set<std::string>{"brew"});
                    },
            };

            const auto facts = JunkScanner::Facts::of(context, needsCommands);
            // For the identifiers and names of running apps an unreadable answer turns into an
            // empty set.
            EXPECT_EQ(facts.runningBundleIDs,
                      readable ? std::set<std::string>{"com.a"} : std::set<std::string>{});
            EXPECT_EQ(facts.runningAppNames,
                      readable ? std::set<std::string>{"Editor"} : std::set<std::string>{});
            // Here and for the open paths, unknown stays apart from empty, so a rule can tell a
            // quiet machine from one that could not be read.
            EXPECT_EQ(facts.updatingBundleIDs, answer(std::set<std::string>{}));
            EXPECT_EQ(facts.pathsInUse, answer(std::vector<std::string>{"/work"}));
            // Not needed gives an empty set and not an unknown one, which would read as if asking
            // had failed.
            EXPECT_EQ(facts.runningCommands,
                      needsCommands ? answer(std::set<std::string>{"brew"}) : std::set<std::string>{});
            // Counts calls, since the value alone would not show a question asked for nothing.
            EXPECT_EQ(commandsAsked, needsCommands ? 1 : 0);
        }
    }
}

TEST(JunkScannerTest, RunningOrUnknownToolsLeaveTheCategoryEmpty) {
    MacTree home(MacTree::Kind::home);
    home.sizedFile("Library/Caches/Homebrew/pkg.tar", 4000);
    const auto rule =
        makeRule({.id = "brew", .roots = {"Library/Caches/Homebrew"}, .requiresClosedTools = {"brew"}});
    const auto now = std::chrono::system_clock::now();

    // Only the list of commands differs between the calls. One rule goes in, so there is one
    // category to take out.
    const auto scan = [&](std::optional<std::set<std::string>> commands) {
        return JunkScanner(home.root(), std::nullopt, now, {}, std::set<std::string>{}, {},
                           std::vector<std::string>{}, std::move(commands))
            .scan({rule}, everyRule)
            .at(0);
    };
    const auto running = scan(std::set<std::string>{"brew"});
    // Unlike a running app, a running tool leaves no items at all, and its text asks for a new
    // scan.
    EXPECT_TRUE(running.items.empty());
    EXPECT_EQ(running.blockedReason(),
              std::optional<std::string>("Läuft gerade: brew. Beende das Werkzeug und scanne erneut."));
    const auto unknown = scan(std::nullopt);
    // Unknown is treated like running but has its own text, because there is no tool to name.
    EXPECT_TRUE(unknown.items.empty());
    EXPECT_EQ(
        unknown.blockedReason(),
        std::optional<std::string>("Die laufenden Programme ließen sich nicht lesen, deshalb bleibt diese "
                                   "Kategorie unberührt. Scanne erneut."));
    const auto quiet = scan(std::set<std::string>{"git"});
    // Another command is running, but not the one the rule names, so the file is offered.
    EXPECT_EQ(quiet.items.size(), 1u);
    EXPECT_FALSE(quiet.blockedReason());
}

TEST(JunkScannerTest, CancelledScanReturnsNothing) {
    MacTree home(MacTree::Kind::home);
    home.sizedFile("Library/Caches/a/x", 4000);
    home.sizedFile("Library/Logs/b", 4000);
    const auto scanner = quietScanner(home.root());

    // Stopped before the first rule, so nothing is evaluated.
    std::stop_source before;
    before.request_stop();
    EXPECT_TRUE(
        scanner.scan({makeRule({.id = "c", .roots = {"Library/Caches"}})}, everyRule, before.get_token())
            .empty());

    // Stopped while the first rule runs: the rules already evaluated are dropped too.
    std::stop_source during;
    // The scan calls the rule's own check while it walks the folder, which lets the test stop the
    // scan from inside a rule. The stop source is captured by reference and has to outlive the
    // scan.
    const auto stopping =
        makeRule({.id = "c", .roots = {"Library/Caches"}, .confirms = [&](const fs::path&, const fs::path&) {
                      during.request_stop();
                      return true;
                  }});
    const auto logs = makeRule({.id = "l", .roots = {"Library/Logs"}});
    // The check lets its candidate through, so the rule would have had an item to offer. The empty
    // result is due to the stop alone.
    EXPECT_TRUE(scanner.scan({stopping, logs}, everyRule, during.get_token()).empty());
    // The last rule evaluated: the check at the end still empties the result.
    std::stop_source atEnd;
    // The stop comes during the second and last rule, when the first has already been evaluated
    // and no further rule follows that could notice it.
    const auto last =
        makeRule({.id = "c", .roots = {"Library/Caches"}, .confirms = [&](const fs::path&, const fs::path&) {
                      atEnd.request_stop();
                      return true;
                  }});
    EXPECT_TRUE(scanner.scan({logs, last}, everyRule, atEnd.get_token()).empty());
}

TEST(JunkScannerTest, ProtectedCacheDataIsCutOutOfHomeItems) {
    MacTree home(MacTree::Kind::home);
    // Local history beside an index, and cookies beside a cache: each folder mixes data that
    // cannot be made again with data that can.
    home.sizedFile("Library/Caches/JetBrains/IntelliJIdea2024.1/LocalHistory/changes", 4000);
    home.sizedFile("Library/Caches/JetBrains/IntelliJIdea2024.1/index/idx", 4000);
    home.sizedFile("Library/Caches/Browser/Profile 1/Cookies", 4000);
    home.sizedFile("Library/Caches/Browser/Profile 1/Cache/blob", 4000);
    const auto caches = home / "Library/Caches";
    const auto scanner = quietScanner(home.root());

    auto categories = scanner.scan({makeRule({.id = "c", .roots = {"Library/Caches"}})}, everyRule);
    // The JetBrains entry is broken up and only the index is left of it. The browser profile drops
    // out completely, together with its Cache folder, because the profile as a whole is protected
    // and not just its cookies.
    EXPECT_EQ(urls(categories[0]), sorted({caches / "JetBrains/IntelliJIdea2024.1/index"}));
    categories = scanner.scan(
        {makeRule({.id = "f", .roots = {"Library/Caches"}, .target = Target::filesBelowRoots})}, everyRule);
    // Listing single files gives the same result, one level further down.
    EXPECT_EQ(urls(categories[0]), std::vector<fs::path>{caches / "JetBrains/IntelliJIdea2024.1/index/idx"});
}

// Protected data stays out of the caches rule's items wherever a link is planted, whether the
// link leads into a profile, to a folder that holds one, or back up to its own folder.
TEST(JunkScannerTest, LinksPlantedAtEachLevelOfTheCachesOfferNoProtectedData) {
    // The link is created at the first path and leads to the second, both relative to the home.
    struct Case {
        const char* name;
        const char* link;
        const char* target; // below the home
    };
    // The first case plants nothing and gives the result that the others have to match.
    const Case cases[] = {
        {"no link", nullptr, nullptr},
        {"caches entry to a browser", "Library/Caches/Shortcut", "Library/Caches/Browser"},
        {"caches entry to a profile elsewhere", "Library/Caches/Outside", "Elsewhere"},
        {"beside a profile, to the profile", "Library/Caches/Browser/Profile 2",
         "Library/Caches/Browser/Profile 1"},
        {"in a cut folder, back to that folder", "Library/Caches/Browser/Again", "Library/Caches/Browser"},
        {"in an offered folder, to a profile", "Library/Caches/Plain/into",
         "Library/Caches/Browser/Profile 1"},
        {"two levels into an offered piece", "Library/Caches/Browser/ShaderCache/into",
         "Library/Caches/Browser/Profile 1"},
        {"three levels down, to a profile", "Library/Caches/a/b/into", "Library/Caches/Browser/Profile 1"},
        {"inside a profile, to the caches", "Library/Caches/Browser/Profile 1/up", "Library/Caches"},
    };
    // A new home for each case, since a link left over from one would change the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MacTree home(MacTree::Kind::home);
        home.sizedFile("Library/Caches/Browser/Profile 1/Cookies", 4000);
        home.sizedFile("Library/Caches/Browser/Profile 1/Cache/blob", 4000);
        // Caches without a marker, one beside a protected profile and one on its own; both have to
        // stay on offer.
        home.sizedFile("Library/Caches/Browser/ShaderCache/data", 4000);
        home.sizedFile("Library/Caches/Plain/data", 4000);
        // A profile found by a marker in a folder of its own, three levels down, and one too deep.
        home.sizedFile("Library/Caches/a/b/Profile/Network/Cookies", 4000);
        home.sizedFile("Library/Caches/a/b/other", 4000);
        // This profile lies four levels below the caches, while a/b/Profile lies three levels
        // below. The search for markers ends in between, so deep is offered whole and a is broken
        // up.
        home.sizedFile("Library/Caches/deep/b/c/Profile/Cookies", 4000);
        // Outside the caches, so it can be reached from there only through the link of one case.
        home.sizedFile("Elsewhere/Profile/Cookies", 4000);
        if (c.link) home.symlink(c.link, home / c.target);
        const auto caches = home / "Library/Caches";

        const auto categories =
            quietScanner(home.root()).scan({makeRule({.id = "c", .roots = {"Library/Caches"}})}, everyRule);
        ASSERT_EQ(categories.size(), 1u);
        // The same list for each case: a link neither adds an entry nor removes one. Of a/b only
        // the neighbour of the profile is left.
        EXPECT_EQ(urls(categories[0]), sorted({caches / "Browser/ShaderCache", caches / "Plain",
                                               caches / "a/b/other", caches / "deep"}));
        // Worked out anew from the files as they are now, links included, and not taken from the
        // scan.
        const ProtectedCacheData protectedNow(home.root());
        // Checks the items themselves as well as the list above: none may contain protected data
        // or lie inside it.
        for (const auto& item : categories[0].items)
            EXPECT_FALSE(protectedNow.touches(item.url())) << item.url();
        // These two lines fix the depth from both sides: three levels down is found, four is not.
        EXPECT_TRUE(protectedNow.isInside(caches / "a/b/Profile"));
        EXPECT_FALSE(protectedNow.touches(caches / "deep/b/c/Profile"));
    }
}

TEST(JunkScannerTest, OpenFilesKeepTheirEntries) {
    MacTree home(MacTree::Kind::home);
    // Foo is the beginning of the name Foobar, so comparing paths as plain text would keep both.
    home.sizedFile("Library/Caches/Foo/db", 4000);
    home.sizedFile("Library/Caches/Foobar/db", 4000);
    const auto rule = makeRule({.id = "c", .roots = {"Library/Caches"}, .skipsEntriesInUse = true});
    // Only the list of open paths varies. nullopt stands for a list that could not be read.
    const auto scanWith = [&](std::optional<PathsInUse> open) {
        return JunkScanner(home.root(), std::nullopt, std::chrono::system_clock::now(), {},
                           std::set<std::string>{}, {}, std::move(open), std::set<std::string>{})
            .scan({rule}, everyRule)
            .at(0);
    };
    // The open file lies inside Foo, and that keeps the whole entry, not just the file.
    EXPECT_EQ(urls(scanWith(std::vector<std::string>{(home / "Library/Caches/Foo/db").string()})),
              std::vector<fs::path>{home / "Library/Caches/Foobar"});
    // Unknown open files: nothing of such a rule is offered.
    EXPECT_TRUE(scanWith(std::nullopt).items.empty());
}

TEST(JunkScannerTest, AProcessThatHidesItsFilesKeepsOnlyTheEntriesOfItsOwnRule) {
    MacTree home(MacTree::Kind::home);
    for (const char* file : {"Library/Caches/Foo/db", "Library/Caches/Foobar/db",
                             ".cache/uv/archive-v0/abc/bin/ruff", ".cache/uv/wheels-v5/w.whl"})
        home.sizedFile(file, 4000);
    // The program's name is set on the finished rule, as the fixture's fields have none for it.
    auto uv = makeRule({.id = "uv", .roots = {".cache/uv"}, .skipsEntriesInUse = true});
    uv.programs = {"uv"};
    // Also skips entries in use, but names no program, so a process can affect it only through its
    // entries.
    const auto caches = makeRule({.id = "c", .roots = {"Library/Caches"}, .skipsEntriesInUse = true});
    const fs::path foo = home / "Library/Caches/Foo", foobar = home / "Library/Caches/Foobar";
    const fs::path archive = home / ".cache/uv/archive-v0", wheels = home / ".cache/uv/wheels-v5";
    struct Case {
        const char* what;
        // A process marked hidden does not show its open files, so what it may hold has to be
        // judged from its name, program and arguments.
        testing::OwnProcess process;
        // What is left of both rules together, the caches first.
        std::vector<fs::path> offered;
    };
    // A hidden process holds back only what it can be tied to. The one named uv with an empty
    // program counts for nothing, while /usr/bin/uv keeps its rule's entries and leaves the caches
    // on offer. A path in the arguments keeps the archive it lies in, the name Foo keeps the entry
    // Foo, and a path inside Foobar.app keeps Foobar.
    const std::vector<Case> cases{
        {"the user's ssh-agent",
         {.program = "/usr/bin/ssh-agent",
          .name = "ssh-agent",
          .arguments = {"ssh-agent", "-D"},
          .hidden = true},
         {foo, foobar, archive, wheels}},
        {"a kernel thread", {.program = "", .name = "uv", .hidden = true}, {foo, foobar, archive, wheels}},
        {"the rule's program", {.program = "/usr/bin/uv", .name = "uv", .hidden = true}, {foo, foobar}},
        {"a program inside an entry",
         {.program = "/x",
          .name = "ruff",
          .arguments = {(archive / "abc/bin/ruff").string(), "check"},
          .hidden = true},
         {foo, foobar, wheels}},
        {"the app an entry is named after",
         {.program = "/x", .name = "Foo", .hidden = true},
         {foobar, archive, wheels}},
        {"a program inside the app's bundle",
         {.program = "/x",
          .name = "helper",
          .arguments = {"/Applications/Foobar.app/Contents/MacOS/helper"},
          .hidden = true},
         {foo, archive, wheels}},
    };
    for (const Case& c : cases) {
        // A process folder of its own for each case, so exactly one process is seen.
        const testing::TempDir proc("proc");
        testing::addOwnProcess(proc.path(), 40, c.process);
        // Goes through the real reading of a process folder, so the test covers the way from the
        // process entry to the facts a scan uses.
        const auto inUse =
            AIToolsFinder::Activity::pathsInUse(AIToolsFinder::Activity::runningProcesses(proc.path()), 1);
        const auto found = JunkScanner(home.root(), std::nullopt, std::chrono::system_clock::now(), {},
                                       std::set<std::string>{}, {}, inUse, std::set<std::string>{})
                               .scan({caches, uv}, everyRule);
        ASSERT_EQ(found.size(), 2u);
        std::vector<fs::path> offered = urls(found[0]);
        const auto more = urls(found[1]);
        // Each part is sorted and the caches rule comes first, so the expected lists have to keep
        // that order.
        offered.insert(offered.end(), more.begin(), more.end());
        EXPECT_EQ(offered, c.offered) << c.what;
    }
}

TEST(JunkScannerInUseTest, RunningAppIdentifiersAndNames) {
    struct Case {
        const char* name;
        const char* running;
        bool expected;
    };
    // Letter case is ignored, and the match has to end at a dot: SafariX is another app. The last
    // pair shows that a further part after the dot is not enough by itself, although the known
    // endings for settings, saved state and cookies are.
    for (const auto& c : std::vector<Case>{{"com.apple.Safari", "com.apple.Safari", true},
                                           {"com.apple.safari.savedState", "com.apple.Safari", true},
                                           {"com.apple.Safari.SafeBrowsing", "com.apple.Safari", true},
                                           {"com.apple.Safari.plist", "com.apple.Safari", true},
                                           {"com.apple.SafariX", "com.apple.Safari", false},
                                           {"com.foo.plist", "com.foo", true},
                                           {"com.foo.savedState", "com.foo", true},
                                           {"com.foo.binarycookies", "com.foo", true},
                                           {"com.foo.bar", "com.foo", false}})
        EXPECT_EQ(JunkScanner::isOfRunningApp(c.name, {c.running}), c.expected)
            << c.name << " / " << c.running;

    // The folders are real because the check below also looks at what a folder contains.
    MacTree tree;
    tree.folder("Google/Chrome");
    tree.folder("GoogleOnly/Other");
    tree.folder("GoogleChrome");
    tree.folder("google chrome");
    const std::set<std::string> ids{"com.google.Chrome"};
    const std::set<std::string> names{"Google Chrome"};
    // Google alone is not the app's name. It matches because it holds a folder Chrome, and the two
    // names together give "Google Chrome".
    EXPECT_TRUE(JunkScanner::isNamedLikeRunningApp(tree / "Google", ids, names));
    // Neither a missing space nor lower case, in the next check, keeps a name from matching.
    EXPECT_TRUE(JunkScanner::isNamedLikeRunningApp(tree / "GoogleChrome", ids, names));
    EXPECT_TRUE(JunkScanner::isNamedLikeRunningApp(tree / "google chrome", ids, names));
    // The same folder no longer matches once its content belongs to another product, so the
    // vendor's name alone decides nothing.
    fs::rename(tree / "Google/Chrome", tree / "Google/Drive");
    EXPECT_FALSE(JunkScanner::isNamedLikeRunningApp(tree / "Google", ids, names));

    // The owner is the first folder below Application Support, however deep the path goes on. The
    // two paths after it have none: one ends at Application Support itself, the other lies
    // elsewhere.
    EXPECT_EQ(JunkScanner::applicationSupportOwner("/h/Library/Application Support/Example/Cache"),
              std::optional<fs::path>("/h/Library/Application Support/Example"));
    EXPECT_FALSE(JunkScanner::applicationSupportOwner("/h/Library/Application Support"));
    EXPECT_FALSE(JunkScanner::applicationSupportOwner("/h/Library/Caches"));
}

TEST(JunkScannerInUseTest, UpdatersAndLockLinks) {
    MacTree home(MacTree::Kind::home);
    const auto now = std::chrono::system_clock::now();
    // Varies only the identifiers of apps that are updating. The open paths and commands are known
    // and empty, so they cannot be the cause.
    const auto withUpdating = [&](std::optional<std::set<std::string>> updating) {
        return JunkScanner(home.root(), std::nullopt, now, {}, std::move(updating), {},
                           std::vector<std::string>{}, std::set<std::string>{});
    };
    // The folder does not exist, so the answer comes from its name and the facts alone. Unknown
    // updaters count as in use, a known empty set does not, and a listed app is found by the name
    // without its ending.
    EXPECT_TRUE(withUpdating(std::nullopt).isInUseByApp(home / "com.x.App.ShipIt"));
    EXPECT_FALSE(withUpdating(std::set<std::string>{}).isInUseByApp(home / "com.x.App.ShipIt"));
    EXPECT_TRUE(withUpdating(std::set<std::string>{"com.x.App"}).isInUseByApp(home / "com.x.App.ShipIt"));

    const auto scanner = withUpdating(std::set<std::string>{});
    struct Case {
        std::string target;
        bool expected;
    };
    // The link's target reads as a host name, a dash and a process number. Host names can contain
    // dashes themselves, so the number starts after the last one. The test's own process is
    // certain to be alive; an empty, non-numeric, zero or oversized number names no process and
    // leaves the folder free.
    const std::vector<Case> cases = {{"my-host-name-" + std::to_string(::getpid()), true},
                                     {"host-", false},
                                     {"host-abc", false},
                                     {"host-0", false},
                                     {"host-99999999999", false}};
    int n = 0;
    for (const auto& c : cases) {
        const auto profile = home.folder("Profile" + std::to_string(n++));
        // The target is text and not a path that exists, so it has to be read from the link and
        // not followed.
        fs::create_symlink(c.target, profile / "SingletonLock");
        EXPECT_EQ(scanner.isInUse(profile), c.expected) << c.target;
    }
    // A missing owner folder is not in use.
    EXPECT_FALSE(scanner.isInUse(std::nullopt));

    // A skipsAppsInUse rule leaves the whole folder of an app whose profile is locked.
    home.sizedFile("Library/Application Support/Chatty/Cache/blob", 4000);
    // The lock lies beside the cache in the app's folder, not inside the candidate, so the scanner
    // has to look at the owner of what the pattern found.
    fs::create_symlink("host-" + std::to_string(::getpid()),
                       home / "Library/Application Support/Chatty/SingletonLock");
    const auto rule =
        makeRule({.id = "a", .roots = {"Library/Application Support/*/Cache"}, .skipsAppsInUse = true});
    EXPECT_TRUE(scanner.scan({rule}, everyRule)[0].items.empty());
    // The same scanner and rule offer the cache once the lock is gone, so the lock is read at each
    // scan and not remembered.
    fs::remove(home / "Library/Application Support/Chatty/SingletonLock");
    EXPECT_EQ(scanner.scan({rule}, everyRule)[0].items.size(), 1u);
}

TEST(JunkScannerRecheckTest, ItemsAreJudgedByTheirEntryAndTheirStateNow) {
    MacTree home(MacTree::Kind::home);
    home.sizedFile("Library/Caches/Editor/a/b/c.bin", 4000);
    home.sizedFile("Library/Caches/Other/a/b/c.bin", 4000);
    home.sizedFile("Library/Caches/Other/link-target", 4000);
    home.sizedFile("Library/Caches/Old/file", 4000);
    // Only the file is dated back, since a folder's age is that of its newest file.
    home.age("Library/Caches/Old/file", 40);
    // A second way to the same folder, used below to spell a path differently from the rule's
    // root.
    home.symlink("Library/CacheLink", home / "Library/Caches");
    const auto files = makeRule({.id = "f", .roots = {"Library/Caches"}, .target = Target::filesBelowRoots});
    const auto aged = makeRule({.id = "a", .roots = {"Library/Caches"}, .minAgeDays = 30});
    const auto protectedNone = ProtectedCacheData::of({});
    // The running app is known by identifier and by name; the cache folder below carries only the
    // name.
    const JunkScanner editorRuns(home.root(), std::nullopt, std::chrono::system_clock::now(),
                                 {"com.example.Editor"}, std::set<std::string>{}, {"Editor"},
                                 std::vector<std::string>{}, std::set<std::string>{});

    // One predicate for several questions, asked before and after the files change.
    const auto offered = editorRuns.offeredNow(files, protectedNone);
    // The file's own name says nothing about the app. It is refused for Editor, the entry directly
    // below the root, although the rule offers single files three levels further down.
    EXPECT_FALSE(offered(home / "Library/Caches/Editor/a/b/c.bin"));
    EXPECT_TRUE(offered(home / "Library/Caches/Other/a/b/c.bin"));
    // Reached through a link in the root's path: mapped through canonical paths.
    EXPECT_FALSE(offered(home / "Library/CacheLink/Editor/a/b/c.bin"));
    // The given path matches neither root as text. Resolved, it lies below the real folder, and
    // the first part after the root is the entry. The result is therefore spelled with the
    // canonical root.
    EXPECT_EQ(JunkScanner::entry(
                  home / "Library/CacheLink/Editor/a/b/c.bin",
                  {(home / "Library/Caches").string(), fs::canonical(home / "Library/Caches").string()}),
              fs::path(fs::canonical(home / "Library/Caches").string()) / "Editor");
    // Became a link since the scan.
    fs::remove(home / "Library/Caches/Other/a/b/c.bin");
    // The path offered before now holds a link to a file in the same entry. The target could be
    // offered by itself, but the link is refused.
    fs::create_symlink(home / "Library/Caches/Other/link-target", home / "Library/Caches/Other/a/b/c.bin");
    EXPECT_FALSE(offered(home / "Library/Caches/Other/a/b/c.bin"));

    // Nothing is running here, so only the age can change the answer.
    const auto agedNow = quietScanner(home.root()).offeredNow(aged, protectedNone);
    EXPECT_TRUE(agedNow(home / "Library/Caches/Old"));
    // Writing renews the file's date, and with it the age of the folder, so the predicate has to
    // read the dates again on each call.
    std::ofstream(home / "Library/Caches/Old/file") << "touched";
    EXPECT_FALSE(agedNow(home / "Library/Caches/Old"));
    // Protected cache data is refused for home rules.
    const auto guarded =
        quietScanner(home.root())
            .offeredNow(files,
                        ProtectedCacheData::of({fs::canonical(home / "Library/Caches/Other").string()}));
    // The protected path is the folder above, so what lies inside is covered as well. Nothing is
    // running in this scanner, so protection is the reason.
    EXPECT_FALSE(guarded(home / "Library/Caches/Other/link-target"));
}

TEST(CategoryExclusionTest, DropsWhatOthersOfferAndNestedItemsOfItsOwn) {
    // The category that comes first and keeps its item; the other has to give way.
    const ScanCategory rules("rules", "R", "", true, {ScanItem("/h/Library/Caches/com.a", 10)});
    // Covers the ways two paths can meet: inside an item offered elsewhere, around one, inside an
    // item of the same category, and with a name that merely starts the same.
    const ScanCategory finder("finder", "F", "d", true,
                              {ScanItem("/h/Library/Caches/com.a/sub", 1), ScanItem("/h/Library", 2),
                               ScanItem("/h/Projects/x/node_modules", 3),
                               ScanItem("/h/Projects/x/node_modules/y", 4),
                               ScanItem("/h/Library/Caches/com.ab", 5)},
                              true, std::string("wartet"));
    const auto result = CategoryExclusion::excluding(finder, {rules});
    std::vector<fs::path> kept;
    for (const auto& item : result.items)
        kept.push_back(item.url());
    // com.a/sub lies inside the rule's item and /h/Library would take that item along, so both go.
    // The folder y is part of node_modules, which is already listed. com.ab stays, because paths
    // are compared part by part and not as text.
    EXPECT_EQ(kept, (std::vector<fs::path>{"/h/Projects/x/node_modules", "/h/Library/Caches/com.ab"}));
    EXPECT_EQ(result.id(), "finder");
    EXPECT_EQ(result.detail(), "d");
    EXPECT_TRUE(result.requiresAdmin());
    // The category asks for preselection, but one that needs admin rights does not get it, just as
    // with the system rules above.
    EXPECT_FALSE(result.selectedByDefault());
    EXPECT_EQ(result.blockedReason(), std::optional<std::string>("wartet"));
}

TEST(JunkScannerTest, FinderCategoriesLoseWhatRulesAlreadyOffer) {
    MacTree home(MacTree::Kind::home);
    home.sizedFile("Library/Caches/com.a/x", 4000);
    home.sizedFile("Projects/app/node_modules/m/index.js", 4000);
    const ScanContext context = testing::simulatedContext(home.root(), std::set<std::string>{});
    // A finder consists of an identifier, a function for its title and one that scans. The last
    // takes the context as an argument, so it works on the home it is given.
    const JunkFinder finder(
        "demo", [] { return std::string("Demo"); },
        [](const ScanContext& c, std::stop_token) {
            // The first item lies inside com.a, which the rule below offers as a whole; the second
            // is the finder's own.
            return ScanCategory("demo", "Demo", "", false,
                                {ScanItem(c.home / "Library/Caches/com.a/x", 4096),
                                 ScanItem(c.home / "Projects/app/node_modules", 4096)});
        });
    const auto scanner = quietScanner(home.root());
    const auto rule = makeRule({.id = "caches", .roots = {"Library/Caches"}});

    // The categories of the rules come first and those of the finders after them, each reduced by
    // what is already on offer.
    auto categories = scanner.scan({rule}, {finder}, context, everyRule);
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(urls(categories[1]), std::vector<fs::path>{home / "Projects/app/node_modules"});
    // The switch applies to finders as well: one that is off leaves no category behind.
    categories = scanner.scan({rule}, {finder}, context, [](const std::string& id) { return id != "demo"; });
    EXPECT_EQ(categories.size(), 1u);
}

} // namespace
} // namespace kestrane
