/*
 * Checks how desktop entries give names to processes that lie in no app bundle. The fixture writes
 * entries into a user and a system folder, and DesktopApps reads them and finds an app either by
 * its resolved program path or by the systemd scope in a process's control groups.
 * `AppUsageSampler::read` takes these apps along with the processes, and `sample` turns the
 * readings into rows under the entries' names. The last test runs this whole path on a live
 * process.
 */
#include "engine/monitors/AppUsageSampler.h"
#include "engine/monitors/DesktopApps.h"
#include "tests/fixtures/FixtureProcess.h"
#include "tests/fixtures/FolderDates.h"
#include "tests/fixtures/TempDir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Writes the group header and type itself, so `keys` holds only the lines after them, each with
// its own line end.
void writeEntry(const fs::path& file, const std::string& keys) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[Desktop Entry]\nType=Application\n" << keys;
}

// Two data folders as $XDG_DATA_HOME and one $XDG_DATA_DIRS entry: the user's own folder first.
class DesktopAppsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bin / "x");
        for (const char* name : {"editor", "player", "runner"}) {
            std::ofstream(bin / name) << "#!/bin/sh\n";
            ::chmod((bin / name).c_str(), 0755);
        }
        // The editor's entry starts this link, so looking it up by the real program works only if
        // the link is resolved.
        fs::create_symlink(bin / "editor", bin / "x" / "edit-link");
        writeEntry(user / "org.example.Editor.desktop",
                   "Name=Schreiber\nIcon=accessories-text-editor\nExec=" + (bin / "x/edit-link").string() +
                       " %F\n");
        // The file name is the id. The user's folder comes first and already holds this id, so
        // this name and program must never show up.
        writeEntry(system / "org.example.Editor.desktop", "Name=System-Schreiber\nExec=/usr/bin/true\n");
        // Masks the entry of the same id in the system folder, which would be valid on its own.
        writeEntry(user / "org.example.Hidden.desktop", "Hidden=true\n");
        writeEntry(system / "org.example.Hidden.desktop",
                   "Name=Versteckt\nExec=" + (bin / "player").string() + "\n");
        // The program in Exec exists, but the one in TryExec does not, and that alone rules the
        // entry out.
        writeEntry(system / "org.example.Gone.desktop",
                   "Name=Fort\nTryExec=/nonexistent/gone\nExec=" + (bin / "runner").string() + "\n");
        // `env`, the assignment and the %U field have to be skipped to arrive at the player as
        // program.
        writeEntry(system / "org.example.Player.desktop",
                   "Name=Spieler\nIcon=/opt/player.png\nExec=env A=1 " + (bin / "player").string() + " %U\n");
        // The hyphen in this id matters for scope names, where it arrives escaped as \x2d and must
        // not be taken for the separator before the instance.
        writeEntry(system / "org.example.Player-beta.desktop", "Name=Spieler Beta\nExec=/opt/beta\n");
        writeEntry(system / "org.example.Script.desktop", "Name=Skript\nExec=/opt/script.sh\n");
        std::ofstream(system / "link.desktop") << "[Desktop Entry]\nType=Link\nName=Verweis\nURL=x\n";
    }

    // Reads the folders anew on each call, so entries a test adds later are seen. The order gives
    // the user's folder precedence.
    DesktopApps apps() const { return DesktopApps({user.path(), system.path()}); }

    TempDir bin{"bin"};
    TempDir user{"user-apps"};
    TempDir system{"system-apps"};
};

// Reading the entries lists the data folders without dating them.
TEST_F(DesktopAppsFixture, ListsTheFoldersWithoutDatingThem) {
    // Where access times are not kept, the check below would pass no matter how the folders are
    // read.
    if (!testing::FolderDates::recordsListings(bin.path()))
        GTEST_SKIP() << "this file system does not record access times";
    // Must be set up before the entries are read, since it tells afterwards which folders were
    // dated.
    const testing::FolderDates folders({user.path(), system.path()});
    (void)apps();
    EXPECT_EQ(folders.listed(), std::vector<std::string>{});
}

TEST_F(DesktopAppsFixture, TheFirstFolderNamesAnIdAndItsProgramIsResolved) {
    const auto found = apps();
    std::vector<std::string> names;
    for (const auto& app : found.apps())
        names.push_back(app.name);
    // Sorted because the order of the apps is not what is checked.
    std::sort(names.begin(), names.end());
    // The hidden id stays hidden, the missing TryExec drops its entry, a link is no app.
    EXPECT_EQ(names, (std::vector<std::string>{"Schreiber", "Skript", "Spieler", "Spieler Beta"}));

    const auto* editor = found.byProgram(fs::canonical(bin / "editor").string());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->name, "Schreiber");
    EXPECT_EQ(editor->icon, "accessories-text-editor");
    // The entry's path shows which folder won, not just which name.
    EXPECT_EQ(editor->entry, user / "org.example.Editor.desktop");
    const auto* player = found.byProgram(fs::canonical(bin / "player").string());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->name, "Spieler");
    // A dropped entry must not leave its program behind in the lookup.
    EXPECT_EQ(found.byProgram(fs::canonical(bin / "runner").string()), nullptr);
    // The same holds for the system entry that the user's folder overrides.
    EXPECT_EQ(found.byProgram("/usr/bin/true"), nullptr);
}

