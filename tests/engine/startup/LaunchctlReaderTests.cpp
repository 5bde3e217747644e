/*
 * Checks how launchctl's text and exit status become an answer about a job, and which shell guard
 * an expectation turns into. The two parsers get raw text, interpret() gets finished process
 * results, and readLoadedJob() joins these steps by starting a tool, here a small script in a
 * temporary folder. One distinction runs through the reading tests: a job known not to be loaded
 * is a different answer from no answer or a timeout. The last test fixes the shell text that puts
 * the same question to launchctl again when a command runs.
 */
#include "engine/foundation/JobExpectation.h"
#include "engine/startup/LaunchctlReader.h"
#include "tests/fixtures/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kestrane {
namespace {

using testing::TempDir;

TEST(LaunchctlReaderTest, LoadedPath) {
    // A line counts only if it begins with exactly one tab and then "path = ", which keeps nested
    // blocks out. The first such line decides: a relative path there gives no result, even when an
    // absolute one follows. The rest of the line is taken unchanged, including spaces and a
    // carriage return.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"gui/501/a = {\n\tactive count = 1\n\tpath = /Users/me/Library/LaunchAgents/a.plist\n}\n",
         "/Users/me/Library/LaunchAgents/a.plist"},
        {"x = {\n\t\tpath = /nested\n\tpath = /top.plist\n}", "/top.plist"},
        {"\tpath = relative.plist\n\tpath = /later.plist\n", std::nullopt},
        {"\tpath = /with spaces/and it's.plist", "/with spaces/and it's.plist"},
        {"\tpath = /crlf.plist\r\n", "/crlf.plist\r"},
        {" \tpath = /indented", std::nullopt},
        {"\tpath= /x", std::nullopt},
        {"\tpath = ", std::nullopt},
        {"", std::nullopt},
        {"system/a = {\n\tprogram = /bin/a\n}\n", std::nullopt},
    };
    for (const auto& [text, path] : cases)
        EXPECT_EQ(LaunchctlReader::parseLoadedPath(text), path) << text;
}

TEST(LaunchctlReaderTest, Overrides) {
    const std::string output = "disabled services = {\n"
                               "\t\"com.example.agent\" => disabled\n"
                               "\t\"com.example.on\" => enabled\n"
                               "  \"com.example.old\" => true \t\n"
                               "\t\"com.example.new\" => false\n"
                               "\t\"com.example.maybe\" => maybe\n"
                               "\t\"\" => enabled\n"
                               "\t\"a\" => disabled => enabled\n"
                               "\tcom.example.unquoted => disabled\n"
                               "\t\" => disabled\n"
                               "\t\"Case.Kept\" => disabled\n"
                               "\t\"com.example.on\" => disabled\n"
                               "}\n";
    // The value is true when the service is disabled, so "disabled" and "true" map to true,
    // "enabled" and "false" to false. For a repeated label the later line wins: "com.example.on"
    // is first enabled, then disabled, and ends as true. Lines with another word, a second arrow
    // or missing quotes are skipped without spoiling the rest, while an empty quoted label is
    // kept.
    EXPECT_EQ(LaunchctlReader::parseOverrides(output),
              (std::map<std::string, bool>{{"com.example.agent", true},
                                           {"com.example.on", true},
                                           {"com.example.old", true},
                                           {"com.example.new", false},
                                           {"", false},
                                           {"Case.Kept", true}}));
    EXPECT_TRUE(LaunchctlReader::parseOverrides("").empty());
}

TEST(LaunchctlReaderTest, InterpretsHowPrintEnded) {
    using Ending = ToolProcess::Ending;
    const auto result = [](Ending ending, const std::string& output = {}) {
        return ToolProcess::Result{ending, std::vector<std::uint8_t>(output.begin(), output.end())};
    };
    EXPECT_EQ(LaunchctlReader::interpret(result(Ending::exited(0), "\tpath = /a.plist\n")),
              LoadedJobRead::answered(LoadedJob::loaded("/a.plist")));
    EXPECT_EQ(LaunchctlReader::interpret(result(Ending::exited(0), "x = {\n}\n")),
              LoadedJobRead::answered(LoadedJob::loaded(std::nullopt)));
    // The exit status is judged before the text: with 113 the path line in the output is ignored.
    EXPECT_EQ(LaunchctlReader::interpret(result(Ending::exited(113), "\tpath = /a.plist\n")),
              LoadedJobRead::answered(LoadedJob::notLoaded()));
    EXPECT_EQ(LaunchctlReader::interpret(result(Ending::exited(1))), LoadedJobRead::answered(std::nullopt));
    // 128 + 9 = 137 is how a shell reports a child killed by signal 9. That says nothing about the
    // job, so it is no answer.
    EXPECT_EQ(LaunchctlReader::interpret(result(Ending::exited(128 + 9))),
              LoadedJobRead::answered(std::nullopt));
    EXPECT_EQ(LaunchctlReader::interpret(result(Ending::timedOut(143))), LoadedJobRead::timedOut());
    EXPECT_EQ(LaunchctlReader::interpret(result(Ending::notStarted("No such file or directory"))),
              LoadedJobRead::answered(std::nullopt));
    EXPECT_EQ(LaunchctlReader::interpret(result(Ending::cancelled())), LoadedJobRead::answered(std::nullopt));

    // The four outcomes stay apart: a missing answer is never an unloaded job.
    const std::vector<LoadedJobRead> reads{
        LoadedJobRead::answered(std::nullopt), LoadedJobRead::answered(LoadedJob::notLoaded()),
        LoadedJobRead::answered(LoadedJob::loaded(std::nullopt)), LoadedJobRead::timedOut()};
    // Compares all 4 x 4 pairs, so equality is tested on the diagonal and inequality everywhere
    // else, in both directions.
    for (std::size_t a = 0; a < reads.size(); ++a)
        for (std::size_t b = 0; b < reads.size(); ++b)
            EXPECT_EQ(reads[a] == reads[b], a == b);
}

