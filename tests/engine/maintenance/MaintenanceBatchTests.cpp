/*
 * Checks a small text protocol that joins several shell commands into one script and splits its
 * single output back into one CommandResult per task id. MaintenanceBatch sets begin and end
 * markers built from the token around each command's output, and the end marker also carries the
 * exit status. Fixed strings pin script() and results() separately; one test joins the two by
 * running the script through /bin/sh.
 */
#include "engine/foundation/ToolProcess.h"
#include "engine/maintenance/MaintenanceBatch.h"
#include "tests/engine/maintenance/PrintCommandResult.h"
#include "tests/fixtures/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

MaintenanceTask task(std::string id, std::string command) {
    MaintenanceTask task;
    task.id = std::move(id);
    task.command = std::move(command);
    task.needsAdmin = true;
    return task;
}

CommandResult ran(std::int32_t exitCode, std::string output) {
    return CommandResult(exitCode, std::move(output));
}

// The script as /bin/sh runs it; the commands in these tests are harmless.
CommandResult runScript(const std::string& script) {
    ToolProcess process(ToolCommand{"/bin/sh", {"-c", script}, {}, {}, "/dev/null", false}, true);
    const auto result = process.run();
    // ASSERT macros only work in functions returning void, so a failed launch is recorded here and
    // the caller still gets a result.
    EXPECT_EQ(result.ending.kind, ToolProcess::Ending::Kind::exited) << result.ending.launchError;
    return ran(result.ending.exitCode, result.text());
}

TEST(MaintenanceBatch, ScriptIsTheWireTextCharacterForCharacter) {
    const MaintenanceBatch batch{{task("flushDNS", "echo one"), task("freeRAM", "/usr/bin/true")}, "TOKEN"};
    // The parentheses make a subshell, so an exit in a command ends only that task, and $?
    // directly after it is its status. The \n before the end marker puts it on a fresh line even
    // when the output did not end with one. The final exit 0 keeps the script's own status apart
    // from the tasks' statuses.
    EXPECT_EQ(
        batch.script(),
        R"(/usr/bin/printf '%s\n' 'TOKEN begin flushDNS'; ( echo one ) 2>&1 </dev/null; /usr/bin/printf '\n%s %d\n' 'TOKEN end flushDNS' $?)"
        "\n"
        R"(/usr/bin/printf '%s\n' 'TOKEN begin freeRAM'; ( /usr/bin/true ) 2>&1 </dev/null; /usr/bin/printf '\n%s %d\n' 'TOKEN end freeRAM' $?)"
        "\n"
        "exit 0");
    EXPECT_EQ((MaintenanceBatch{{}, "TOKEN"}.script()), "exit 0");
    EXPECT_TRUE((MaintenanceBatch{{}, "TOKEN"}.results(ran(0, "anything")).empty()));
}

TEST(MaintenanceBatch, MarkersAreAlwaysQuotedAndApostrophesEscaped) {
    EXPECT_EQ(MaintenanceBatch::quotedMarker("plain"), "'plain'");
    EXPECT_EQ(MaintenanceBatch::quotedMarker(""), "''");
    // Single quotes allow no escape inside, so they are closed, \' is added and they are opened
    // again: 'it' then \' then 's'.
    EXPECT_EQ(MaintenanceBatch::quotedMarker("it's"), R"('it'\''s')");
    const MaintenanceBatch batch{{task("a'b", ":")}, "T"};
    EXPECT_EQ(
        batch.script(),
        R"(/usr/bin/printf '%s\n' 'T begin a'\''b'; ( : ) 2>&1 </dev/null; /usr/bin/printf '\n%s %d\n' 'T end a'\''b' $?)"
        "\nexit 0");
}

