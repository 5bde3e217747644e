/*
 * Checks how PrivilegedRemover turns scan items into one shell removal command, hands that command
 * to a replaceable run step and then judges each item by what is left on disk. The quoting tests
 * come first because the command is plain shell text, so a path that is quoted wrongly would name
 * something else. The other tests share a fake system tree and mostly follow one path: command()
 * sorts items into allowed and refused and yields a plan, remove() passes the plan's command to
 * the run step, and the result lists are compared with the tree. Apart from one test that lets a
 * real shell run the command, the run steps here only record, throw, refuse or change the tree as
 * told.
 */
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/ShellTextError.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/foundation/ToolProcess.h"
#include "engine/maintenance/MaintenanceTask.h"
#include "engine/privileged/MaintenanceRunner.h"
#include "engine/privileged/PrivilegedRemover.h"
#include "tests/fixtures/MacTree.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kestrane::CanonicalPath;
using kestrane::CleanupResult;
using kestrane::CommandResult;
using kestrane::FileID;
using kestrane::JobExpectation;
using kestrane::LaunchDomain;
using kestrane::MaintenanceRunner;
using kestrane::MaintenanceTask;
using kestrane::PrivilegedRemover;
using kestrane::PrivilegedRequest;
using kestrane::ScanItem;
using kestrane::ShellTextError;
using kestrane::SystemChange;
using kestrane::SystemSafetyPolicy;
using kestrane::ToolCommand;
using kestrane::ToolProcess;
using kestrane::testing::MacTree;
using Kind = SystemSafetyPolicy::Kind;

namespace {

// Runs shell text in this process's own surroundings (nothing of it is system-changing).
ToolProcess::Result runShell(const std::string& text) {
    // The whole text is a single argument after -c, so /bin/sh itself does the word splitting and
    // unquoting that the callers want to observe.
    ToolProcess process(ToolCommand{"/bin/sh", {"-c", text}, {}, {}, "/dev/null", false}, true);
    return process.run(std::chrono::seconds(20));
}

// Order and duplicates are kept, so comparing the result with a vector checks the sequence as well
// as the members.
std::vector<std::string> pathsOf(const std::vector<ScanItem>& items) {
    std::vector<std::string> paths;
    for (const auto& item : items)
        paths.push_back(item.url());
    return paths;
}

// A failed item carries a message beside its scan item. Only the path is taken here, so a test
// that cares about the message has to compare it separately.
std::vector<std::string> pathsOf(const std::vector<kestrane::FailedItem>& items) {
    std::vector<std::string> paths;
    for (const auto& failed : items)
        paths.push_back(failed.item.url());
    return paths;
}

} // namespace

// shellWord leaves a word bare when it holds only harmless characters, while quoted always adds
// quotes. Nothing can be escaped inside single quotes, so each apostrophe closes the quotes, adds
// an escaped apostrophe and opens them again: two apostrophes become an opening quote, that
// four-character group twice, and a closing quote, ten characters in all. The empty text needs its
// pair of quotes, or the word would vanish from the command.
TEST(ShellQuoting, WordsAndPathsQuoteAsDesigned) {
    const struct {
        std::string text;
        std::string word;   // shellWord
        std::string quoted; // the form every path takes
    } cases[] = {
        {"/usr/bin/true", "/usr/bin/true", "'/usr/bin/true'"},
        {"a-Z_0.9/+=:,@%", "a-Z_0.9/+=:,@%", "'a-Z_0.9/+=:,@%'"},
        {"a b", "'a b'", "'a b'"},
        {"", "''", "''"},
        {"/Library/Ex'ample", "'/Library/Ex'\\''ample'", "'/Library/Ex'\\''ample'"},
        {"''", "''\\'''\\'''", "''\\'''\\'''"},
        // A leading dash is no shell matter: quoting cannot keep a program from reading an option,
        // so the word stays as it is and the removal command ends its options with "--".
        {"-rf", "-rf", "'-rf'"},
        {"line\nbreak", "'line\nbreak'", "'line\nbreak'"},
        {"tab\there", "'tab\there'", "'tab\there'"},
        {"$(touch x)`id`;|&<>*?~#!\\\"", "'$(touch x)`id`;|&<>*?~#!\\\"'", "'$(touch x)`id`;|&<>*?~#!\\\"'"},
        {"Grüße", "'Grüße'", "'Grüße'"},
    };
    // The text is streamed into both checks so that a failure names the row it came from.
    for (const auto& c : cases) {
        EXPECT_EQ(PrivilegedRemover::shellWord(c.text), c.word) << c.text;
        EXPECT_EQ(PrivilegedRemover::quoted(c.text), c.quoted) << c.text;
    }
}

