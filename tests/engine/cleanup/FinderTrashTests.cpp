/*
 * Checks moving an app to the Trash through Finder, and reading whether an app's system extensions
 * are still active. In the first part a path becomes an osascript command, its output becomes a
 * Reply, and move weighs that Reply against what really happened to the file. In the second, the
 * identifiers found in the app are looked up in the listing of systemextensionsctl. The tests swap
 * in lambdas for the tools or for the whole request, so no Finder is needed. In a test process the
 * default tools refuse to start, and tests that need to get further replace mayRunForReal.
 */
#include "engine/cleanup/FinderTrash.h"
#include "engine/foundation/SystemChangeGuard.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/history/CleanupHistory.h"
#include "engine/uninstaller/SystemExtensionState.h"
#include "platform/Trash.h"
#include "tests/fixtures/MacTree.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace kestrane {

// gtest finds PrintTo through the namespace of the argument's type, so both overloads have to stay
// in kestrane, outside the unnamed namespace. The names are indexed by the enum's value and must
// follow the order of Reply::Kind.
void PrintTo(const FinderTrash::Reply& reply, std::ostream* out) {
    static const char* const kinds[] = {"moved", "error", "notMoved", "noAnswer"};
    *out << kinds[static_cast<int>(reply.kind)] << "(" << reply.path << "|" << reply.number << "|"
         << reply.message << ")";
}

void PrintTo(const FinderTrash::Outcome& outcome, std::ostream* out) {
    // Indexed by value as well, so this list must follow the order of Outcome::Kind.
    static const char* const kinds[] = {"moved", "failed", "cancelled"};
    *out << kinds[static_cast<int>(outcome.kind)] << "(" << outcome.placement.url << "|" << outcome.message
         << ")";
}

