/*
 * Follows a system change from its value to the shell text built for it, to its JSON form, and
 * finally to running that text. The first tests compare the text character by character, the JSON
 * tests send changes out and back and feed in malformed objects, and the last tests run the text
 * with /bin/sh. A job change is written as a guard, "&&" and an action, so that the action runs
 * only while launchd still shows the expected state. The fake launchctl takes its answers from
 * files beside it and logs other calls, so each test prepares those files before a run.
 */
#include "engine/foundation/ShellTextError.h"
#include "engine/foundation/SystemChange.h"
#include "engine/foundation/ToolProcess.h"
#include "tests/fixtures/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_set>

namespace fs = std::filesystem;
using nlohmann::json;

namespace kestrane {
namespace {

using testing::TempDir;

// Spelled out instead of taken from JobExpectation::printedPath(), so the expected texts do not
// depend on the code they check. In the raw string "\t" stays two characters, and awk turns it
// into a tab.
const std::string awk = R"(/usr/bin/awk 'index($0, "\tpath = ") == 1 { print substr($0, 9); exit }')";

// The loadedFrom guard with the standard launchctl, for an already quoted target and path.
std::string loadedGuard(const std::string& target, const std::string& quotedPath,
                        const std::string& launchctl = "/bin/launchctl") {
    // If print fails, its error text is thrown away and the substitution is empty, so the
    // comparison with a path that is not empty is false.
    return "[ \"$(" + launchctl + " print " + target + " 2>/dev/null | " + awk + ")\" = " + quotedPath + " ]";
}

// Stopping is the guard followed by bootout. Switching is the guard, then enable or disable, then
// bootstrap or bootout inside braces that end in true, so a failure of that last step does not
// count. An empty expected path turns the guard into a plain false: an unloaded job prints no path
// either, and comparing two empty strings would let the action run.
TEST(SystemChangeTest, CommandTextsCharacterForCharacter) {
    struct Case {
        const char* name;
        SystemChange change;
        // Tool paths are given unquoted. command() quotes them only when they contain something
        // the shell would act on, such as a space or an apostrophe.
        std::string launchctl;
        std::string pluginkit;
        std::string expected;
    };
    const std::string agentPath = "/Users/me/Library/LaunchAgents/com.example.agent.plist";
    // Inserted without escaping, the first apostrophe would end the quoted word and the shell
    // would run touch.
    const std::string hostileLabel = "x'; touch /tmp/owned; '";
    // For a move, "-e" follows links and is false for a dangling one, so "-L" is tested too. The
    // folder to create is the parent of the target, and a trailing slash must not change it: for
    // ".../Spotlight Disabled/A.mdimporter/" it is still ".../Spotlight Disabled". A newline
    // inside single quotes is ordinary text and needs no escape.
    const std::vector<Case> cases{
        {"stop of a user agent",
         SystemChange::stopJob("com.example.agent", LaunchDomain::gui(501),
                               JobExpectation::loadedFrom(agentPath)),
         "/bin/launchctl", "/usr/bin/pluginkit",
         loadedGuard("'gui/501/com.example.agent'", "'" + agentPath + "'") +
             " && /bin/launchctl bootout 'gui/501/com.example.agent'"},
        {"daemon switched on while not loaded",
         SystemChange::setJob("com.example.daemon", LaunchDomain::system(),
                              "/Library/LaunchDaemons/com.example.daemon.plist", true,
                              JobExpectation::notLoaded()),
         "/bin/launchctl", "/usr/bin/pluginkit",
         "{ /bin/launchctl print 'system/com.example.daemon' >/dev/null 2>&1; [ $? -eq 113 ]; } && "
         "/bin/launchctl enable 'system/com.example.daemon' && { /bin/launchctl bootstrap 'system' "
         "'/Library/LaunchDaemons/com.example.daemon.plist'; true; }"},
        {"user agent switched off (the worked form)",
         SystemChange::setJob("L0", LaunchDomain::gui(501), agentPath, false,
                              JobExpectation::loadedFrom("/p")),
         "/bin/launchctl", "/usr/bin/pluginkit",
         loadedGuard("'gui/501/L0'", "'/p'") +
             " && /bin/launchctl disable 'gui/501/L0' && { /bin/launchctl bootout 'gui/501/L0'; true; }"},
        {"app extension ignored", SystemChange::setAppExtension("com.example.ext", false), "/bin/launchctl",
         "/usr/bin/pluginkit", "/usr/bin/pluginkit -e ignore -i 'com.example.ext'"},
        {"app extension used, hostile identifier", SystemChange::setAppExtension("a$(reboot)`id`'b", true),
         "/bin/launchctl", "/usr/bin/pluginkit", "/usr/bin/pluginkit -e use -i 'a$(reboot)`id`'\\''b'"},
        {"plug-in moved to its Disabled folder",
         SystemChange::movePlugin("/Library/QuickLook/Ex.qlgenerator",
                                  "/Library/QuickLook Disabled/Ex.qlgenerator"),
         "/bin/launchctl", "/usr/bin/pluginkit",
         "[ ! -e '/Library/QuickLook Disabled/Ex.qlgenerator' ] && [ ! -L '/Library/QuickLook "
         "Disabled/Ex.qlgenerator' ] && /bin/mkdir -p '/Library/QuickLook Disabled' && /bin/mv -n "
         "'/Library/QuickLook/Ex.qlgenerator' '/Library/QuickLook Disabled/Ex.qlgenerator'"},
        {"move target with a trailing slash",
         SystemChange::movePlugin("/Library/Spotlight/A.mdimporter",
                                  "/Library/Spotlight Disabled/A.mdimporter/"),
         "/bin/launchctl", "/usr/bin/pluginkit",
         "[ ! -e '/Library/Spotlight Disabled/A.mdimporter/' ] && [ ! -L '/Library/Spotlight "
         "Disabled/A.mdimporter/' ] && /bin/mkdir -p '/Library/Spotlight Disabled' && /bin/mv -n "
         "'/Library/Spotlight/A.mdimporter' '/Library/Spotlight Disabled/A.mdimporter/'"},
        {"hostile label stays one word",
         SystemChange::stopJob(hostileLabel, LaunchDomain::gui(501), JobExpectation::notLoaded()),
         "/bin/launchctl", "/usr/bin/pluginkit",
         "{ /bin/launchctl print 'gui/501/x'\\''; touch /tmp/owned; '\\''' >/dev/null 2>&1; [ $? -eq 113 ]; "
         "} && "
         "/bin/launchctl bootout 'gui/501/x'\\''; touch /tmp/owned; '\\'''"},
        {"apostrophe and newline in the plist path",
         SystemChange::setJob("j", LaunchDomain::system(), "/Library/LaunchDaemons/it's\n.plist", true,
                              JobExpectation::loadedFrom("/Library/LaunchDaemons/it's\n.plist")),
         "/bin/launchctl", "/usr/bin/pluginkit",
         loadedGuard("'system/j'", "'/Library/LaunchDaemons/it'\\''s\n.plist'") +
             " && /bin/launchctl enable 'system/j' && { /bin/launchctl bootstrap 'system' "
             "'/Library/LaunchDaemons/it'\\''s\n.plist'; true; }"},
        {"tool paths quoted only when they need it",
         SystemChange::stopJob("j", LaunchDomain::system(), JobExpectation::loadedFrom("/p")),
         "/opt/my tools/launchctl", "/usr/bin/pluginkit",
         loadedGuard("'system/j'", "'/p'", "'/opt/my tools/launchctl'") +
             " && '/opt/my tools/launchctl' bootout 'system/j'"},
        {"pluginkit path with an apostrophe", SystemChange::setAppExtension("e", true), "/bin/launchctl",
         "/opt/it's/pluginkit", "'/opt/it'\\''s/pluginkit' -e use -i 'e'"},
        {"an empty expected path never passes",
         SystemChange::stopJob("j", LaunchDomain::system(), JobExpectation::loadedFrom("")), "/bin/launchctl",
         "/usr/bin/pluginkit", "false && /bin/launchctl bootout 'system/j'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.change.command(c.launchctl, c.pluginkit);
        EXPECT_EQ(text, c.expected);
        // The helper compares texts built on both sides: building again gives the same text.
        EXPECT_EQ(c.change.command(c.launchctl, c.pluginkit), text);
    }
}

TEST(SystemChangeTest, StandardCommandUsesTheFixedToolPaths) {
    const auto change = SystemChange::setAppExtension("e", true);
    EXPECT_EQ(change.command(), change.command("/bin/launchctl", "/usr/bin/pluginkit"));
    EXPECT_EQ(SystemChange::launchctl, "/bin/launchctl");
    EXPECT_EQ(SystemChange::pluginkit, "/usr/bin/pluginkit");
}

TEST(SystemChangeTest, TextThatCannotReachTheShellSafelyIsRefused) {
    // The shell receives its command as a C string, which would end at the NUL: the label would
    // silently shrink to "a" and the rest of the command would be lost. The explicit length of 3
    // gets the NUL into the label.
    EXPECT_THROW(
        SystemChange::stopJob(std::string("a\0b", 3), LaunchDomain::system(), JobExpectation::notLoaded())
            .command(),
        ShellTextError);
    // The byte 0xff occurs nowhere in valid UTF-8, so this path has no faithful form as text.
    EXPECT_THROW(SystemChange::movePlugin("/Library/QuickLook/\xff.qlgenerator", "/x").command(),
                 ShellTextError);
}

TEST(SystemChangeTest, NeedsAdminAndIdentity) {
    const auto agent = SystemChange::stopJob("j", LaunchDomain::gui(501), JobExpectation::notLoaded());
    const auto daemon = SystemChange::stopJob("j", LaunchDomain::system(), JobExpectation::notLoaded());
    // For a job the domain decides: gui needs no admin rights, system does, both for stopping and
    // for switching. App extensions are changed without them, plug-in moves with them.
    EXPECT_FALSE(agent.needsAdmin());
    EXPECT_TRUE(daemon.needsAdmin());
    EXPECT_FALSE(SystemChange::setJob("j", LaunchDomain::gui(501), "/p", true, JobExpectation::notLoaded())
                     .needsAdmin());
    EXPECT_TRUE(SystemChange::setJob("j", LaunchDomain::system(), "/p", true, JobExpectation::notLoaded())
                    .needsAdmin());
    EXPECT_FALSE(SystemChange::setAppExtension("e", true).needsAdmin());
    EXPECT_TRUE(SystemChange::movePlugin("/a", "/b").needsAdmin());

    // Changes that differ only in what they expect are different values with different texts.
    const auto expectingOther =
        SystemChange::stopJob("j", LaunchDomain::system(), JobExpectation::loadedFrom("/p"));
    EXPECT_NE(daemon, expectingOther);
    // The expectation has to show in the text as well. Otherwise comparing texts could not tell
    // these two changes apart.
    EXPECT_NE(daemon.command(), expectingOther.command());

    // Neighbouring entries differ in one respect where possible, such as the uid, the switch or
    // the direction of a move, so a hash and equality that skip a field would merge two of them.
    const std::vector<SystemChange> distinct{
        agent,
        daemon,
        expectingOther,
        SystemChange::stopJob("j", LaunchDomain::gui(502), JobExpectation::notLoaded()),
        SystemChange::setJob("j", LaunchDomain::system(), "/p", true, JobExpectation::notLoaded()),
        SystemChange::setJob("j", LaunchDomain::system(), "/p", false, JobExpectation::notLoaded()),
        SystemChange::setAppExtension("e", true),
        SystemChange::setAppExtension("e", false),
        SystemChange::movePlugin("/a", "/b"),
        SystemChange::movePlugin("/b", "/a"),
    };
    const std::unordered_set<SystemChange> set(distinct.begin(), distinct.end());
    EXPECT_EQ(set.size(), distinct.size());
    // Looks up a newly built value, which works only if hash and equality go by content.
    EXPECT_TRUE(set.contains(SystemChange::movePlugin("/a", "/b")));
}

// --- Wire form -----------------------------------------------------------------------------------

TEST(SystemChangeJsonTest, EncodesTheDesignedShapes) {
    // Each value is an object with one key that names the case and holds its fields. A case
    // without fields holds an empty object, and the expected path sits under "_0". The last row
    // combines a label that needs JSON escapes, a path outside ASCII and 4294967295, the largest
    // uid that 32 bits can hold.
    const std::vector<std::pair<SystemChange, json>> cases{
        {SystemChange::stopJob("com.example.a", LaunchDomain::gui(501),
                               JobExpectation::loadedFrom("/p.plist")),
         json::parse(R"({"stopJob":{"label":"com.example.a","domain":{"gui":{"uid":501}},
                         "expecting":{"loadedFrom":{"_0":"/p.plist"}}}})")},
        {SystemChange::setJob("d", LaunchDomain::system(), "/Library/LaunchDaemons/d.plist", false,
                              JobExpectation::notLoaded()),
         json::parse(
             R"({"setJob":{"label":"d","domain":{"system":{}},"plist":"/Library/LaunchDaemons/d.plist",
                         "enabled":false,"expecting":{"notLoaded":{}}}})")},
        {SystemChange::setAppExtension("com.example.e", true),
         json::parse(R"({"setAppExtension":{"bundleID":"com.example.e","enabled":true}})")},
        {SystemChange::movePlugin("/Library/QuickLook/a.qlgenerator",
                                  "/Library/QuickLook Disabled/a.qlgenerator"),
         json::parse(R"({"movePlugin":{"from":"/Library/QuickLook/a.qlgenerator",
                         "to":"/Library/QuickLook Disabled/a.qlgenerator"}})")},
        {SystemChange::stopJob("x'\"\\\n", LaunchDomain::gui(4294967295u),
                               JobExpectation::loadedFrom("/a b/ü.plist")),
         json::parse(R"({"stopJob":{"label":"x'\"\\\n","domain":{"gui":{"uid":4294967295}},
                         "expecting":{"loadedFrom":{"_0":"/a b/\u00fc.plist"}}}})")},
    };
    for (const auto& [change, expected] : cases) {
        SCOPED_TRACE(expected.dump());
        // Encoding and decoding are checked separately against the same literal. A round trip
        // alone would also pass if both sides shared a mistake.
        EXPECT_EQ(json(change), expected);
        EXPECT_EQ(expected.get<SystemChange>(), change);
        // Through text as it crosses the socket, escaped slashes included.
        EXPECT_EQ(json::parse(json(change).dump()).get<SystemChange>(), change);
    }
    // JSON allows a slash to be written with a backslash before it, and both spellings must decode
    // to the same path.
    EXPECT_EQ(json::parse(R"({"movePlugin":{"from":"\/a","to":"\/b"}})").get<SystemChange>(),
              SystemChange::movePlugin("/a", "/b"));
}

