/*
 * Tests login items, system tools and Dock access on real files and child processes inside
 * temporary folders. Most AutostartEntries tests follow one cycle: write a desktop entry, list it
 * with items(), switch it off with remove(), which hides it but keeps the file, and bring it back
 * with add(). The LiveExtensionSystem tests cover tools that answer, hang, fail or are missing,
 * with SubstituteTools supplying scripts that log their calls. One test must run as root, and the
 * last needs HOME and XDG_CONFIG_HOME set, because it writes to the autostart folder found there.
 */
#include "engine/extensions/LiveExtensionSystem.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/startup/AutostartEntries.h"
#include "engine/startup/DisabledLoginItemsStore.h"
#include "tests/fixtures/EnvironmentVariable.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Creates the parent folders as needed and replaces any earlier content. The stream closes at the
// end of its statement, so the file can be read or run right after the call.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Returns the bytes unchanged, so line endings can be compared exactly. A file that cannot be
// opened gives an empty string, which a test must not mistake for an empty file.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates a file that only has to exist and be executable, since the entry tests never run it. The
// name may contain folders, as in "bin/tool".
fs::path program(const TempDir& dir, const std::string& name) {
    const fs::path path = dir / name;
    write(path, "#!/bin/sh\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(AutostartEntriesTests, ProgramOfAnExecValue) {
    struct Case {
        std::string exec;
        std::optional<std::string> program;
    };
    // The program is the first word of the value, with leading spaces skipped. Quotes keep spaces
    // inside the word, a backslash in quotes protects the next character, and %% stands for one
    // percent sign. An unclosed quote or a blank value yields no program. The raw strings show
    // each value as it stands in the file.
    const Case cases[] = {
        {"/usr/bin/tool --flag %U", "/usr/bin/tool"},
        {"  tool", "tool"},
        {R"("/opt/My App/run" --x)", "/opt/My App/run"},
        {R"("/opt/a\"b\\c" x)", R"(/opt/a"b\c)"},
        {"/opt/100%%/run", "/opt/100%/run"},
        {R"("/opt/unclosed)", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutostartEntries::program(c.exec), c.program) << c.exec;
}

TEST(AutostartEntriesTests, ListsEntriesInNameOrder) {
    TempDir dir("autostart");
    const fs::path spaced = program(dir, "bin/My Tool");
    const fs::path plain = program(dir, "bin/plain");
    const AutostartEntries entries(dir / "autostart");
    write(dir / "autostart/b.desktop",
          "[Desktop Entry]\nName=Spaced\nExec=\"" + spaced.string() + "\" --start\n");
    write(dir / "autostart/a.desktop", "# comment\n[Desktop Entry]\nExec=" + plain.string() + " %u\n");
    write(dir / "autostart/c.desktop", "[Desktop Entry]\nName=Missing\nExec=/nonexistent/tool\n");
    write(dir / "autostart/d.desktop",
          "[Desktop Entry]\nName=Off\nHidden=true\nExec=" + plain.string() + "\n");
    // The Name in the other group must be ignored: the entry is listed as Shell, from its [Desktop
    // Entry] group.
    write(dir / "autostart/e.desktop",
          "[Other Group]\nName=Elsewhere\n[Desktop Entry]\nName=Shell\nExec=sh -c x\n");
    write(dir / "autostart/f.desktop", "[Desktop Entry]\nName=Unfound\nExec=no-such-tool-anywhere\n");
    write(dir / "autostart/notes.txt", "not an entry");
    write(dir / "autostart/\xff.desktop", "[Desktop Entry]\nExec=" + plain.string() + "\n");

    const auto items = entries.items();
    ASSERT_TRUE(items);
    // Entries a, b, c, e and f remain. The hidden d.desktop, the text file and the file whose name
    // is not valid UTF-8 are left out. The order follows the file names, not the Name lines.
    ASSERT_EQ(items->size(), 5u);
    // Without a Name line the entry is called after its file, here "a" for a.desktop, and the %u
    // in its Exec line does not become part of the path.
    EXPECT_EQ((*items)[0],
              (LoginItem{plain.string(), "a", false, AutostartEntries::identifier("a.desktop")}));
    EXPECT_EQ((*items)[1].name, "Spaced");
    EXPECT_EQ((*items)[1].path, spaced.string());
    EXPECT_EQ((*items)[2].name, "Missing");
    // Its program is gone, and its path stays known; a name not found along PATH has none.
    EXPECT_EQ((*items)[2].path, "/nonexistent/tool");
    EXPECT_EQ((*items)[3].name, "Shell");
    ASSERT_TRUE((*items)[3].path); // found along PATH
    EXPECT_EQ(fs::path(*(*items)[3].path).filename(), "sh");
    EXPECT_EQ((*items)[4].name, "Unfound");
    EXPECT_FALSE((*items)[4].path);

    // A folder that does not exist means there are no entries, so the answer is an empty list. No
    // value is kept for a folder that exists but cannot be read.
    EXPECT_EQ(AutostartEntries(dir / "missing").items(), std::optional(std::vector<LoginItem>{}));
}

TEST(AutostartEntriesTests, RemovesByIdentifierAndByProgram) {
    TempDir dir("autostart");
    const fs::path tool = program(dir, "bin/tool");
    const fs::path other = program(dir, "bin/other");
    const AutostartEntries entries(dir / "autostart");
    write(dir / "autostart/one.desktop", "[Desktop Entry]\nExec=" + tool.string() + "\n");
    write(dir / "autostart/two.desktop", "[Desktop Entry]\nExec=\"" + tool.string() + "\" -x\n");
    write(dir / "autostart/three.desktop", "[Desktop Entry]\nExec=" + other.string() + "\n");

    EXPECT_FALSE(entries.remove(AutostartEntries::identifier("absent.desktop")));
    EXPECT_TRUE(entries.remove(AutostartEntries::identifier("three.desktop")));
    EXPECT_TRUE(fs::exists(dir / "autostart/three.desktop")); // switched off, not deleted
    // A switched-off entry can still be found by its identifier, although items() no longer lists
    // it.
    EXPECT_EQ(entries.entryFile(AutostartEntries::identifier("three.desktop")),
              dir / "autostart/three.desktop");
    EXPECT_EQ(entries.items()->size(), 2u);

    EXPECT_FALSE(entries.remove(other.string())); // nothing left that starts it
    // Both one.desktop and two.desktop start this program, one with quotes and an argument. A
    // single call switches off both, as the empty list below shows.
    EXPECT_TRUE(entries.remove(tool.string()));
    EXPECT_EQ(entries.items(), std::optional(std::vector<LoginItem>{}));
}

TEST(AutostartEntriesTests, SwitchingOffHidesAndSwitchingOnRestoresByteForByte) {
    TempDir dir("autostart");
    const fs::path tool = program(dir, "bin/tool");
    const AutostartEntries entries(dir / "autostart");
    // Has CRLF line endings, a comment, its own Hidden line and an unknown key, so that any
    // tidying of the file during the round trip would show up as a difference.
    const std::string original =
        "# kept\r\n[Desktop Entry]\r\nName=Tool\r\nHidden=false\r\nExec=" + tool.string() +
        " --minimized %u\r\nX-Extra=1\r\n";
    write(dir / "autostart/tool.desktop", original);
    write(dir / "autostart/skipped.desktop",
          "[Desktop Entry]\nName=Skipped\nX-GNOME-Autostart-enabled=false\nExec=" + tool.string() + "\n");

    ASSERT_EQ(entries.items()->size(), 1u); // the desktop skips the other entry too
    ASSERT_TRUE(entries.remove(tool.string()));
    // The added line comes right after the existing Hidden line and takes over its CRLF ending.
    // Everything else keeps its bytes, which lets switching on remove just that line.
    EXPECT_EQ(read(dir / "autostart/tool.desktop"),
              "# kept\r\n[Desktop Entry]\r\nName=Tool\r\nHidden=false\r\nHidden=true\r\nExec=" +
                  tool.string() + " --minimized %u\r\nX-Extra=1\r\n");
    EXPECT_EQ(entries.items(), std::optional(std::vector<LoginItem>{}));

    ASSERT_TRUE(entries.add(tool.string(), false));
    EXPECT_EQ(read(dir / "autostart/tool.desktop"), original);
    // Still the two files written above: switching on reused the hidden entry and neither created
    // another nor left a temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "autostart"), fs::directory_iterator()), 2);
    ASSERT_EQ(entries.items()->size(), 1u);
    EXPECT_EQ((*entries.items())[0].name, "Tool");
}

TEST(AutostartEntriesTests, SwitchingOffWritesTheHiddenLineTheDesktopReads) {
    // The desktop reads the last of a repeated key: "Hidden=true" must come after any Hidden line
    // the entry has of its own, or the entry goes on starting while the page says it does not.
    TempDir dir("autostart");
    const std::string tool = program(dir, "bin/tool").string();
    const AutostartEntries entries(dir / "autostart");
    const fs::path entry = dir / "autostart/tool.desktop";
    struct Case {
        std::string original;
        std::optional<std::string> hidden; // nothing: switching off fails and changes nothing
    };
    // Without a Hidden line the new one goes directly below the group header, otherwise below the
    // last Hidden line of that group. Spaces around the key and value still count as a Hidden
    // line, and a line in another group does not. In the last case the final Hidden line has no
    // line break, and switching off is refused.
    const Case cases[] = {
        {"[Desktop Entry]\nExec=" + tool + "\n", "[Desktop Entry]\nHidden=true\nExec=" + tool + "\n"},
        {"[Desktop Entry]\nHidden=false\nExec=" + tool + "\n",
         "[Desktop Entry]\nHidden=false\nHidden=true\nExec=" + tool + "\n"},
        {"[Desktop Entry]\nHidden=true\nExec=" + tool + "\n Hidden = false\n",
         "[Desktop Entry]\nHidden=true\nExec=" + tool + "\n Hidden = false\nHidden=true\n"},
        {"[Desktop Entry]\nExec=" + tool + "\n[Desktop Action x]\nHidden=false\n",
         "[Desktop Entry]\nHidden=true\nExec=" + tool + "\n[Desktop Action x]\nHidden=false\n"},
        {"[Desktop Entry]\nExec=" + tool + "\nHidden=false", std::nullopt},
    };
    for (const Case& c : cases) {
        write(entry, c.original);
        ASSERT_EQ(entries.items()->size(), 1u) << c.original; // the last Hidden line says false
        EXPECT_EQ(entries.remove(tool), c.hidden.has_value()) << c.original;
        EXPECT_EQ(read(entry), c.hidden.value_or(c.original));
        // There is nothing to switch back on when switching off failed; the check above has
        // already shown that the file kept its original text.
        if (!c.hidden) continue;
        EXPECT_TRUE(entries.items()->empty()) << c.original;
        ASSERT_TRUE(entries.add(tool, false)) << c.original;
        EXPECT_EQ(read(entry), c.original);
    }
}

TEST(AutostartEntriesTests, SwitchingKeepsTheEntrysPermissions) {
    // An entry kept private (its Exec line may carry a token) must not become readable to others
    // by being switched off and on.
    TempDir dir("autostart");
    const fs::path tool = program(dir, "bin/tool");
    const AutostartEntries entries(dir / "autostart");
    const fs::path entry = dir / "autostart/tool.desktop";
    write(entry, "[Desktop Entry]\nExec=" + tool.string() + " --token=secret\n");
    // Two different modes are tried so that a fixed mode given to every rewritten file could not
    // pass. The mode is checked after each switch, because either one may rewrite the file.
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write, fs::perms::owner_all}) {
        fs::permissions(entry, mode, fs::perm_options::replace);
        ASSERT_TRUE(entries.remove(AutostartEntries::identifier("tool.desktop")));
        EXPECT_EQ(fs::status(entry).permissions(), mode);
        ASSERT_TRUE(entries.add(tool.string(), false));
        EXPECT_EQ(fs::status(entry).permissions(), mode);
    }
}