namespace {

using testing::MacTree;
using Reply = FinderTrash::Reply;
using TrashOutcome = FinderTrash::Outcome;
using Ending = ToolProcess::Ending;

// Names that would change the meaning of a script or a shell line if they were pasted into it:
// quotes, backslashes, line breaks, a command substitution, and the script's own "end run". The
// "-e" and "--" come after a slash, so as an argument the path still starts with "/".
const std::vector<std::string> hostilePaths = {
    "/Applications/It's \"Quoted\".app",
    "/Applications/Back\\slash\\\".app",
    "/Applications/New\nLine.app",
    "/Applications/-e/--.app",
    "/Applications/Tab\tand ` $(rm -rf ~) ; end run.app",
};

// Takes the output as text for readability and hands it over as the bytes a real run delivers.
// Endings without output leave it empty.
ToolProcess::Result finished(Ending ending, const std::string& output = {}) {
    return {std::move(ending), std::vector<std::uint8_t>(output.begin(), output.end())};
}

// Tools that may run, with a runner that records what it was given and answers `result`.
struct RecordingTools {
    std::vector<ToolCommand> commands;
    std::vector<ToolProcess::Seconds> limits;
    // The runner keeps a pointer to this recorder, so the recorder must outlive the tools it
    // returns. The result is copied into the runner and is given again on each call.
    FinderTrash::Tools tools(ToolProcess::Result result) {
        FinderTrash::Tools tools;
        tools.mayRunForReal = [] { return true; };
        tools.run = [this, result](const ToolCommand& command, ToolProcess::Seconds limit, std::stop_token) {
            commands.push_back(command);
            limits.push_back(limit);
            return result;
        };
        return tools;
    }
};

TEST(FinderTrashScript, IsTheSeventeenLinesWithTheTimeoutInserted) {
    const auto& script = FinderTrash::script();
    ASSERT_EQ(script.size(), 17u);
    EXPECT_EQ(script.front(), "on run argv");
    // This hour has to stay shorter than the limit set on the osascript process, or the process
    // would be stopped before the script could report its own timeout.
    EXPECT_EQ(script[2], "with timeout of 3600 seconds");
    // The path arrives through argv and is not part of the script's text, which is why quotes in a
    // name need no escaping.
    EXPECT_EQ(script[4], "set moved to delete (POSIX file (item 1 of argv) as alias)");
    EXPECT_EQ(script[7], "on error number -2753");
    EXPECT_EQ(script[12], "return \"moved\" & tab & movedPath");
    EXPECT_EQ(script[14], "return \"error\" & tab & code & tab & message");
    EXPECT_EQ(script.back(), "end run");
}

TEST(FinderTrashScript, HostilePathsTravelOnlyAsTheLastArgumentUnchanged) {
    for (const std::string& path : hostilePaths) {
        SCOPED_TRACE(path);
        const ToolCommand command = FinderTrash::command(path);
        EXPECT_EQ(command.executable, "/usr/bin/osascript");
        EXPECT_EQ(command.standardInput, "/dev/null");
        // The mark by which the tool runner refuses this command in a test process, even when
        // mayRunForReal says yes.
        EXPECT_TRUE(command.systemChanging);
        EXPECT_FALSE(command.environment.has_value());
        // Seventeen script lines, each behind its own "-e", and then the path: 35 arguments. The
        // last line, number 16, sits at index 33 with its "-e" at 32, which leaves index 34 for
        // the path.
        ASSERT_EQ(command.arguments.size(), 2 * 17 + 1u);
        for (std::size_t line = 0; line < 17; ++line) {
            EXPECT_EQ(command.arguments[2 * line], "-e");
            EXPECT_EQ(command.arguments[2 * line + 1], FinderTrash::script()[line]);
        }
        EXPECT_EQ(command.arguments.back(), path);
    }
}

TEST(FinderTrashAsk, HostilePathsReachTheRunnerUnchangedWithTheHourAndAMinuteLimit) {
    for (const std::string& path : hostilePaths) {
        SCOPED_TRACE(path);
        RecordingTools recorder;
        const Reply reply =
            FinderTrash::ask(path, recorder.tools(finished(Ending::exited(0), "notmoved\n")), {});
        EXPECT_EQ(reply, Reply::notMoved());
        ASSERT_EQ(recorder.commands.size(), 1u);
        EXPECT_EQ(recorder.commands[0].arguments.back(), path);
        // 3660 is the script's 3600 seconds plus 60, so the script's timeout strikes first and
        // leaves a minute for its answer to arrive.
        EXPECT_EQ(recorder.limits[0], std::chrono::seconds(3660));
    }
}

// Two of these paths don't start with "/", and "-e" would also read as an option. The third holds
// bytes that are not valid UTF-8. The refusal is an ordinary error Reply with number -1, so
// callers need no separate case for it.
TEST(FinderTrashAsk, RefusesPathsOsascriptWouldMisreadWithoutStartingAnything) {
    const std::vector<fs::path> refused = {
        "Applications/Relative.app",
        "-e",
        fs::path(std::string("/Applications/Bad\xff\xfe.app")),
    };
    for (const fs::path& path : refused) {
        SCOPED_TRACE(path.string());
        RecordingTools recorder;
        const Reply reply =
            FinderTrash::ask(path, recorder.tools(finished(Ending::exited(0), "notmoved")), {});
        EXPECT_EQ(reply.kind, Reply::Kind::error);
        EXPECT_EQ(reply.number, -1);
        EXPECT_FALSE(reply.message.empty());
        EXPECT_TRUE(recorder.commands.empty());
    }
}

// Output counts only after an exit with status 0. The same "moved" line after status 1 or a
// timeout becomes noAnswer, because it is then open whether the move took place. A process that
// didn't start can't have moved anything, so that case is an error carrying the launch message.
TEST(FinderTrashAsk, MapsEveryEndingOfTheRun) {
    const std::string launchError = "„/usr/bin/osascript“ konnte nicht gestartet werden: No such file";
    const struct {
        ToolProcess::Result result;
        Reply expected;
    } cases[] = {
        {finished(Ending::exited(0), "moved\t/Users/a/.Trash/A.app\n"),
         Reply::moved("/Users/a/.Trash/A.app")},
        {finished(Ending::exited(0), "error\t-128\tUser canceled.\n"), Reply::error(-128, "User canceled.")},
        {finished(Ending::exited(1), "moved\t/Users/a/.Trash/A.app\n"), Reply::noAnswer()},
        {finished(Ending::timedOut(143), "moved\t/Users/a/.Trash/A.app\n"), Reply::noAnswer()},
        {finished(Ending::cancelled()), Reply::noAnswer()},
        {finished(Ending::notStarted(launchError)), Reply::error(-1, launchError)},
    };
    for (const auto& testCase : cases) {
        RecordingTools recorder;
        EXPECT_EQ(FinderTrash::ask("/Applications/A.app", recorder.tools(testCase.result), {}),
                  testCase.expected);
    }
}

TEST(FinderTrashAsk, ATestProcessStartsNothing) {
    const std::string refusal = SystemChangeGuard::refusalMessage();
    ASSERT_FALSE(refusal.empty());

    // mayRunForReal keeps its default here. Only the runner is replaced, to show that it isn't
    // reached.
    FinderTrash::Tools tools;
    bool started = false;
    tools.run = [&started](const ToolCommand&, ToolProcess::Seconds, std::stop_token) {
        started = true;
        return finished(Ending::exited(0), "moved\t/Users/a/.Trash/A.app");
    };
    EXPECT_EQ(FinderTrash::ask("/Applications/A.app", tools, {}), Reply::error(-1, refusal));
    EXPECT_FALSE(started);

    // The live request reads the same flag first.
    EXPECT_EQ(FinderTrash::askFinder("/Applications/A.app", {}), Reply::error(-1, refusal));

    // Even past that flag, the tool runner refuses the command it is marked system-changing.
    FinderTrash::Tools pastTheFlag;
    pastTheFlag.mayRunForReal = [] { return true; };
    // `run` is the default runner this time, so the refusal comes from the systemChanging mark of
    // the command.
    EXPECT_EQ(FinderTrash::ask("/Applications/A.app", pastTheFlag, {}), Reply::error(-1, refusal));
}

// Where there is no Finder, osascript cannot start: the move ends as a refusal, the app untouched.
TEST(FinderTrashAsk, WithoutOsascriptTheMoveIsRefusedAndTheAppStays) {
    // With osascript present, the unguarded command below would really ask Finder to move the app.
    if (fs::exists("/usr/bin/osascript")) GTEST_SKIP() << "this machine has osascript";
    MacTree tree;
    const fs::path app = tree.app("Applications", "Tool", "com.example.tool");
    const auto before = CleanupHistory::fileID(app);

    FinderTrash::Tools tools;
    tools.mayRunForReal = [] { return true; };
    tools.run = [](const ToolCommand& command, ToolProcess::Seconds limit, std::stop_token stop) {
        ToolCommand unguarded = command; // the guard would refuse first in a test process
        unguarded.systemChanging = false;
        return ToolProcess(unguarded).run(limit, stop);
    };
    const TrashOutcome outcome =
        FinderTrash::move(app, "Tool", [&tools](const fs::path& item, std::stop_token stop) {
            return FinderTrash::ask(item, tools, stop);
        });

    // The failed launch becomes an error Reply with number -1. As the app is still in its place,
    // move reports a failure and appends that message.
    EXPECT_EQ(outcome.kind, TrashOutcome::Kind::failed);
    EXPECT_TRUE(
        outcome.message.starts_with("Der Finder hat Tool nicht in den Papierkorb gelegt; die App bleibt "
                                    "installiert. Meldung des Finders: „/usr/bin/osascript“ konnte nicht "
                                    "gestartet werden"))
        << outcome.message;
    // Comparing file IDs shows that the very same app is still there, which a check for mere
    // existence would not.
    EXPECT_EQ(CleanupHistory::fileID(app), before);
}

// Line breaks around the answer are dropped before it is split at tabs, but a tab at the end still
// counts: "error\t-1743\t" has an empty message, while "error\t12" lacks that field. "moved" takes
// one absolute path, which may contain a line break but no tab. An error's message may contain
// tabs. What fits no shape becomes error -1 with the trimmed text, so "moved\t" comes back as
// "moved".
TEST(FinderTrashParse, ReadsEveryAnswerShape) {
    const struct {
        std::string output;
        // Error numbers are decimal with at most one sign and must fit 64 bits: "+5" is 5 and the
        // lowest value still fits, while 9223372036854775808 is one too high. "+-5", " 12" and
        // "0x10" are no numbers here, and the whole answer is kept as the message instead.
        Reply expected;
    } cases[] = {
        {"moved\t/Users/a/.Trash/A.app\n", Reply::moved("/Users/a/.Trash/A.app")},
        {"\r\nmoved\t/Users/a/.Trash/A b.app\r\n", Reply::moved("/Users/a/.Trash/A b.app")},
        {"moved\t/Users/a/.Trash/Line\nBreak.app\n", Reply::moved("/Users/a/.Trash/Line\nBreak.app")},
        {"moved\tUsers/a/.Trash/A.app", Reply::error(-1, "moved\tUsers/a/.Trash/A.app")},
        {"moved\t/a\tb", Reply::error(-1, "moved\t/a\tb")},
        {"moved\t", Reply::error(-1, "moved")},
        {"Moved\t/a", Reply::error(-1, "Moved\t/a")},
        {"notmoved\n", Reply::notMoved()},
        {"\n\nnotmoved", Reply::notMoved()},
        {"notmoved\textra", Reply::error(-1, "notmoved\textra")},
        {"error\t-10006\tCan't set\tthe thing.\n", Reply::error(-10006, "Can't set\tthe thing.")},
        {"error\t-128\tUser canceled.", Reply::error(-128, "User canceled.")},
        {"error\t-1743\t", Reply::error(-1743, "")},
        {"error\t+5\tplus", Reply::error(5, "plus")},
        {"error\t-9223372036854775808\tlow", Reply::error(INT64_MIN, "low")},
        {"error\t9223372036854775808\thigh", Reply::error(-1, "error\t9223372036854775808\thigh")},
        {"error\t+-5\tm", Reply::error(-1, "error\t+-5\tm")},
        {"error\t-\tm", Reply::error(-1, "error\t-\tm")},
        {"error\t 12\tm", Reply::error(-1, "error\t 12\tm")},
        {"error\t0x10\tm", Reply::error(-1, "error\t0x10\tm")},
        {"error\t12", Reply::error(-1, "error\t12")},
        {"", Reply::error(-1, "")},
        {" \n garbage \t\n", Reply::error(-1, "garbage")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.output);
        EXPECT_EQ(FinderTrash::parse(testCase.output), testCase.expected);
    }
}

// Whole components decide, not parts of names: ".Trashy" is no Trash, and ".Trash-" needs digits
// after it, so "10x" fails. ".." is resolved first, which takes "/Users/a/.Trash/../Desktop/A.app"
// out of the Trash. An item has to lie inside the folder: the "files" folder of the home Trash
// doesn't count itself.
TEST(FinderTrashPlace, TrashFoldersAreJudgedByTheirComponents) {
    const fs::path homeFiles = Trash::homeTrash(std::getenv("HOME")) / "files";
    const struct {
        fs::path path;
        bool inTrash;
    } cases[] = {
        {"/Users/a/.Trash/A.app", true},
        {"/Volumes/Data/.Trashes/501/A.app", true},
        {"/mnt/disk/.Trash-1000/files/A.app", true},
        {"/mnt/disk/.Trash/1000/files/A.app", true},
        {homeFiles / "A.app", true},
        {homeFiles / "A.app/Contents", true},
        {"/Users/a/.Trash/../Desktop/A.app", false},
        {homeFiles / "../../Documents/A.app", false},
        {homeFiles, false},
        {"/Users/a/Trash/A.app", false},
        {"/Users/a/.Trashy/A.app", false},
        {"/mnt/disk/.Trash-/A.app", false},
        {"/mnt/disk/.Trash-10x/A.app", false},
        {"/Applications/A.app", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.path.string());
        EXPECT_EQ(FinderTrash::isInTrash(testCase.path), testCase.inTrash);
    }
}

// A fixture app and a Mac-like Trash beside it; the ask substitutes play Finder.
class FinderTrashMove : public ::testing::Test {
protected:
    MacTree tree;
    fs::path app = tree.app("Applications", "Tool", "com.example.tool");
    fs::path trash = tree.folder("Users/a/.Trash");
    // Counts the requests, so that a test can tell a refusal before asking from one after it.
    int asked = 0;