// Compares what a real shell makes of the words with the originals, so it holds whichever quoting
// style is used, unlike the table above, which pins the exact text.
TEST(ShellQuoting, TheShellReadsEveryQuotedWordBackUnchanged) {
    const std::vector<std::string> words = {
        "plain", "",        "a b", "it's", "''", "-n", "line\nbreak\n", "$(echo pwned)",
        "`id`",  "a;b|c&d", "*",   "~",    "\\", "\"", "Grüße 🌍",       "%s\\n",
    };
    // printf reuses its format for each further argument, so every word comes back followed by a
    // zero byte. No argument can contain that byte, which keeps empty words and words with line
    // breaks apart.
    std::string script = "/usr/bin/printf '%s\\0'";
    std::string expected;
    for (const auto& word : words) {
        script += " " + PrivilegedRemover::shellWord(word);
        // Adding the char appends a real zero byte; a string literal holding only that escape
        // would append nothing.
        expected += word + '\0';
    }
    const auto result = runShell(script);
    ASSERT_TRUE(result.succeeded());
    // Building the string from iterators keeps the zero bytes, where a conversion from a C string
    // would stop at the first one.
    EXPECT_EQ(std::string(result.output.begin(), result.output.end()), expected);

    // The same words must also survive the form that quotes unconditionally, with the same
    // expected bytes.
    std::string quotedScript = "/usr/bin/printf '%s\\0'";
    for (const auto& word : words)
        quotedScript += " " + PrivilegedRemover::quoted(word);
    const auto quoted = runShell(quotedScript);
    ASSERT_TRUE(quoted.succeeded());
    EXPECT_EQ(std::string(quoted.output.begin(), quoted.output.end()), expected);
}

TEST(ShellQuoting, TextThatCannotReachTheShellSafelyIsRefused) {
    // Three of the texts are not valid UTF-8: a byte that never occurs in it, a two-byte sequence
    // cut off after its first byte, and an encoded surrogate. The fourth holds a zero byte, which
    // would end a C argument early; its length 3 is given explicitly because the constructor would
    // otherwise stop after the first letter.
    for (const std::string& text : {std::string("\xff"), std::string("/Library/Caches/a\xc3"),
                                    std::string("\xed\xa0\x80"), std::string("a\0b", 3)}) {
        EXPECT_THROW((void)PrivilegedRemover::shellWord(text), ShellTextError);
        EXPECT_THROW((void)PrivilegedRemover::quoted(text), ShellTextError);
    }
}

class PrivilegedRemoverTest : public ::testing::Test {
protected:
    // A is a folder with content, B an empty one, and two names carry an apostrophe or spaces to
    // exercise the quoting. The preferences file lies where the junk policy refuses removal; the
    // launch daemon file serves the test that uses the extensions policy.
    PrivilegedRemoverTest() {
        tree.folder("Library/Caches/B");
        tree.file("Library/Caches/A/data", "x");
        tree.file("Library/Caches/Ex'ample", "x");
        tree.folder("Library/Caches/Application Support Vendor/Sub");
        tree.file("Library/Preferences/kept.plist", "x");
        tree.file("Library/LaunchDaemons/com.example.agent.plist", "x");
    }

    // Items carry the tree's own path, while the command is expected to name the canonical one.
    // The two differ when the root is reached through a link, as /tmp is on macOS, so item lists
    // are compared with tree paths and command text with at() or q().
    ScanItem item(const std::string& relative) const { return ScanItem(tree / relative, 0); }
    // The path the command names for a fixture item: below the canonical root.
    std::string at(const std::string& relative) const { return root + "/" + relative; }
    std::string q(const std::string& relative) const { return PrivilegedRemover::quoted(at(relative)); }