TEST(AutostartEntriesTests, AnEntryNamedInAnotherEncodingCanBeRemembered) {
    // A Latin-1 Name line is no UTF-8: the entry is listed under its file's name, so that the list
    // of switched-off items can hold it.
    TempDir dir("autostart");
    const fs::path tool = program(dir, "bin/tool");
    // The literal is split after \xdf because a hex escape takes in as many hex digits as follow,
    // and the "e" of the name would be read as one of them.
    write(dir / "autostart/tool.desktop", "[Desktop Entry]\nName=Gr\xf6\xdf"
                                          "e\nExec=" +
                                              tool.string() + "\n");
    const auto items = AutostartEntries(dir / "autostart").items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].name, "tool");
    EXPECT_NO_THROW(DisabledLoginItemsStore(dir / "disabled.json").save(*items));
}

TEST(AutostartEntriesTests, AddsWithoutReplacing) {
    TempDir dir("autostart");
    // The space, dollar sign and quotes must be escaped when the Exec line is written and undone
    // when it is read; the path comparison below checks both directions together.
    const fs::path tool = program(dir, "bin/odd $name \"q\"");
    const AutostartEntries entries(dir / "autostart");
    ASSERT_TRUE(entries.add(tool.string(), false));
    EXPECT_FALSE(entries.add(tool.string(), false)); // the file is there already
    const auto items = entries.items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].path, tool.string());
    // A desktop entry is made of lines, so a path with a line break would spill into a line of its
    // own. Such a path is refused.
    EXPECT_FALSE(entries.add(dir.path().string() + "/bin/new\nline", false));

    // A new entry must start what it names: never a folder, nor a file that cannot run.
    write(dir / "bin/notes", "text");
    for (const char* name : {"bin", "bin/notes", "bin/missing"})
        EXPECT_FALSE(entries.add((dir / name).string(), false)) << name;
    // Only the entry from the first call exists, so none of the refused calls left a file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "autostart"), fs::directory_iterator()), 1);
}