    // Finder that renames the app to `destination` and answers `reply`.
    FinderTrash::Ask finderMovingTo(fs::path destination, Reply reply) {
        // The answer is independent of what is done with the file, so a test can let the two
        // contradict each other. An empty destination leaves the item where it is. The returned
        // function uses the fixture through `this`, while destination and reply are copied into
        // it.
        return [this, destination, reply](const fs::path& item, std::stop_token) {
            ++asked;
            if (!destination.empty()) fs::rename(item, destination);
            return reply;
        };
    }
};

TEST_F(FinderTrashMove, AMoveIntoTheTrashOfTheSameFileCounts) {
    // Read before the move, as nothing is left at the old path afterwards. A rename keeps the file
    // ID, so the placement in the Trash must carry this same one.
    const auto before = CleanupHistory::fileID(app);
    const fs::path landed = trash / "Tool.app";
    const TrashOutcome outcome =
        FinderTrash::move(app, "Tool", finderMovingTo(landed, Reply::moved(landed.string())));
    EXPECT_EQ(outcome, TrashOutcome::moved(TrashPlacement{landed, before}));
}

TEST_F(FinderTrashMove, TheDesktopHomeTrashCountsToo) {
    const fs::path files = Trash::homeTrash(std::getenv("HOME")) / "files";
    // The home Trash may not exist yet, and a rename doesn't create missing folders. It can't
    // cross file systems either, so the tree and the home Trash have to share one.
    fs::create_directories(files);
    const fs::path landed = files / "Tool.app";
    const auto before = CleanupHistory::fileID(app);
    const TrashOutcome outcome =
        FinderTrash::move(app, "Tool", finderMovingTo(landed, Reply::moved(landed.string())));
    EXPECT_EQ(outcome, TrashOutcome::moved(TrashPlacement{landed, before}));
    // The landing place is outside the fixture tree and has to be emptied here. A Tool.app left
    // behind would make the rename fail on the next run.
    fs::remove_all(landed);
}

// As long as the app is still in its place, the Reply picks the text. Error -128 and notMoved
// count as cancelled, and -1743 explains the missing permission. After -1712 or no answer a Finder
// dialog may still be open, so the text makes "bleibt installiert" depend on it. Other errors add
// Finder's message if there is one. A "moved" that the disk contradicts is a plain failure.
TEST_F(FinderTrashMove, AnItemThatStaysIsCancelledOrRefusedByTheReply) {
    const std::string plain =
        "Der Finder hat Tool nicht in den Papierkorb gelegt; die App bleibt installiert.";
    const std::string dialog =
        "Der Finder hat Tool nicht in den Papierkorb gelegt; die App bleibt installiert, "
        "sofern du einen noch offenen Dialog des Finders nicht bestätigst.";
    const struct {
        Reply reply;
        TrashOutcome expected;
    } cases[] = {
        {Reply::error(-128, "User canceled."), TrashOutcome::cancelled()},
        {Reply::notMoved(), TrashOutcome::cancelled()},
        {Reply::moved((trash / "Tool.app").string()), TrashOutcome::failed(plain)},
        {Reply::error(-1743, "Not authorized."),
         TrashOutcome::failed(
             "Kestrane darf den Finder nicht steuern, daher bleibt Tool installiert. Erlaube es in den "
             "Systemeinstellungen unter Datenschutz & Sicherheit, Automation, und versuche es erneut.")},
        {Reply::error(-1712, "AppleEvent timed out."), TrashOutcome::failed(dialog)},
        {Reply::noAnswer(), TrashOutcome::failed(dialog)},
        {Reply::error(-10006, "Can't set\tit."),
         TrashOutcome::failed(plain + " Meldung des Finders: Can't set\tit.")},
        {Reply::error(-50, ""), TrashOutcome::failed(plain)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.expected.message);
        // The empty destination keeps the app in place, so one app serves all the cases in turn.
        EXPECT_EQ(FinderTrash::move(app, "Tool", finderMovingTo({}, testCase.reply)), testCase.expected);
        EXPECT_TRUE(fs::exists(app));
    }
}

// Once the app is gone from its place, success takes three things together: a "moved" reply, a
// path inside a Trash, and the same file ID there as before. Each step below breaks one condition
// and expects the same text.
TEST_F(FinderTrashMove, AVanishedItemCountsOnlyWhenProvablyInTheTrash) {
    const std::string unproven =
        "Tool liegt nicht mehr an ihrem Ort, aber auch nicht nachweislich im Papierkorb.";
    const fs::path outside = tree.folder("Users/a/Desktop") / "Tool.app";

    // Reported moved, but it landed outside any Trash.
    EXPECT_EQ(FinderTrash::move(app, "Tool", finderMovingTo(outside, Reply::moved(outside.string()))),
              TrashOutcome::failed(unproven));
    // Puts the app back, because each step starts with it in its old place.
    fs::rename(outside, app);

    // Reported moved into the Trash, but the file there is another one.
    const fs::path other = tree.file("Users/a/.Trash/Other.app", "x");
    // Other.app does lie in the Trash, but its file ID isn't the app's, and the app itself went to
    // the Desktop.
    EXPECT_EQ(FinderTrash::move(app, "Tool", finderMovingTo(outside, Reply::moved(other.string()))),
              TrashOutcome::failed(unproven));
    fs::rename(outside, app);

    // Moved to the Trash, but Finder's answer does not say so.
    const fs::path landed = trash / "Tool.app";
    // Here the app really is in the Trash, but the reply names no path to check it by. Error -128
    // doesn't count as a cancel either once the app has left its place.
    for (const Reply& reply : {Reply::notMoved(), Reply::noAnswer(), Reply::error(-128, "User canceled.")}) {
        EXPECT_EQ(FinderTrash::move(app, "Tool", finderMovingTo(landed, reply)),
                  TrashOutcome::failed(unproven));
        fs::rename(landed, app);
    }

    // Moved to the Trash, but another file now stands at the old place.
    const FinderTrash::Ask replacing = [&](const fs::path& item, std::stop_token) {
        fs::rename(item, landed);
        // Something exists at the old path again, but with another file ID than before. The move
        // is then not counted, although the app did land where the reply says.
        fs::create_directory(item);
        return Reply::moved(landed.string());
    };
    EXPECT_EQ(FinderTrash::move(app, "Tool", replacing), TrashOutcome::failed(unproven));
}

// The item is looked up before Finder is asked, so an app that has already gone costs no request
// and no dialog.
TEST_F(FinderTrashMove, AMissingItemIsNotAskedFor) {
    const TrashOutcome outcome =
        FinderTrash::move(tree / "Applications/Gone.app", "Gone", finderMovingTo({}, Reply::notMoved()));
    EXPECT_EQ(outcome, TrashOutcome::failed("Gone liegt nicht mehr an ihrem Ort."));
    EXPECT_EQ(asked, 0);
}

TEST(FinderTrashTexts, CancelMessageCarriesTheRestartSentenceOnlyWhenAsked) {
    EXPECT_FALSE(FinderTrash::restartAfterCancel());
    EXPECT_EQ(FinderTrash::cancelMessage("Tool", false), "Abgebrochen: Tool bleibt installiert.");
    EXPECT_EQ(
        FinderTrash::cancelMessage("Tool", true),
        "Abgebrochen: Tool bleibt installiert. Starte den Mac vor dem nächsten Versuch neu, sonst kann die "
        "Systemerweiterung aktiv bleiben.");
}

// An app's name is set apart from each sentence about it: a right-to-left override in it must not
// turn "bleibt installiert" around.
TEST_F(FinderTrashMove, TheAppsNameIsSetApartInEveryText) {
    const std::string name = "Tool\u202E.ppa";
    const std::string shown = UnicodeText::isolated(name);
    // If isolated left this name unchanged, the searches below would also succeed with the bare
    // name and prove nothing.
    ASSERT_NE(shown, name);
    std::vector<std::string> texts = {FinderTrash::cancelMessage(name, false),
                                      FinderTrash::cancelMessage(name, true)};
    // One reply for each kind of text: missing permission, a dialog that may still be open, an
    // error with Finder's message, and one without.
    for (const Reply& reply : {Reply::error(FinderTrash::notPermitted, "x"), Reply::noAnswer(),
                               Reply::error(-10006, "x"), Reply::error(-50, "")})
        texts.push_back(FinderTrash::reason(reply, name));
    texts.push_back(
        FinderTrash::move(tree / "Applications/Gone.app", name, finderMovingTo({}, Reply::notMoved()))
            .message);
    // The last two texts come from move itself: an app that was gone beforehand, and one that
    // landed outside the Trash. The app isn't put back, as nothing after this needs it.
    const fs::path outside = tree.folder("Users/a/Desktop") / "Tool.app";
    texts.push_back(
        FinderTrash::move(app, name, finderMovingTo(outside, Reply::moved(outside.string()))).message);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_NE(text.find(shown), std::string::npos);
    }
}