// A token full of shell syntax stays one quoted word: nothing in it runs, and the printed markers
// still match when the output is parsed back.
TEST(MaintenanceBatch, HostileTokenStaysOneWordThroughARealShell) {
    testing::TempDir dir;
    const fs::path sentinel = dir / "sentinel";
    // The apostrophe would end the quoting if left unescaped, and each touch that ran would create
    // the sentinel file. The final backslash prints unchanged because printf gets the marker as a
    // %s argument, not as its format.
    const std::string token = "X'\"; touch " + sentinel.string() + "; echo $(touch " + sentinel.string() +
                              ") `touch " + sentinel.string() + "` '\\";
    const MaintenanceBatch batch{{task("first", "echo one"), task("o'dd", "printf 'no newline'; exit 3"),
                                  task("silent", ":"), task("fails", "echo err >&2; exit 7")},
                                 token};
    const CommandResult run = runScript(batch.script());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(fs::exists(sentinel));

    const auto results = batch.results(run);
    ASSERT_EQ(results.size(), 4u);
    // echo ends its line and the end marker adds another \n, which leaves one empty line that
    // results() drops. "no newline" has only the marker's \n, so both come back without a line
    // end.
    EXPECT_EQ(results.at("first"), ran(0, "one"));
    EXPECT_EQ(results.at("o'dd"), ran(3, "no newline"));
    EXPECT_EQ(results.at("silent"), ran(0, ""));
    EXPECT_EQ(results.at("fails"), ran(7, "err"));
}

TEST(MaintenanceBatch, ParsesRunsThatEndedEarlyOrGarbled) {
    const MaintenanceBatch batch{{task("a", "x"), task("b", "y"), task("c", "z")}, "T"};
    // While a is open, only "T end a +5" closes it. The four lines before it have no number,
    // another id, an empty status or one too large for 32 bits, so they count as a's output.
    const std::string garbled =
        "T begin a\nT end a x\nT end b 1\nT end a \nT end a 99999999999\nT end a +5\n";
    struct Case {
        const char* name;
        CommandResult run;
        std::map<std::string, CommandResult> expected;
    };
    // A task without a finished pair gets the whole output and the run's exit code, with 0 turned
    // into -1 so that it never looks like a success. If the run itself returned 0, a task still
    // open at the end gets only its own lines, as b does with "B1\nB2\n"; after a failing run it
    // gets the whole output too.
    const Case cases[] = {
        {"no markers, prompt cancelled",
         ran(1, "cancelled\n"),
         {{"a", ran(1, "cancelled\n")}, {"b", ran(1, "cancelled\n")}, {"c", ran(1, "cancelled\n")}}},
        {"no markers, run said 0",
         ran(0, "odd"),
         {{"a", ran(-1, "odd")}, {"b", ran(-1, "odd")}, {"c", ran(-1, "odd")}}},
        {"stopped inside the second task",
         ran(0, "T begin a\nA\n\nT end a 0\nT begin b\nB1\nB2\n"),
         {{"a", ran(0, "A")},
          {"b", ran(-1, "B1\nB2\n")},
          {"c", ran(-1, "T begin a\nA\n\nT end a 0\nT begin b\nB1\nB2\n")}}},
        {"stopped inside with a failing run",
         ran(2, "T begin a\nA\n"),
         {{"a", ran(2, "T begin a\nA\n")}, {"b", ran(2, "T begin a\nA\n")}, {"c", ran(2, "T begin a\nA\n")}}},
        {"bad status and foreign end lines stay output",
         ran(0, garbled),
         {{"a", ran(5, "T end a x\nT end b 1\nT end a \nT end a 99999999999")},
          {"b", ran(-1, garbled)},
          {"c", ran(-1, garbled)}}},
        {"begin inside an open task discards it",
         ran(0, "T begin a\nlost\nT begin b\nkept\n\nT end b -2\n"),
         {{"a", ran(-1, "T begin a\nlost\nT begin b\nkept\n\nT end b -2\n")},
          {"b", ran(-2, "kept")},
          {"c", ran(-1, "T begin a\nlost\nT begin b\nkept\n\nT end b -2\n")}}},
        {"carriage returns stay, one trailing empty line dropped",
         ran(0, "T begin a\nr\r\n\n\nT end a 0\nT begin b\nT end b 1\nT begin c\n\nT end c 0"),
         {{"a", ran(0, "r\r\n")}, {"b", ran(1, "")}, {"c", ran(0, "")}}},
        {"foreign complete pair is entered, a later end replaces",
         ran(0, "T begin z\nZ\n\nT end z 4\nT begin a\n1\nT end a 1\nT begin a\n2\nT end a 0\nT begin b\n"
                "T end b 0\nT begin c\nT end c 0"),
         {{"z", ran(4, "Z")}, {"a", ran(0, "2")}, {"b", ran(0, "")}, {"c", ran(0, "")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(batch.results(c.run), c.expected);
    }
}

} // namespace
} // namespace kestrane