// The fixture of entries started through a launcher: PATH and the data home are the test's, a
// flatpak app installed for the user (Mail, also installed for all), one for all users (Chat).
struct LauncherFixture {
    // The order of the members matters: the folder comes first because the others are built from
    // it, and both environment variables are set before the entries object is created.
    TempDir dir{"launcher"};
    fs::path tool = program(dir, "bin/tool");
    // Holds only the test's own programs, so a bare "env" or "flatpak" cannot be found along it.
    // Rows that start with the bare word and still resolve show that the launcher is recognised by
    // its name.
    testing::EnvironmentVariable searchPath{"PATH", (dir / "bin").string()};
    testing::EnvironmentVariable dataHome{"XDG_DATA_HOME", (dir / "data").string()};
    fs::path userApps = dir / "data/flatpak/app";
    fs::path systemApps = dir / "system/flatpak/app";
    AutostartEntries entries{dir / "autostart", systemApps};

    LauncherFixture() {
        for (const fs::path& app : {userApps / "org.example.Mail", systemApps / "org.example.Mail",
                                    systemApps / "org.example.Chat", dir / "elsewhere"})
            fs::create_directories(app);
        // The link and the plain file have names that look like app ids but are not app folders,
        // so a check that such a path merely exists would wrongly accept them.
        fs::create_directory_symlink(dir / "elsewhere", userApps / "org.example.Linked");
        write(userApps / "org.example.File", "not an app");
    }
};