// Writes to the same path on each call, so a test can change the behaviour of a tool it already
// holds the path of.
fs::path script(const TempDir& dir, const std::string& body) {
    const fs::path tool = dir / "launchctl";
    // The stream is a temporary and closes at the end of this statement. The script is therefore
    // complete, and no longer open for writing, before it is started.
    std::ofstream(tool) << "#!/bin/sh\n" << body;
    fs::permissions(tool, fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
    return tool;
}

TEST(LaunchctlReaderTest, ReadsThroughASubstituteTool) {
    TempDir dir;
    // It records its arguments and answers as launchctl does for a loaded job.
    const fs::path tool =
        script(dir, "printf '%s|' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                    "echo 'oops' >&2\n"
                    "printf 'gui/501/com.example.a = {\\n\\tpath = /Users/me/a b.plist\\n}\\n'\n");
    // The script also writes to its error output, which must not disturb the answer parsed from
    // standard output.
    EXPECT_EQ(LaunchctlReader::readLoadedJob("com.example.a", LaunchDomain::gui(501), tool),
              LoadedJobRead::answered(LoadedJob::loaded("/Users/me/a b.plist")));
    std::string args;
    std::getline(std::ifstream(dir / "args"), args);
    // The script puts a bar after each argument, so this shows exactly two, with domain and label
    // joined into one.
    EXPECT_EQ(args, "print|gui/501/com.example.a|");

    script(dir, "exit 113\n");
    EXPECT_EQ(LaunchctlReader::readLoadedJob("com.example.a", LaunchDomain::system(), tool),
              LoadedJobRead::answered(LoadedJob::notLoaded()));
    script(dir, "exit 3\n");
    EXPECT_EQ(LaunchctlReader::readLoadedJob("com.example.a", LaunchDomain::system(), tool),
              LoadedJobRead::answered(std::nullopt));
    // With exec the shell is replaced by sleep, so the time limit hits the sleeping process itself
    // and no child is left behind holding the output open.
    script(dir, "exec sleep 30\n");
    EXPECT_EQ(LaunchctlReader::readLoadedJob("com.example.a", LaunchDomain::system(), tool, 300ms),
              LoadedJobRead::timedOut());
}

TEST(LaunchctlReaderTest, AMissingLaunchctlGivesNoAnswer) {
    // A tool that cannot be started must not be read as a job that is not loaded.
    EXPECT_EQ(
        LaunchctlReader::readLoadedJob("com.example.a", LaunchDomain::system(), "/nonexistent/launchctl"),
        LoadedJobRead::answered(std::nullopt));
    // The call below uses the default tool path, so its result is known only where no launchctl is
    // installed.
    if (fs::exists("/bin/launchctl")) GTEST_SKIP() << "launchctl is installed here";
    EXPECT_EQ(LaunchctlReader::readLoadedJob("com.example.a", LaunchDomain::gui(501)),
              LoadedJobRead::answered(std::nullopt));
}

TEST(JobExpectationTest, Guards) {
    EXPECT_EQ(JobExpectation::printedPath().size(), 72u);
    // The searched text is 8 characters long (a tab, "path", a space, "=", a space), so the path
    // starts at character 9. Requiring index 1 ties the match to the start of the line, and exit
    // stops after the first hit, as the parser does.
    EXPECT_EQ(JobExpectation::printedPath(),
              R"(/usr/bin/awk 'index($0, "\tpath = ") == 1 { print substr($0, 9); exit }')");
    // An apostrophe in the path closes the quotes, is written escaped, and opens them again: it's
    // becomes 'it'\''s'.
    EXPECT_EQ(JobExpectation::loadedFrom("/L/it's.plist").condition("'gui/501/a'", "/bin/launchctl"),
              "[ \"$(/bin/launchctl print 'gui/501/a' 2>/dev/null | " + JobExpectation::printedPath() +
                  ")\" = '/L/it'\\''s.plist' ]");
    // Target and tool go into the text as they are, so the caller has to quote them. Only the path
    // is quoted here.
    EXPECT_EQ(JobExpectation::loadedFrom("/plain").condition("T", "L"),
              "[ \"$(L print T 2>/dev/null | " + JobExpectation::printedPath() + ")\" = '/plain' ]");
    // The braces make the two commands one condition, so the guard can stand before "&&". Testing
    // for exactly 113 keeps other failures of print from passing as not loaded.
    EXPECT_EQ(JobExpectation::notLoaded().condition("'system/a'", "/bin/launchctl"),
              "{ /bin/launchctl print 'system/a' >/dev/null 2>&1; [ $? -eq 113 ]; }");
    EXPECT_NE(JobExpectation::loadedFrom("/a"), JobExpectation::loadedFrom("/A"));
    EXPECT_NE(std::hash<JobExpectation>{}(JobExpectation::loadedFrom("")),
              std::hash<JobExpectation>{}(JobExpectation::notLoaded()));
}

} // namespace
} // namespace kestrane