// systemextensionsctl's listing as it prints it: a header per category, then one line per extension.
const std::string listing =
    "2 extension(s)\n"
    "--- com.apple.system_extension.network_extension\n"
    "enabled\tactive\tteamID\tbundleID (version)\tname\t[state]\n"
    "*\t*\tABCDE12345\tcom.example.vpn.tunnel (1.2/12)\tTunnel\t[activated enabled]\n"
    "\t\tABCDE12345\tcom.example.filter (1.0/3)\tFilter\t[terminated waiting to uninstall "
    "on reboot]\n"
    "--- com.apple.system_extension.endpoint_security\n"
    "*\t*\tFGHIJ67890\tcom.example.guard.agent (2.0/7)\tGuard  [activated enabled]\n";

// An extension counts as active when one line holds both its identifier as a whole word and
// "[activated enabled]" with exactly one space. Tabs, spaces and the line's ends bound a word, so
// "com.example.vpn" doesn't match "com.example.vpn.tunnel". One active identifier out of several
// is enough.
TEST(SystemExtensionStateOf, ReadsTheListing) {
    const struct {
        std::vector<std::string> identifiers;
        // nullopt means that no listing could be had and leads to unknown. An empty string is a
        // listing that names no extension, and so leads to ended.
        std::optional<std::string> listing;
        SystemExtensionState expected;
    } cases[] = {
        {{"com.example.vpn.tunnel"}, listing, SystemExtensionState::stillActive},
        {{"com.example.other", "com.example.guard.agent"}, listing, SystemExtensionState::stillActive},
        // Only on a line without the active marker.
        {{"com.example.filter"}, listing, SystemExtensionState::ended},
        // Inside a longer word, or only a prefix of a word.
        {{"example.vpn.tunnel"}, listing, SystemExtensionState::ended},
        {{"com.example.vpn"}, listing, SystemExtensionState::ended},
        {{"Tunnel\t[activated"}, listing, SystemExtensionState::ended},
        {{"com.example.missing"}, listing, SystemExtensionState::ended},
        {{"com.example.vpn.tunnel"}, "", SystemExtensionState::ended},
        {{"com.example.vpn.tunnel"},
         "com.example.vpn.tunnel [activated enabled]\r\n",
         SystemExtensionState::stillActive},
        {{"com.example.vpn.tunnel"},
         "com.example.vpn.tunnel [activated  enabled]",
         SystemExtensionState::ended},
        {{"com.example.vpn.tunnel"}, std::nullopt, SystemExtensionState::unknown},
        {{}, listing, SystemExtensionState::unknown},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.identifiers.empty() ? "" : testCase.identifiers.back());
        EXPECT_EQ(SystemExtensionState::of(testCase.identifiers, testCase.listing), testCase.expected);
    }
    EXPECT_EQ(SystemExtensionState(SystemExtensionState::stillActive).toString(), "stillActive");
}