TEST(AutostartEntriesTests, AnEntrysProgramIsTheOneItsLauncherStarts) {
    const LauncherFixture f;
    const std::string tool = f.tool.string();
    const std::string mail = (f.userApps / "org.example.Mail").string();
    struct Case {
        std::string exec;
        std::optional<std::string> program;
    };
    // Options are understood when their value is joined with "=", as in --unset=LANG or
    // --command=mail. With a separate value, as in "-u FOO" or "--command mail", the launcher
    // itself is the answer. A name that is understood but not found gives no path at all:
    // "bin/tool" contains a slash and is not looked up along PATH.
    const Case cases[] = {
        // env's variables and flags passed over, its program found as a first word is.
        {"env FOO=1 " + tool + " --x", tool},
        {"/usr/bin/env FOO=1 EMPTY= tool %U", tool},
        {"env -v --unset=LANG --chdir=/tmp -- A=1 tool", tool},
        {"env -i /opt/app/run", "/opt/app/run"},
        {"env A=1 missing-tool", std::nullopt},
        {"env A=1 bin/tool", std::nullopt},
        // Not plainly "env [NAME=VALUE…] PROGRAM": env stands for the entry, as before.
        {"/usr/bin/env -u FOO tool", "/usr/bin/env"},
        {R"(/usr/bin/env -S "tool --x")", "/usr/bin/env"},
        {"/usr/bin/env -0 tool", "/usr/bin/env"},
        {"/usr/bin/env A=1", "/usr/bin/env"},
        {"/usr/bin/env -i tool", "/usr/bin/env"}, // looked up along another PATH
        {"/usr/bin/env PATH=/opt/bin tool", "/usr/bin/env"},
        {"/usr/bin/env %f tool", "/usr/bin/env"},
        {"/usr/bin/env /opt/a=b/run", "/usr/bin/env"},
        {"/opt/env A=1 tool", "/opt/env"},
        // A flatpak app is its installed folder, the user's installation first.
        {"flatpak run --command=mail org.example.Mail %U", mail},
        {"/usr/bin/flatpak run --branch=stable --file-forwarding org.example.Chat @@u %U @@",
         (f.systemApps / "org.example.Chat").string()},
        {"flatpak run --system org.example.Mail", (f.systemApps / "org.example.Mail").string()},
        {"flatpak run --user org.example.Chat", std::nullopt},
        {"flatpak run org.example.Gone", std::nullopt},
        {"flatpak run org.example.Linked", std::nullopt}, // a link is no installed app
        {"flatpak run org.example.File", std::nullopt},
        // Not plainly "flatpak run [options] APPID": flatpak stands for the entry, as before.
        {"/usr/bin/flatpak run --command mail org.example.Mail", "/usr/bin/flatpak"},
        {"/usr/bin/flatpak run --runtime org.example.Chat org.example.Mail", "/usr/bin/flatpak"},
        {"/usr/bin/flatpak run --installation=extra org.example.Mail", "/usr/bin/flatpak"},
        {"/usr/bin/flatpak run --user --system org.example.Mail", "/usr/bin/flatpak"},
        {"/usr/bin/flatpak run Mail", "/usr/bin/flatpak"},
        {"/usr/bin/flatpak run org..Mail", "/usr/bin/flatpak"},
        {"/usr/bin/flatpak run org.example/../../x", "/usr/bin/flatpak"},
        {"/usr/bin/flatpak run %U", "/usr/bin/flatpak"},
        {"/usr/bin/flatpak info org.example.Mail", "/usr/bin/flatpak"},
        {"/usr/bin/flatpak --verbose run org.example.Mail", "/usr/bin/flatpak"},
        // Any other program starts itself.
        {"/bin/sh -c \"flatpak run org.example.Mail\"", "/bin/sh"},
    };
    for (const Case& c : cases) {
        // Rewrites the same file for each row, so the list holds exactly one entry and its path
        // can only come from the row being tested.
        write(f.dir / "autostart/entry.desktop", "[Desktop Entry]\nExec=" + c.exec + "\n");
        const auto items = f.entries.items();
        // Must stop the test on failure, since the next line uses the first item without looking.
        ASSERT_TRUE(items && items->size() == 1u) << c.exec;
        EXPECT_EQ((*items)[0].path, c.program) << c.exec;
    }
}