    // A run step that records the task, changes the disk as the test says and answers `answer`.
    PrivilegedRemover::RunStep step(CommandResult answer, std::function<void()> effect = {}) {
        // The lambda writes to the fixture's task list through this, so a remover holding it must
        // not outlive the fixture. The task is recorded before the effect runs.
        return [this, answer, effect](const MaintenanceTask& task, std::stop_token) {
            tasks.push_back(task);
            // Calling an empty std::function throws, and the default effect is empty.
            if (effect) effect();
            return answer;
        };
    }

    // Members are initialised in the order of declaration, and root and junk both read the tree,
    // so it has to stay in front of them.
    MacTree tree{MacTree::Kind::systemRoot};
    const std::string root = CanonicalPath::of(tree.root());
    const SystemSafetyPolicy junk = SystemSafetyPolicy::named(Kind::junk, tree.root());
    std::vector<MaintenanceTask> tasks;
};

// The refused preferences file sits second in the input, so the test also shows that dropping it
// leaves the order of the others unchanged.
TEST_F(PrivilegedRemoverTest, CommandNamesAllowedItemsInTheGivenOrderOneQuotedWordEach) {
    const PrivilegedRemover remover(junk);
    const auto plan = remover.command(
        {item("Library/Caches/B"), item("Library/Preferences/kept.plist"), item("Library/Caches/Ex'ample"),
         item("Library/Caches/Application Support Vendor"), item("Library/Caches/A")});
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->command,
              "/bin/rm -rf -- '" + root + "/Library/Caches/B' '" + root + "/Library/Caches/Ex'\\''ample' '" +
                  root + "/Library/Caches/Application Support Vendor' '" + root + "/Library/Caches/A'");
    // The plan lists the items under the paths they were given with, although the command above
    // uses the canonical root.
    EXPECT_EQ(pathsOf(plan->allowed),
              (std::vector<std::string>{tree / "Library/Caches/B", tree / "Library/Caches/Ex'ample",
                                        tree / "Library/Caches/Application Support Vendor",
                                        tree / "Library/Caches/A"}));
    EXPECT_EQ(pathsOf(plan->refused), (std::vector<std::string>{tree / "Library/Preferences/kept.plist"}));
    // Equal arguments must give equal plans, so a plan may not hold anything that varies from call
    // to call.
    EXPECT_EQ(remover.command({item("Library/Caches/B")}, {}),
              remover.command({item("Library/Caches/B")}, {}));
}

// Follow-ups are keyed by item path. F belongs to an allowed item and lands in the command; G
// belongs to a refused one and must not appear.
TEST_F(PrivilegedRemoverTest, FollowUpsRunOnlyForGoneItemsAndKeepRmsStatus) {
    const PrivilegedRemover remover(junk);
    const auto plan = remover.command(
        {item("Library/Caches/A"), item("Library/Caches/B"), item("Library/Preferences/kept.plist")},
        {{tree / "Library/Caches/B", "F"}, {tree / "Library/Preferences/kept.plist", "G"}});
    ASSERT_TRUE(plan.has_value());
    // The script saves rm's status in rc first, since the test and the follow-up would overwrite
    // $?, and ends with it. The -L check is needed beside -e because -e follows links and would
    // report a dangling link as gone. The follow-up's output is discarded, so only rm's own text
    // reaches the caller.
    EXPECT_EQ(plan->command, "/bin/rm -rf -- " + q("Library/Caches/A") + " " + q("Library/Caches/B") +
                                 "; rc=$?; if [ ! -e " + q("Library/Caches/B") + " ] && [ ! -L " +
                                 q("Library/Caches/B") + " ]; then F >/dev/null 2>&1; fi; exit $rc");

    // Without a follow-up for an allowed item the command is the removal line alone.
    const auto plain =
        remover.command({item("Library/Caches/A")}, {{tree / "Library/Preferences/kept.plist", "G"}});
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->command, "/bin/rm -rf -- " + q("Library/Caches/A"));
}