// Only the first two of these entries qualify. The suffix is matched without regard to case, so
// A.SYSTEMEXTENSION counts, and it sorts ahead of b although it is created later.
TEST(SystemExtensionStateIdentifiers, ReadsTheBundlesInNameOrder) {
    MacTree tree;
    const fs::path app = tree.app("Applications", "Guard", "com.example.guard");
    tree.folder("Applications/Guard.app/Contents/Library/SystemExtensions");
    tree.plist(
        "Applications/Guard.app/Contents/Library/SystemExtensions/b.systemextension/Contents/Info.plist",
        {{"CFBundleIdentifier", "com.example.b"}});
    tree.plist(
        "Applications/Guard.app/Contents/Library/SystemExtensions/A.SYSTEMEXTENSION/Contents/Info.plist",
        {{"CFBundleIdentifier", "com.example.a"}});
    // This bundle has no Info.plist, so there is no identifier to read.
    tree.folder("Applications/Guard.app/Contents/Library/SystemExtensions/c.systemextension/Contents");
    // Has the right suffix but is a file, not a bundle folder.
    tree.plist("Applications/Guard.app/Contents/Library/SystemExtensions/d.systemextension",
               {{"CFBundleIdentifier", "com.example.d"}});
    // A complete bundle with an identifier, left out because of its suffix alone.
    tree.plist("Applications/Guard.app/Contents/Library/SystemExtensions/e.appex/Contents/Info.plist",
               {{"CFBundleIdentifier", "com.example.e"}});
    tree.plist(
        "Applications/Guard.app/Contents/Library/SystemExtensions/f.systemextension/Contents/Info.plist",
        {{"CFBundleName", "No identifier"}});
    // The byte \xff makes the folder's name invalid UTF-8, and the bundle is passed over although
    // its plist is in order.
    tree.plist(fs::path("Applications/Guard.app/Contents/Library/SystemExtensions") /
                   std::string("g\xff.systemextension/Contents/Info.plist"),
               {{"CFBundleIdentifier", "com.example.g"}});

    EXPECT_EQ(SystemExtensionState::identifiers(app),
              (std::vector<std::string>{"com.example.a", "com.example.b"}));

    const fs::path plain = tree.app("Applications", "Plain", "com.example.plain");
    EXPECT_TRUE(SystemExtensionState::identifiers(plain).empty());
    // Without extensions there is nothing to look up, so the answer is unknown even though a
    // listing is at hand.
    EXPECT_EQ(SystemExtensionState::of(SystemExtensionState::identifiers(plain), listing),
              SystemExtensionState::unknown);
}