TEST(AutostartEntriesTests, EntriesStartedThroughOneLauncherAreSwitchedApart) {
    const LauncherFixture f;
    const std::string chat = "[Desktop Entry]\nName=Chat\nExec=flatpak run org.example.Chat\n";
    const std::string mail =
        "[Desktop Entry]\nName=Mail\nExec=flatpak run --command=mail org.example.Mail %U\n";
    const std::string run = "[Desktop Entry]\nName=Run\nExec=env FOO=1 " + f.tool.string() + "\n";
    write(f.dir / "autostart/chat.desktop", chat);
    write(f.dir / "autostart/mail.desktop", mail);
    write(f.dir / "autostart/run.desktop", run);
    // Lists the names of the entries that are switched on, in file name order. It reads the folder
    // afresh on each call, so it shows the effect of the last switch.
    const auto names = [&] {
        std::vector<std::string> listed;
        // Kept in a variable because the loop refers into it; looping directly over the value of
        // the temporary result could leave the loop with a destroyed list.
        const auto items = f.entries.items();
        for (const LoginItem& item : items.value())
            listed.push_back(item.name);
        return listed;
    };
    const std::string mailApp = (f.userApps / "org.example.Mail").string();
    const std::string chatApp = (f.systemApps / "org.example.Chat").string();

    // Chat and Mail share the flatpak launcher. Only the Mail entry may go, which works because
    // each entry is matched by its app folder and not by the launcher.
    ASSERT_TRUE(f.entries.remove(mailApp));
    EXPECT_EQ(names(), (std::vector<std::string>{"Chat", "Run"}));
    ASSERT_TRUE(f.entries.remove(f.tool.string()));
    EXPECT_EQ(names(), (std::vector<std::string>{"Chat"}));
    ASSERT_TRUE(f.entries.remove(chatApp));
    EXPECT_EQ(names(), std::vector<std::string>{});

    // Chat comes first by name; switching Mail on must bring back Mail, as it was.
    ASSERT_TRUE(f.entries.add(mailApp, false));
    EXPECT_EQ(read(f.dir / "autostart/mail.desktop"), mail);
    EXPECT_EQ(names(), (std::vector<std::string>{"Mail"}));
    ASSERT_TRUE(f.entries.add(f.tool.string(), false));
    EXPECT_EQ(read(f.dir / "autostart/run.desktop"), run);
    EXPECT_EQ(names(), (std::vector<std::string>{"Mail", "Run"}));
    ASSERT_TRUE(f.entries.add(chatApp, false));
    EXPECT_EQ(read(f.dir / "autostart/chat.desktop"), chat);
    // An app that has no switched-off entry gets no new one: its folder is no program to start.
    EXPECT_FALSE(f.entries.add(chatApp, false));
    EXPECT_EQ(std::distance(fs::directory_iterator(f.dir / "autostart"), fs::directory_iterator()), 3);
}