TEST(SystemChangeJsonTest, IgnoresKeysThatNameNoCaseOrField) {
    // Only keys that name a known case are counted: this object has two keys, yet exactly one
    // case.
    const auto decoded =
        json::parse(R"({"note":1,"setAppExtension":{"bundleID":"e","enabled":true,"extra":[1]}})")
            .get<SystemChange>();
    EXPECT_EQ(decoded, SystemChange::setAppExtension("e", true));
    // The same tolerance holds further down, for the domain and for the expectation.
    const auto stop = json::parse(R"({"stopJob":{"label":"j","domain":{"system":{},"x":0},
                                      "expecting":{"notLoaded":{},"y":{}}}})")
                          .get<SystemChange>();
    EXPECT_EQ(stop, SystemChange::stopJob("j", LaunchDomain::system(), JobExpectation::notLoaded()));
}

TEST(SystemChangeJsonTest, RefusesMalformedObjects) {
    // Only the end of the error text is compared with this, because the JSON library puts its own
    // prefix in front.
    const std::string countError = "Invalid number of keys found, expected one.";
    struct Case {
        const char* text;
        bool caseCount; // fails with the designed case-count text
    };
    // The rows marked true have no known case or two of them, be it in the change itself, its
    // domain or its expectation. With both "stopJob" and "setJob" present, the count is reported
    // although their fields are missing as well. The other rows have missing fields or wrong
    // types, which are never converted: 1 and "true" are no booleans, "501" and 501.5 are no uid.
    // The uid must also fit 32 unsigned bits, so -1 and 4294967296, one more than the maximum, are
    // refused.
    const std::vector<Case> cases{
        {R"({})", true},
        {R"({"other":{}})", true},
        {R"({"stopJob":{},"setJob":{}})", true},
        {R"({"stopJob":{"label":"j","domain":{"gui":{"uid":1},"system":{}},"expecting":{"notLoaded":{}}}})",
         true},
        {R"({"stopJob":{"label":"j","domain":{},"expecting":{"notLoaded":{}}}})", true},
        {R"({"stopJob":{"label":"j","domain":{"system":{}},"expecting":{"notLoaded":{},"loadedFrom":{"_0":"/p"}}}})",
         true},
        {R"({"stopJob":{"label":"j","domain":{"system":{}},"expecting":{}}})", true},
        {R"({"stopJob":{"domain":{"system":{}},"expecting":{"notLoaded":{}}}})", false},
        {R"({"stopJob":{"label":"j","domain":{"system":{}}}})", false},
        {R"({"stopJob":{"label":7,"domain":{"system":{}},"expecting":{"notLoaded":{}}}})", false},
        {R"({"stopJob":{"label":"j","domain":{"system":{}},"expecting":{"loadedFrom":{}}}})", false},
        {R"({"stopJob":{"label":"j","domain":{"system":{}},"expecting":{"loadedFrom":{"_0":1}}}})", false},
        {R"({"stopJob":{"label":"j","domain":{"gui":{}},"expecting":{"notLoaded":{}}}})", false},
        {R"({"stopJob":{"label":"j","domain":{"gui":{"uid":-1}},"expecting":{"notLoaded":{}}}})", false},
        {R"({"stopJob":{"label":"j","domain":{"gui":{"uid":4294967296}},"expecting":{"notLoaded":{}}}})",
         false},
        {R"({"stopJob":{"label":"j","domain":{"gui":{"uid":501.5}},"expecting":{"notLoaded":{}}}})", false},
        {R"({"stopJob":{"label":"j","domain":{"gui":{"uid":"501"}},"expecting":{"notLoaded":{}}}})", false},
        {R"({"stopJob":{"label":"j","domain":{"system":null},"expecting":{"notLoaded":{}}}})", false},
        {R"({"setJob":{"label":"j","domain":{"system":{}},"plist":"/p","enabled":"true","expecting":{"notLoaded":{}}}})",
         false},
        {R"({"setJob":{"label":"j","domain":{"system":{}},"enabled":true,"expecting":{"notLoaded":{}}}})",
         false},
        {R"({"setAppExtension":{"bundleID":"e"}})", false},
        {R"({"setAppExtension":{"bundleID":"e","enabled":1}})", false},
        {R"({"movePlugin":{"from":"/a"}})", false},
        {R"({"movePlugin":{"from":"/a","to":null}})", false},
        {R"({"movePlugin":[]})", false},
        {R"([])", false},
        {R"("stopJob")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Only JSON exceptions are caught. An exception of another type leaves the test body and
        // fails it, so callers can rely on a single type for malformed input.
        try {
            (void)json::parse(c.text).get<SystemChange>();
            // Reached only when decoding did not throw, which is the failure this test looks for.
            ADD_FAILURE() << "decoded";
        } catch (const json::exception& error) {
            // The library's own type error, with its prefix before the designed text.
            if (c.caseCount) {
                EXPECT_TRUE(std::string(error.what()).ends_with(countError)) << error.what();
            }
        }
    }
}

TEST(SystemChangeJsonTest, DomainAndExpectationStandAlone) {
    EXPECT_EQ(json(LaunchDomain::gui(501)), json::parse(R"({"gui":{"uid":501}})"));
    EXPECT_EQ(json(LaunchDomain::system()), json::parse(R"({"system":{}})"));
    // A uid of 0 is a valid value and must not be treated as a missing one.
    EXPECT_EQ(json::parse(R"({"gui":{"uid":0}})").get<LaunchDomain>(), LaunchDomain::gui(0));
    EXPECT_EQ(json(JobExpectation::notLoaded()), json::parse(R"({"notLoaded":{}})"));
    EXPECT_EQ(json::parse(R"({"notLoaded":{}})").get<JobExpectation>(), JobExpectation::notLoaded());
    EXPECT_EQ(json::parse(R"({"loadedFrom":{"_0":"/p"}})").get<JobExpectation>(),
              JobExpectation::loadedFrom("/p"));
}

// --- Running the texts ---------------------------------------------------------------------------

// A stand-in launchctl: "print" answers from the file "loaded" beside it (exit 113 without it);
// every other call is logged with its arguments in brackets and answers the status in "status-<verb>".
fs::path fakeLaunchctl(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path tool = folder / "launchctl";
    // The print answer shows a path two tabs deep before the real one, so a guard that took the
    // first path line at any depth would compare the wrong text. The log is opened for appending
    // and gets one line per call, so it shows order as well as arguments. A test that runs several
    // commands has to remove it in between.
    std::ofstream(tool) << "#!/bin/sh\n"
                           "dir=$(dirname \"$0\")\n"
                           "if [ \"$1\" = print ]; then\n"
                           "  [ -f \"$dir/loaded\" ] || exit 113\n"
                           "  printf '%s = {\\n\\t\\tpath = /nested/first\\n\\tpath = %s\\n}\\n' \"$2\" "
                           "\"$(cat \"$dir/loaded\")\"\n"
                           "  exit 0\n"
                           "fi\n"
                           "for word in \"$@\"; do printf '[%s]' \"$word\" >> \"$dir/log\"; done\n"
                           "echo >> \"$dir/log\"\n"
                           "[ -f \"$dir/status-$1\" ] && exit \"$(cat \"$dir/status-$1\")\"\n"
                           "exit 0\n";
    // Group and others get read as well as execute permission, since the interpreter has to open
    // the script to run it.
    fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return tool;
}

// Returns the exit status of the text run by /bin/sh, which is how the tests see whether the guard
// let it through.
int runShell(const std::string& text) {
    ToolProcess process(ToolCommand{"/bin/sh", {"-c", text}, {}, {}, "/dev/null", false}, true);
    const auto result = process.run(std::chrono::seconds(20));
    // A run that timed out or never started is reported as a failure here, so its exit code is not
    // mistaken for the shell's verdict.
    EXPECT_EQ(result.ending.kind, ToolProcess::Ending::Kind::exited) << result.text();
    return result.ending.exitCode;
}

// Gives an empty string when the file does not exist, so a missing log fails a comparison with
// expected calls instead of stopping the test.
std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SystemChangeShellTest, GuardsLetTheCommandActOnlyOnTheConfirmedState) {
    TempDir dir;
    // The blank in the folder name forces the tool path itself to be quoted in the guard and in
    // the action.
    const fs::path tool = fakeLaunchctl(dir / "my tools");
    const fs::path folder = tool.parent_path();
    // Everything a shell might act on if quoting failed.
    const std::string label = "x'; touch injected; echo '$(touch injected2)`touch injected3`";
    // Has an apostrophe, blanks and a command substitution, and passes through both the guard's
    // comparison and the fake tool's output.
    const std::string path = "/Library/Launch Agents/it's $(touch injected4).plist";

    struct Case {
        const char* name;
        std::optional<std::string> loaded; // what launchd shows
        JobExpectation expecting;
        bool acts;
    };
    // Acts only where the shown state matches the expectation. In the last row nothing is loaded
    // and the expected path is empty, so both sides would be empty strings; the command must still
    // not run.
    const std::vector<Case> cases{
        {"loaded from the confirmed path", path, JobExpectation::loadedFrom(path), true},
        {"loaded from another file", "/Library/LaunchAgents/other.plist", JobExpectation::loadedFrom(path),
         false},
        {"unloaded meanwhile", std::nullopt, JobExpectation::loadedFrom(path), false},
        {"expected unloaded and unloaded", std::nullopt, JobExpectation::notLoaded(), true},
        {"expected unloaded but loaded", path, JobExpectation::notLoaded(), false},
        {"empty expected path, nothing loaded", std::nullopt, JobExpectation::loadedFrom(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left. An old log would look like an action in a row that
        // must not act, and an old "loaded" file would change what print answers.
        fs::remove(folder / "log");
        fs::remove(folder / "loaded");
        if (c.loaded) std::ofstream(folder / "loaded") << *c.loaded;
        const auto change = SystemChange::stopJob(label, LaunchDomain::gui(501), c.expecting);
        // Runs inside the tool's folder, so a touch that escaped its quotes would leave its file
        // where the check after the loop looks. The folder is quoted here by hand, which works as
        // long as its path has no apostrophe.
        const int status = runShell("cd '" + folder.string() + "' && " +
                                    change.command(tool.string(), "/usr/bin/pluginkit"));
        if (c.acts) {
            EXPECT_EQ(status, 0);
            // The brackets show that bootout got one further argument, the whole label with its
            // quotes and semicolons unchanged. The print call of the guard is not logged.
            EXPECT_EQ(fileText(folder / "log"), "[bootout][gui/501/" + label + "]\n");
        } else {
            EXPECT_NE(status, 0);
            // A failing status alone could also come from bootout; the missing log proves that it
            // was never called.
            EXPECT_FALSE(fs::exists(folder / "log"));
        }
    }
    // Checked once after all rows, since nothing in the loop removes these files.
    for (const char* name : {"injected", "injected2", "injected3", "injected4"})
        EXPECT_FALSE(fs::exists(folder / name));
}

TEST(SystemChangeShellTest, SwitchingJudgesOnlyGuardAndEnableOrDisable) {
    TempDir dir;
    const fs::path tool = fakeLaunchctl(dir / "bin");
    const fs::path folder = tool.parent_path();
    const std::string plist = "/Library/LaunchDaemons/a b.plist";
    // The load or unload after the switch fails (already loaded or gone): the switch still counts.
    std::ofstream(folder / "status-bootstrap") << 5;
    // The fake tool reads this number and exits with it, so from here on both follow-up calls fail
    // with 5.
    std::ofstream(folder / "status-bootout") << 5;

    // No "loaded" file exists yet, so print exits with 113 and the guard for a job that is not
    // loaded passes.
    const auto on = SystemChange::setJob("com.example.d", LaunchDomain::system(), plist, true,
                                         JobExpectation::notLoaded());
    // enable gives 0, bootstrap gives 5, and the true after it brings the result of the braces
    // back to 0.
    EXPECT_EQ(runShell(on.command(tool.string(), "/usr/bin/pluginkit")), 0);
    EXPECT_EQ(fileText(folder / "log"),
              "[enable][system/com.example.d]\n[bootstrap][system][" + plist + "]\n");

    fs::remove(folder / "log");
    // Switching off expects the job to be loaded from this file, so the guard needs print to show
    // it first.
    std::ofstream(folder / "loaded") << plist;
    const auto off = SystemChange::setJob("com.example.d", LaunchDomain::system(), plist, false,
                                          JobExpectation::loadedFrom(plist));
    EXPECT_EQ(runShell(off.command(tool.string(), "/usr/bin/pluginkit")), 0);
    EXPECT_EQ(fileText(folder / "log"), "[disable][system/com.example.d]\n[bootout][system/com.example.d]\n");

    // A failing disable is the switch's failure.
    fs::remove(folder / "log");
    std::ofstream(folder / "status-disable") << 3;
    // disable exits with 3, "&&" then skips the braces, and the shell hands on the 3. The log
    // below confirms that bootout was not reached.
    EXPECT_EQ(runShell(off.command(tool.string(), "/usr/bin/pluginkit")), 3);
    EXPECT_EQ(fileText(folder / "log"), "[disable][system/com.example.d]\n");
}

TEST(SystemChangeShellTest, PluginMovesNeverReplaceAnything) {
    TempDir dir;
    const fs::path library = dir / "Library";
    // An apostrophe and a command substitution in the bundle name put the quoting of both move
    // paths to the test.
    const fs::path bundleName = "It's $(touch injected).qlgenerator";
    const fs::path from = library / "QuickLook" / bundleName;
    const fs::path to = library / "QuickLook Disabled" / bundleName;
    const auto move = SystemChange::movePlugin(from.string(), to.string());

    fs::create_directories(from / "Contents");
    // Something already at the target, even a dangling link, stops the move.
    fs::create_directories(to.parent_path());
    // For a dangling link "-e" is false and only "-L" sees it, so this case needs the second half
    // of the guard.
    fs::create_symlink(dir / "nowhere", to);
    EXPECT_NE(runShell(move.command()), 0);
    EXPECT_TRUE(fs::exists(from / "Contents"));
    fs::remove(to);
    // With a real folder at the target, mv would put the bundle inside it instead of failing, so
    // the guard has to stop the command before mv runs.
    fs::create_directories(to);
    EXPECT_NE(runShell(move.command()), 0);
    EXPECT_TRUE(fs::exists(from / "Contents"));
    fs::remove(to);

    // The Disabled folder is made when it is missing.
    fs::remove(to.parent_path());
    // Uses the real mkdir and mv. The parent of the target was just removed, so the move can
    // succeed only if the command creates it again.
    EXPECT_EQ(runShell(move.command()), 0);
    EXPECT_TRUE(fs::exists(to / "Contents"));
    EXPECT_FALSE(fs::exists(from));
    // No cd comes before the text in this test, so a touch that slipped out is looked for in the
    // test's own working directory as well as in the library folder.
    EXPECT_FALSE(fs::exists(fs::current_path() / "injected"));
    EXPECT_FALSE(fs::exists(library / "injected"));
}

} // namespace
} // namespace kestrane