TEST(SystemExtensionStateReadList, UsesOnlyACleanExitAndNothingInATestProcess) {
    bool read = false;
    SystemExtensionState::Tools tools;
    tools.read = [&read](const fs::path&, const std::vector<std::string>&, std::chrono::seconds) {
        read = true;
        return std::optional(ToolRead::answered(0, listing));
    };
    // mayRunForReal still has its default, and it is asked before the reader, so `read` stays
    // false.
    EXPECT_EQ(SystemExtensionState::readList(tools), std::nullopt);
    EXPECT_FALSE(read);
    EXPECT_EQ(SystemExtensionState::readList(), std::nullopt);

    tools.mayRunForReal = [] { return true; };
    const struct {
        std::optional<ToolRead> answer;
        std::optional<std::string> expected;
    } cases[] = {
        {ToolRead::answered(0, listing), listing},
        {ToolRead::answered(1, listing), std::nullopt},
        {ToolRead::timedOut(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // The listing is used only after exit status 0. With status 1 the same text is dropped, and a
    // timeout or a missing answer gives nullopt too, which SystemExtensionState::of reports as
    // unknown.
    for (const auto& testCase : cases) {
        // Holds testCase by reference, which works because each reader is used only within its own
        // round of the loop.
        tools.read = [&testCase](const fs::path& tool, const std::vector<std::string>& arguments,
                                 std::chrono::seconds limit) {
            EXPECT_EQ(tool, "/usr/bin/systemextensionsctl");
            EXPECT_EQ(arguments, std::vector<std::string>{"list"});
            EXPECT_EQ(limit, std::chrono::seconds(10));
            return testCase.answer;
        };
        EXPECT_EQ(SystemExtensionState::readList(tools), testCase.expected);
    }
}

// Where systemextensionsctl does not exist, the live reader has no listing.
TEST(SystemExtensionStateReadList, WithoutTheToolThereIsNoListing) {
    // Where the tool is installed, its real listing could come back and the expected nullopt
    // wouldn't hold.
    if (fs::exists("/usr/bin/systemextensionsctl")) GTEST_SKIP() << "this machine has systemextensionsctl";
    SystemExtensionState::Tools tools;
    tools.mayRunForReal = [] { return true; };
    EXPECT_EQ(SystemExtensionState::readList(tools), std::nullopt);
}

} // namespace
} // namespace kestrane