TEST_F(DesktopAppsFixture, ASystemdScopeNamesTheApp) {
    const auto found = apps();
    struct Case {
        std::string groups;
        const char* name; // none when no app
    };
    const std::string slice = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
    // What counts is a scope named app-, an optional launcher part, the id and an instance:
    // "app-gnome-org.example.Script-4711.scope" leads to org.example.Script. In the case with two
    // lines the app is found although another hierarchy comes first.
    const Case cases[] = {
        {slice + "app-org.example.Script-4711.scope\n", "Skript"},
        {slice + "app-gnome-org.example.Script-4711.scope\n", "Skript"},
        {slice + "app-org.example.Player\\x2dbeta-12.scope\n", "Spieler Beta"},
        {slice + "app-org.example.Player-12.scope\n", "Spieler"},
        {"12:pids:/\n" + slice + "app-kde-org.example.Editor-3.scope\n", "Schreiber"},
        {slice + "app-org.example.Script.scope\n", nullptr},     // no instance part
        {slice + "app-org.example.Script-1.service\n", nullptr}, // a service, not a scope
        {slice + "app-org.example.Hidden-1.scope\n", nullptr},   // hidden
        {slice + "app-org.example.Unknown-1.scope\n", nullptr},
        {"0::/user.slice/user-1000.slice/session-2.scope\n", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto* app = found.byControlGroups(c.groups);
        if (c.name) {
            // Stops the test before the pointer is used if no app was found.
            ASSERT_NE(app, nullptr) << c.groups;
            EXPECT_EQ(app->name, c.name) << c.groups;
        } else {
            EXPECT_EQ(app, nullptr) << c.groups;
        }
    }
}

TEST_F(DesktopAppsFixture, TheSamplerReadsDesktopAppsByProgramOrScope) {
    const TempDir proc("proc");
    const std::string memory = "RssAnon: 100 kB\nVmSwap: 0 kB\n";
    testing::addFixtureProcess(proc.path(), 10, fs::canonical(bin / "player").string(), 0, 0, memory);
    // The program here is the shell, which belongs to no entry, so only the scope written next can
    // tie the process to its app.
    testing::addFixtureProcess(proc.path(), 11, "/usr/bin/sh", 0, 0, memory);
    std::ofstream(proc / "11/cgroup") << "0::/user.slice/app.slice/app-org.example.Script-9.scope\n";
    testing::addFixtureProcess(proc.path(), 12, "/usr/bin/sh", 0, 0, memory); // no app's
    std::ofstream(proc / "12/cgroup") << "0::/user.slice/session-2.scope\n";
    const auto readings = AppUsageSampler::read(Processes(proc.path()), apps());
    ASSERT_TRUE(readings);
    ASSERT_EQ(readings->size(), 2U);
    EXPECT_EQ(readings->at(0).pid, 10);
    EXPECT_EQ(readings->at(0).desktopEntry, system / "org.example.Player.desktop");
    EXPECT_EQ(readings->at(1).desktopName, "Skript");

    AppUsageSampler sampler(1);
    // A first sample already lists the apps, but without an earlier one `compared` stays false.
    const auto rows = sampler.sample(readings, 1);
    ASSERT_TRUE(rows);
    std::vector<std::string> names;
    for (const AppUsage& row : *rows)
        names.push_back(row.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Skript", "Spieler"}));
    EXPECT_FALSE(sampler.compared());
}

// A real busy process started as its entry says: the second sample gives its share under the
// entry's name, and once it is stopped the share falls to nothing while the rows stay compared.
TEST_F(DesktopAppsFixture, ALiveDesktopAppIsRankedUnderItsEntrysName) {
    const fs::path program = bin / "busy";
    fs::copy_file("/usr/bin/yes", program);
    writeEntry(user / "org.example.Busy.desktop",
               "Name=Dauerläufer\nExec=env LC_ALL=C " + program.string() + " %U\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int sink = ::open("/dev/null", O_WRONLY);
        ::dup2(sink, STDOUT_FILENO);
        ::execl(program.c_str(), "busy", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto now = [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    };
    // Each call takes a sample and so moves the baseline for the next one. nullopt means the app
    // has no row, while -1 means a row without a share, as after the first sample.
    const auto busyShare = [&](AppUsageSampler& sampler) -> std::optional<double> {
        const auto rows = sampler.sample(AppUsageSampler::read(Processes::live(), apps()), now());
        if (!rows) return std::nullopt;
        for (const AppUsage& row : *rows)
            if (row.name == "Dauerläufer") return row.cpuPercent.value_or(-1);
        return std::nullopt;
    };
    // Counting one core makes a fully used core 100 percent, whatever the machine has.
    AppUsageSampler sampler(1);
    const auto first = busyShare(sampler);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto later = busyShare(sampler);
    ::kill(child, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Its result is not needed; it sets a new baseline after the stop. Otherwise the last sample
    // would still include time the program ran before it.
    busyShare(sampler);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto stopped = busyShare(sampler);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(first);
    ASSERT_TRUE(later);
    // Far below the 100 percent of a whole core, to leave room for a busy machine.
    EXPECT_GT(*later, 20.0);
    ASSERT_TRUE(stopped);
    EXPECT_LT(*stopped, 0.1);
    EXPECT_TRUE(sampler.compared());
}

} // namespace
} // namespace kestrane