// Without an allowed item there must be no plan at all, as a bare rm line would have nothing to
// name.
TEST_F(PrivilegedRemoverTest, NothingAllowedGivesNoCommand) {
    const PrivilegedRemover remover(junk);
    EXPECT_FALSE(remover.command({}).has_value());
    // The caches folder itself is refused although the entries below it are allowed.
    EXPECT_FALSE(
        remover.command({item("Library/Preferences/kept.plist"), item("Library/Caches")}).has_value());
    // A relative path is refused even though the same path below the root would be allowed, since
    // its meaning would depend on the working directory.
    EXPECT_FALSE(remover.command({ScanItem(fs::path("Library/Caches/A"), 0)}).has_value());
}

TEST_F(PrivilegedRemoverTest, TheCommandRemovesExactlyItsItemsWhenTheShellRunsIt) {
    // Unquoted, the second name would run a command, and without the tree's path in front the
    // first would read as options.
    tree.file("Library/Caches/-rf", "x");
    tree.file("Library/Caches/$(touch pwned)", "x");
    const std::string marker = tree / "follow-up-ran";
    // This run step really executes the command, with the rights of the test process, so the
    // deletions happen in the fixture tree.
    const PrivilegedRemover remover(junk, [](const MaintenanceTask& task, std::stop_token) {
        const auto result = runShell(task.command);
        return CommandResult(result.ending.exitCode, result.text());
    });
    const std::vector<ScanItem> items = {item("Library/Caches/-rf"), item("Library/Caches/Ex'ample"),
                                         item("Library/Caches/Application Support Vendor"),
                                         item("Library/Caches/$(touch pwned)")};
    // The marker lies outside the caches folder and is created only by the follow-up, so its
    // existence shows that the follow-up ran.
    const auto plan = remover.command(
        items, {{tree / "Library/Caches/Ex'ample", "/usr/bin/touch " + PrivilegedRemover::quoted(marker)}});
    ASSERT_TRUE(plan.has_value());

    const CleanupResult result = remover.remove(*plan);
    EXPECT_EQ(pathsOf(result.deleted), pathsOf(items));
    EXPECT_TRUE(result.failed.empty());
    EXPECT_TRUE(fs::exists(marker));
    // Had the shell expanded the name, touch would have created the file in its working directory,
    // so both likely places are checked.
    EXPECT_FALSE(fs::exists(tree / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    // Neighbours that were not listed must survive, both the filled folder and the empty one.
    EXPECT_TRUE(fs::exists(tree / "Library/Caches/A/data"));
    EXPECT_TRUE(fs::exists(tree / "Library/Caches/B"));
}

TEST_F(PrivilegedRemoverTest, RemoveRunsOneAdminTaskWithTheRemovalRequest) {
    // The launch daemon file needs the extensions policy; its kind must then reappear in the
    // request.
    const auto policy = SystemSafetyPolicy::named(Kind::extensions, tree.root());
    const PrivilegedRemover remover(policy, step(CommandResult(0, "")));
    const auto plist = tree / "Library/LaunchDaemons/com.example.agent.plist";
    const auto plan = remover.command({ScanItem(plist, 0)});
    ASSERT_TRUE(plan.has_value());
    const auto stop =
        SystemChange::stopJob("com.example.agent", LaunchDomain::system(), JobExpectation::loadedFrom(plist));

    (void)remover.remove(*plan, {{plist, stop}});
    // Asserted rather than expected, because front() on an empty vector is undefined.
    ASSERT_EQ(tasks.size(), 1u);
    const MaintenanceTask& task = tasks.front();
    EXPECT_EQ(task.id, "privilegedRemove");
    EXPECT_EQ(task.command, plan->command);
    EXPECT_TRUE(task.needsAdmin);
    EXPECT_FALSE(task.isPermanent);
    EXPECT_TRUE(task.title.empty() && task.detail.empty());
    // Beyond the admin flag, the command and the request, the task stays bare: no texts, no
    // warning and no extra access.
    EXPECT_FALSE(task.warning || task.unavailableReason || task.reading);
    EXPECT_FALSE(task.needsFullDiskAccess);
    ASSERT_TRUE(task.privileged.has_value());
    // Found by no walk, the item is the entry at its path as the removal starts.
    EXPECT_EQ(*task.privileged,
              PrivilegedRequest::removal(Kind::extensions, {plist}, {FileID::of(plist)}, {{plist, stop}}));

    // The entry a walk met goes as it was met; where nothing lies, the request says so.
    const auto missing = tree / "Library/LaunchDaemons/com.example.missing.plist";
    // An identity unlike that of the file on disk, so the request can match only if the walk's
    // value is passed on instead of being read again.
    const FileID met{7, 8};
    // The missing file is still allowed, since the policy judges its path and not its existence.
    const auto found = remover.command(
        {ScanItem(plist, 0).withIdentity(kestrane::ItemIdentity{met, std::nullopt}), ScanItem(missing, 0)});
    ASSERT_TRUE(found.has_value());
    (void)remover.remove(*found);
    ASSERT_EQ(tasks.size(), 2u);
    // Paths and identities are matched by position: the daemon file with the identity met, the
    // missing one with none.
    EXPECT_EQ(tasks.back().privileged,
              PrivilegedRequest::removal(Kind::extensions, {plist, missing}, {met, std::nullopt}));
}

TEST_F(PrivilegedRemoverTest, APolicyWithoutAKindSendsNoRequest) {
    // Built directly instead of through named(), the policy has no kind to put in a request. Its
    // caches entry is still allowed, so the command runs as usual and only the privileged part
    // stays empty.
    const SystemSafetyPolicy unnamed(tree.root(), {"Library/Caches"}, false, {});
    const PrivilegedRemover remover(unnamed, step(CommandResult(0, "")));
    const auto plan = remover.command({item("Library/Caches/A")});
    ASSERT_TRUE(plan.has_value());
    (void)remover.remove(*plan);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_FALSE(tasks.front().privileged.has_value());
}

TEST_F(PrivilegedRemoverTest, ItemsAreJudgedOnDiskNotByTheExitCode) {
    // The rows pair an exit code with a disk state, partly in contradiction. A null effect leaves
    // the disk untouched. After a failure the output becomes the message unchanged, line break
    // included; after exit code 0 the output is ignored, so "ok" gives way to the fixed sentence.
    const struct {
        const char* name;
        CommandResult answer;
        std::function<void(MacTree&)> effect;
        const char* outcome; // deleted, failed or alreadyGone
        std::string message;
    } cases[] = {
        {"gone although rm failed", CommandResult(1, "rm: other item"),
         [](MacTree& t) { fs::remove_all(t / "Library/Caches/A"); }, "deleted", ""},
        {"still there after success", CommandResult(0, "ok"), nullptr, "failed", "Nicht entfernt."},
        {"still there after failure", CommandResult(1, "rm: Operation not permitted\n"), nullptr, "failed",
         "rm: Operation not permitted\n"},
        {"a dangling link left behind", CommandResult(0, ""),
         [](MacTree& t) {
             // The folder is gone but a link without a target holds its name. An existence check
             // that follows links would call this deleted, so the entry itself must be looked at.
             fs::remove_all(t / "Library/Caches/A");
             fs::create_symlink(t / "nowhere", t / "Library/Caches/A");
         },
         "failed", "Nicht entfernt."},
        {"a link to a folder left behind", CommandResult(0, ""),
         [](MacTree& t) {
             fs::remove_all(t / "Library/Caches/A");
             fs::create_directory_symlink(t / "Library/Caches/B", t / "Library/Caches/A");
         },
         "failed", "Nicht entfernt."},
        {"refused by the helper", CommandResult(-1, "Der Auftrag an den Helfer war leer."), nullptr, "failed",
         "Der Auftrag an den Helfer war leer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a tree of its own because the effects alter it; the fixture's tree is not
        // used here.
        MacTree fixture{MacTree::Kind::systemRoot};
        fixture.file("Library/Caches/A/data", "x");
        fixture.folder("Library/Caches/B");
        const PrivilegedRemover remover(SystemSafetyPolicy::named(Kind::junk, fixture.root()),
                                        step(c.answer, [&] {
                                            if (c.effect) c.effect(fixture);
                                        }));
        const ScanItem a(fixture / "Library/Caches/A", 0);
        const auto plan = remover.command({a});
        ASSERT_TRUE(plan.has_value());
        const CleanupResult result = remover.remove(*plan);
        // Picks the first list that is not empty; the count below proves that the item is in
        // exactly one list, so the order of the checks cannot hide a second entry.
        const std::string outcome = !result.deleted.empty()       ? "deleted"
                                    : !result.failed.empty()      ? "failed"
                                    : !result.alreadyGone.empty() ? "alreadyGone"
                                                                  : "none";
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(result.deleted.size() + result.failed.size() + result.alreadyGone.size(), 1u);
        if (!result.failed.empty()) {
            EXPECT_EQ(result.failed.front().message, c.message);
        }
        EXPECT_TRUE(result.trashed.empty() && result.notStopped.empty() && !result.historyEntry);
    }
}

// The run step changes nothing, so each item's place depends on its state beforehand: the absent
// one is already gone, the one outside the policy keeps its refusal from command(), and B, present
// before and after, has failed.
TEST_F(PrivilegedRemoverTest, ItemsMissingBeforeTheRunAreAlreadyGoneAndRefusedItemsStayRefused) {
    const PrivilegedRemover remover(junk, step(CommandResult(1, "rm: failed")));
    const auto plan = remover.command(
        {item("Library/Caches/gone"), item("Library/Preferences/kept.plist"), item("Library/Caches/B")});
    ASSERT_TRUE(plan.has_value());
    const CleanupResult result = remover.remove(*plan);
    EXPECT_EQ(pathsOf(result.alreadyGone), (std::vector<std::string>{tree / "Library/Caches/gone"}));
    EXPECT_EQ(pathsOf(result.refused), (std::vector<std::string>{tree / "Library/Preferences/kept.plist"}));
    EXPECT_EQ(pathsOf(result.failed), (std::vector<std::string>{tree / "Library/Caches/B"}));
    EXPECT_TRUE(result.deleted.empty());
}

TEST_F(PrivilegedRemoverTest, ARunStepThatThrowsBecomesAFailureNotAnEscape) {
    // The return type must be spelled out: the body only throws, so it would otherwise be deduced
    // as void and not fit the run step.
    const PrivilegedRemover remover(junk, [](const MaintenanceTask&, std::stop_token) -> CommandResult {
        throw std::runtime_error("Verbindung verloren");
    });
    const auto plan = remover.command({item("Library/Caches/B")});
    ASSERT_TRUE(plan.has_value());
    const CleanupResult result = remover.remove(*plan);
    ASSERT_EQ(result.failed.size(), 1u);
    // The exception's text becomes the item's message, so the cause still reaches the caller.
    EXPECT_EQ(result.failed.front().message, "Verbindung verloren");
}

TEST_F(PrivilegedRemoverTest, TheDefaultRunStepRefusesInATestProcessAndNothingIsRemoved) {
    // Without a second argument the remover uses its built-in run step, which must not start an
    // administrator command from a test.
    const PrivilegedRemover remover(junk);
    const auto plan = remover.command({item("Library/Caches/A"), item("Library/Caches/B")});
    ASSERT_TRUE(plan.has_value());
    const CleanupResult result = remover.remove(*plan);
    EXPECT_TRUE(result.deleted.empty());
    // One refusal covers the whole command, so both items fail with its text as their message.
    ASSERT_EQ(result.failed.size(), 2u);
    for (const auto& failed : result.failed)
        EXPECT_EQ(failed.message, MaintenanceRunner::testProcessRefusal().output);
    EXPECT_TRUE(fs::exists(tree / "Library/Caches/A/data"));
    EXPECT_TRUE(fs::exists(tree / "Library/Caches/B"));
}