TEST(AutostartEntriesTests, UnreadableFolderIsNoListAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir dir("autostart");
    write(dir / "autostart/a.desktop", "[Desktop Entry]\nExec=/bin/sh\n");
    // Leaves the folder to its owner, root, so the user that runs the check below can neither list
    // nor change it.
    fs::permissions(dir / "autostart", fs::perms::owner_all, fs::perm_options::replace);
    // The check runs as another user and reports back through a status: 0 if items() gives no list
    // and remove() refuses, 1 otherwise.
    const auto status = testing::runAsNobody([&] {
        const AutostartEntries entries(dir / "autostart");
        return !entries.items() && !entries.remove(AutostartEntries::identifier("a.desktop")) ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(dir / "autostart/a.desktop"));
}

// Tells three outcomes apart: a tool that ran gives its exit status and standard output, without
// the error output; one that exceeds the limit gives timedOut; and one that cannot be started
// gives no value.
TEST(LiveExtensionSystemTests, ReadsTools) {
    const auto answered = LiveExtensionSystem::read("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"},
                                                    std::chrono::seconds(10));
    ASSERT_TRUE(answered);
    EXPECT_EQ(*answered, ToolRead::answered(3, "out\n"));
    EXPECT_EQ(LiveExtensionSystem::read("/bin/sleep", {"5"}, std::chrono::milliseconds(200)),
              ToolRead::timedOut());
    EXPECT_FALSE(LiveExtensionSystem::read("/nonexistent/tool", {}, std::chrono::seconds(1)));
}

TEST(LiveExtensionSystemTests, ToolsThatAreMissingGiveUnavailableAnswers) {
    TempDir dir("tools");
    // Only the two tool paths are set, and nothing exists at either of them. Everything else keeps
    // its default, and the checks below expect those defaults to answer as unavailable.
    ExtensionTools tools;
    tools.launchctl = dir / "launchctl";
    tools.pluginkit = dir / "pluginkit";
    LiveExtensionSystem system(dir.path(), tools, DisabledLoginItemsStore(dir / "disabled-login-items.json"));
    const LaunchDomain domain = LaunchDomain::gui(501);

    EXPECT_FALSE(system.loadedJob("com.example.job", domain));
    EXPECT_FALSE(system.loginItems());
    EXPECT_FALSE(system.removeLoginItem(std::string("/bin/sh")));
    EXPECT_FALSE(system.removeLoginItem(std::uint32_t{1}));
    EXPECT_FALSE(system.dockPreferences());
    EXPECT_EQ(system.importDockPreferences({}), DockImport::failed);
    EXPECT_FALSE(system.unregisterApp("/Applications/X.app"));
    // No registry tool: no app extension can exist, which is no failure to read them.
    const auto extensions = system.appExtensions();
    ASSERT_TRUE(extensions);
    EXPECT_TRUE(extensions->empty());

    const SystemChange stop = SystemChange::stopJob("com.example.job", domain, JobExpectation::notLoaded());
    // The command can be shown even though its tool is missing, and it is the same one the change
    // builds from the two tool paths.
    EXPECT_EQ(system.command(stop), stop.command(tools.launchctl.string(), tools.pluginkit.string()));
    const CommandResult result = system.apply(stop);
    // Nothing was started, so the exit code is -1 and the notice names launchctl. The extension
    // change further down names pluginkit, because the notice follows the tool each change needs.
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_FALSE(result.didStart);
    EXPECT_EQ(result.notice, ExtensionTools::unavailableNotice(tools.launchctl));
    EXPECT_EQ(system.apply(SystemChange::setAppExtension("com.example.ext", false)).notice,
              ExtensionTools::unavailableNotice(tools.pluginkit));

    // From here on the tool exists but fails. That counts as unreadable, whereas the missing tool
    // above gave an empty list.
    write(tools.pluginkit, "#!/bin/sh\nexit 1\n");
    fs::permissions(tools.pluginkit, fs::perms::owner_all);
    EXPECT_FALSE(system.appExtensions()) << "a registry that fails is unreadable";
}

