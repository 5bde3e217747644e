/*
 * Covers the life of a CommandAction: how it is compared and shown as a command line, how
 * CommandActionRunner narrows its arguments just before a run, and how runs and previews start a
 * tool. The runner tests execute small shell scripts from a temporary folder, and each script
 * touches a marker file as its first or second step, so the marker's absence proves that a refusal
 * came before any process was started. Within a test the same action is changed step by step, so
 * the order of the blocks matters: later checks depend on which callbacks and reasons were cleared
 * before them.
 */
#include "engine/developer/CommandActionRunner.h"
#include "engine/developer/CommandPreviewParsers.h"
#include "engine/foundation/CommandAction.h"
#include "engine/privileged/MaintenanceRunner.h"
#include "tests/fixtures/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The stream is a temporary that closes at the end of its statement, so the script is fully
// written before it becomes executable and is started. The file name is fixed, so a second call
// with the same folder would overwrite the first tool.
fs::path script(const TempDir& dir, const std::string& body) {
    const fs::path path = dir / "tool";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(CommandActionTests, CommandLineQuotesWhereNeeded) {
    CommandAction action{.id = "brewUninstall-x",
                         .executable = "/opt/homebrew/bin/brew",
                         .arguments = {"uninstall", "--cask", "--force", "my app", "it's"}};
    // Only words that need it are quoted. An apostrophe cannot appear inside single quotes, so the
    // quote is closed, an escaped apostrophe added and the quote reopened: it's becomes 'it'\''s'.
    EXPECT_EQ(action.commandLine(), R"(/opt/homebrew/bin/brew uninstall --cask --force 'my app' 'it'\''s')");
    // The byte 0xFF never occurs in valid UTF-8. The shown command line replaces it with U+FFFD,
    // the bytes EF BF BD, and quotes the word.
    action.arguments = {"bad\xff"};
    EXPECT_EQ(action.commandLine(), "/opt/homebrew/bin/brew 'bad\xEF\xBF\xBD'");

    CommandAction other = action;
    // The title takes no part in equality, while the reason for being unavailable does.
    other.title = "Anderer Titel";
    EXPECT_EQ(other, action);
    other.unavailableReason = "Homebrew fehlt";
    EXPECT_NE(other, action);
}

TEST(CommandActionRunnerTests, CurrentArgumentsOnlyEverDrop) {
    struct Case {
        std::optional<std::vector<std::string>> now;
        bool accepted;
    };
    // A current list is accepted when it can be made from the original by leaving words out and
    // keeping the order. A, C from A, B, C passes; A, A fails because the original holds only one
    // A. Even an empty list is accepted, but nullopt is not the same as empty: it means there is
    // no list to run with.
    const Case cases[] = {
        {std::vector<std::string>{"delete", "A", "C"}, true},
        {std::vector<std::string>{"delete", "A", "B", "C"}, true},
        {std::vector<std::string>{}, true},
        {std::vector<std::string>{"delete", "C", "A"}, false}, // reordered
        {std::vector<std::string>{"delete", "A", "A"}, false}, // repeated
        {std::vector<std::string>{"delete", "D"}, false},      // added
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        CommandAction action{.executable = "/bin/true", .arguments = {"delete", "A", "B", "C"}};
        action.argumentsNow = [&] { return c.now; };
        const auto current = CommandActionRunner::currentArguments(action);
        EXPECT_EQ(current.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(current, c.now);
        }
    }
    // Without an argumentsNow callback the stored arguments come back unchanged.
    const CommandAction fixed{.executable = "/bin/true", .arguments = {"x"}};
    EXPECT_EQ(CommandActionRunner::currentArguments(fixed), fixed.arguments);
}

TEST(CommandActionRunnerTests, RunsOnlyWhatMayRun) {
    TempDir dir("runner");
    const fs::path marker = dir / "ran";
    // The exit code 4 is neither success nor the usual 1, so finding it in the result below shows
    // that the tool's own code is passed through.
    const fs::path tool = script(dir, "echo \"$@\"; /usr/bin/touch '" + marker.string() + "'; exit 4");

    CommandAction action{.executable = tool, .arguments = {"a", "b"}};
    action.unavailableReason = "Homebrew ist nicht installiert.";
    const CommandResult refused = CommandActionRunner::run(action);
    EXPECT_EQ(refused, CommandActionRunner::refused("Homebrew ist nicht installiert."));
    EXPECT_FALSE(refused.didStart);
    EXPECT_FALSE(fs::exists(marker));

    action.unavailableReason.reset();
    // A callback that yields nullopt stops the run with its own result, distinct from the refusal
    // for an unavailable action.
    action.argumentsNow = [] { return std::optional<std::vector<std::string>>(); };
    EXPECT_EQ(CommandActionRunner::run(action), CommandActionRunner::notRunSinceChanged());
    EXPECT_FALSE(fs::exists(marker));

    action.argumentsNow = {};
    const CommandResult ran = CommandActionRunner::run(action);
    EXPECT_EQ(ran.exitCode, 4);
    EXPECT_EQ(ran.output, "a b\n");
    EXPECT_FALSE(ran.notice);
    EXPECT_TRUE(fs::exists(marker));

    // The list shrinks from a, b to b, so the tool prints only b and the result carries a notice
    // that something was left out. The full run above left that notice empty.
    action.argumentsNow = [] { return std::optional<std::vector<std::string>>({"b"}); };
    const CommandResult reduced = CommandActionRunner::run(action);
    EXPECT_EQ(reduced.output, "b\n");
    EXPECT_EQ(reduced.notice, "Was seit dem Öffnen der Wartung genutzt wurde, blieb erhalten.");

    // A test process starts nothing outside the temporary folder.
    const CommandAction outside{.executable = "/bin/echo", .arguments = {"x"}};
    EXPECT_FALSE(CommandActionRunner::mayRun("/bin/echo"));
    EXPECT_EQ(CommandActionRunner::run(outside), MaintenanceRunner::testProcessRefusal());
}

TEST(CommandActionRunnerTests, PreviewsStartTheToolOnlyWhenTheyCanMeasure) {
    TempDir dir("preview");
    const fs::path marker = dir / "ran";
    // The tool runs with this process's PATH, which is the caller's: it names its programs in full.
    const fs::path tool =
        script(dir, "/usr/bin/touch '" + marker.string() +
                        "'\n"
                        "case \"$1\" in\n"
                        "  args) printf '<%s>' \"$@\" ;;\n"
                        "  env) printf '%s %s' \"$HOMEBREW_NO_AUTO_UPDATE\" \"$KEPT\"; /bin/cat ;;\n"
                        "  *) printf '\\n\\nError: %s\\n' \"$1\" >&2; exit 1 ;;\n"
                        "esac");
    // The parser sees exactly what the tool printed.
    CommandAction action{.executable = tool, .arguments = {"cleanup"}};
    action.parsePreview = [](const std::string& output) { return CommandPreview{.summary = output}; };
    ::setenv("KEPT", "kept", 1);
    ::setenv("HOMEBREW_NO_AUTO_UPDATE", "0", 1);
    // The shell's printf repeats its format for each argument, so the brackets show where every
    // word begins and ends, even the empty one. In the env case the process holds 0 for the
    // Homebrew variable but the tool prints 1, and cat returns at once only because its input is
    // at its end. The broken case writes to the error stream and exits with 1; the message skips
    // the two blank lines in front.
    const std::pair<std::vector<std::string>, CommandPreview> cases[] = {
        // Each argument reaches the tool as one word, quotes and blanks included.
        {{"args", "it's", "a b", ""}, {.summary = "<args><it's><a b><>"}},
        // Homebrew's settings replace the app's, everything else passes; the tool reads no input.
        {{"env"}, {.summary = "1 kept"}},
        {{"broken"}, CommandPreview::failed("Die Vorschau ist fehlgeschlagen: Error: broken")},
    };
    for (const auto& [previewArguments, expected] : cases) {
        action.previewArguments = previewArguments;
        EXPECT_EQ(CommandActionRunner::preview(action), expected) << previewArguments[0];
    }
    const ToolCommand prepared = CommandActionRunner::process(tool, {"a b"});
    EXPECT_EQ(prepared.arguments, std::vector<std::string>{"a b"});
    EXPECT_EQ(prepared.standardInput, "/dev/null");
    ::unsetenv("KEPT");
    ::unsetenv("HOMEBREW_NO_AUTO_UPDATE");

    // The cases above have created the marker. Without removing it the last check on it could not
    // show that the two refused previews started nothing.
    fs::remove(marker);
    action.previewArguments = std::vector<std::string>{"args"};
    action.unavailableReason = "Nicht verfügbar: anderer Rechner";
    EXPECT_EQ(CommandActionRunner::preview(action),
              CommandPreview::failed("Nicht verfügbar: anderer Rechner"));
    action.unavailableReason.reset();
    // With the reason cleared and the preview arguments still set, the absent parser alone is
    // enough to refuse, before the tool starts.
    action.parsePreview = {};
    EXPECT_EQ(CommandActionRunner::preview(action),
              CommandPreview::failed("Für diese Aktion gibt es keine Vorschau."));
    EXPECT_FALSE(fs::exists(marker));

    // Previews are read-only: a test process starts them outside the temporary folder too.
    const CommandAction echo{.executable = "/bin/echo",
                             .previewArguments = std::vector<std::string>{"[]"},
                             .parsePreview = CommandPreviewParsers::tartOCIList};
    // Echo prints the brackets it was given, which the tart parser reads as an empty list. The run
    // of the same program was refused in the test above, so this separates the two rules.
    EXPECT_EQ(CommandActionRunner::preview(echo).summary, "Der Cache von tart ist leer.");
}

} // namespace
} // namespace kestrane