// A system root whose Dock and app-register tools are scripts that log their arguments and exit
// with the status written in "<tool>.status".
class SubstituteTools {
public:
    TempDir root{"root"};
    // Depends on root, which therefore has to be declared first. Every substitute tool appends to
    // this one file, so it also shows the order of the calls.
    const fs::path log = root / "log";

    SubstituteTools() {
        // On export the script prints a short property list without a line break. On import it
        // copies its third argument, the data file, to "imported", since the original file is gone
        // by the time the test can look.
        tool("usr/bin/defaults", "defaults",
             "case \"$1\" in\n"
             "export) printf '<plist>dock</plist>' ;;\n"
             "import) cp \"$3\" \"" +
                 (root / "imported").string() +
                 "\" ;;\n"
                 "esac\n");
        tool("usr/bin/killall", "killall", "");
        // The constant is an absolute path. Its leading slash is cut off because joining an
        // absolute path to the root would drop the root and point at the machine's own tool.
        tool(std::string(SystemChange::lsregister).substr(1), "lsregister", "");
    }
    // Sets the status with which the named tool exits from now on. The script reads the file on
    // each run, so it need not be written again.
    void exitWith(const std::string& name, int status) {
        write(root / (name + ".status"), std::to_string(status));
    }
    std::string logged() const { return fs::exists(log) ? read(log) : std::string(); }

private:
    // Builds a script that logs its name and arguments, runs the body and then exits with the
    // stored status. The body therefore takes effect even in a run that is set to fail. The status
    // starts at 0.
    void tool(const std::string& rel, const std::string& name, const std::string& body) {
        const fs::path path = root / rel;
        write(path, "#!/bin/sh\necho \"" + name + " $*\" >> \"" + log.string() + "\"\n" + body +
                        "exit $(cat \"" + (root / (name + ".status")).string() + "\")\n");
        fs::permissions(path, fs::perms::owner_all);
        exitWith(name, 0);
    }
};

TEST(LiveExtensionSystemTests, DockAndAppRegisterRunTheirToolsBelowTheSystemRoot) {
    SubstituteTools system;
    const auto allowed = [] { return true; };
    const ExtensionTools tools = ExtensionTools::live(system.root.path(), allowed);

    // Export: the property list the tool prints, only when it exits with 0.
    EXPECT_EQ(tools.dockPreferences(),
              std::optional(ExtensionTools::Data{'<', 'p', 'l', 'i', 's', 't', '>', 'd', 'o', 'c', 'k', '<',
                                                 '/', 'p', 'l', 'i', 's', 't', '>'}));
    system.exitWith("defaults", 1);
    EXPECT_FALSE(tools.dockPreferences());
    // Both exports are logged, so the empty answer came from the exit status and not from skipping
    // the tool.
    EXPECT_EQ(system.logged(), "defaults export com.apple.dock -\ndefaults export com.apple.dock -\n");

    // Import: the data goes to a temporary file that the import reads and that is gone afterwards.
    // The restart ("killall") is refused in a test process, so a good import reads as written.
    struct ImportCase {
        int importStatus;
        DockImport result;
    };
    for (const ImportCase c : {ImportCase{1, DockImport::failed}, ImportCase{0, DockImport::written}}) {
        // Clears the traces of the previous round, so the log starts with this import and
        // "imported" can only hold what this round copied.
        fs::remove(system.log);
        fs::remove(system.root / "imported");
        system.exitWith("defaults", c.importStatus);
        EXPECT_EQ(tools.importDockPreferences({'n', 'e', 'w'}), c.result) << c.importStatus;
        EXPECT_EQ(read(system.root / "imported"), "new");
        const std::string logged = system.logged();
        const std::string prefix = "defaults import com.apple.dock ";
        ASSERT_TRUE(logged.starts_with(prefix)) << logged;
        // Cuts the data file's path out of the first log line: the text between the fixed prefix
        // and the line break.
        const fs::path file = logged.substr(prefix.size(), logged.find('\n') - prefix.size());
        EXPECT_TRUE(file.filename().string().starts_with("com.apple.dock.tmp.")) << file;
        EXPECT_EQ(file.extension(), ".plist");
        // The temporary file must be gone after a failed import as well as after a good one, and
        // the loop covers both.
        EXPECT_FALSE(fs::exists(file)) << file;
        // The system root does contain a killall script, so running it would have left a line in
        // the log.
        EXPECT_EQ(logged.find("killall"), std::string::npos) << logged;
    }

    // Unregistering: true exactly when lsregister exits with 0.
    fs::remove(system.log);
    EXPECT_TRUE(tools.unregisterApp("/Applications/X.app"));
    system.exitWith("lsregister", 3);
    EXPECT_FALSE(tools.unregisterApp("/Applications/X.app"));
    EXPECT_EQ(system.logged(), "lsregister -u /Applications/X.app\nlsregister -u /Applications/X.app\n");

    // Where nothing may act, neither tool runs.
    fs::remove(system.log);
    // The same tools and root, but with a permission check that says no. The import now fails
    // where it was written before, and the log stays empty.
    const ExtensionTools held = ExtensionTools::live(system.root.path(), [] { return false; });
    EXPECT_EQ(held.importDockPreferences({'x'}), DockImport::failed);
    EXPECT_FALSE(held.unregisterApp("/Applications/X.app"));
    EXPECT_EQ(system.logged(), "");
    // Without the tools (this machine's root has none of them) every answer is the uncertain one.
    const ExtensionTools bare = ExtensionTools::live(TempDir("bare").path(), allowed);
    EXPECT_FALSE(bare.dockPreferences());
    EXPECT_EQ(bare.importDockPreferences({'x'}), DockImport::failed);
    EXPECT_FALSE(bare.unregisterApp("/Applications/X.app"));
}

// Uses the live configuration without any substitutes. The autostart folder must hold no other
// listed entry when this test starts, as it expects to find just its own.
TEST(LiveExtensionSystemTests, LiveToolsUseTheStandardPathsAndTheAutostartFolder) {
    TempDir dir("live");
    const ExtensionTools tools = ExtensionTools::live();
    EXPECT_EQ(tools.launchctl, fs::path("/bin/launchctl"));
    EXPECT_EQ(tools.pluginkit, fs::path("/usr/bin/pluginkit"));
    EXPECT_EQ(tools.readLimit, std::chrono::seconds(10));
    EXPECT_EQ(AutostartEntries::live().folder(), fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart");

    LiveExtensionSystem system(std::getenv("HOME"), tools, DisabledLoginItemsStore(dir / "disabled.json"));
    const fs::path folder = AutostartEntries::live().folder();
    write(folder / "live.desktop", "[Desktop Entry]\nName=Live\nExec=/bin/sh\n");
    const auto items = system.loginItems();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    // The identifier is used without a further check in the removal below, so the test has to stop
    // here if there is none.
    ASSERT_TRUE((*items)[0].id);
    // A test process reads the live entries but never changes them.
    EXPECT_FALSE(system.removeLoginItem(*(*items)[0].id));
    EXPECT_FALSE(system.removeLoginItem(std::string("/bin/sh")));
    EXPECT_FALSE(system.addLoginItem("/bin/true", false));
    // Compares the whole list with the one read before the three refused changes, and the next
    // line does the same for the bytes of the file.
    EXPECT_EQ(system.loginItems(), items);
    EXPECT_EQ(read(folder / "live.desktop"), "[Desktop Entry]\nName=Live\nExec=/bin/sh\n");
    // Removed directly as a file, since the entry's own removal is refused in a test process and a
    // leftover would show up in the next live reading.
    fs::remove(folder / "live.desktop");
}

} // namespace
} // namespace kestrane
