/*
 * Checks the cleanup commands on offer, from finding a tool to running it. The catalog builds
 * definitions for a given root, home, time, developer folder and environment; available reduces
 * them to actions whose tool was found, and the runner executes one. Small shell scripts below a
 * temporary root take the place of the real tools, so running an action has no effect on the
 * machine. Emptying the trash is the exception without a program: the runner does it itself and,
 * in a test process, refuses for a home outside the temporary folder.
 */
#include "engine/developer/CommandActionCatalog.h"
#include "engine/developer/CommandActionRunner.h"
#include "engine/foundation/UserHome.h"
#include "engine/privileged/MaintenanceRunner.h"
#include "tests/fixtures/MacTree.h"

#include <fstream>
#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;

// The output is placed between single quotes in the script, so it must not contain one itself.
void tool(MacTree& tree, const std::string& rel, const std::string& output) {
    const fs::path path = tree.file(rel, "#!/bin/sh\nprintf '%s' '" + output + "'\n");
    // Without the execute bit the script could not be started as a program.
    fs::permissions(path, fs::perms::owner_all);
}

std::vector<std::string> ids(const std::vector<CommandAction>& actions) {
    std::vector<std::string> found;
    for (const CommandAction& action : actions)
        found.push_back(action.id);
    return found;
}

TEST(CommandActionCatalogTests, SubstituteToolsBelowTheSystemRoot) {
    MacTree tree;
    const fs::path root = tree / "root";
    const fs::path home = tree / "home";
    tool(tree, "root/usr/bin/docker", "pruned");
    tool(tree, "root/home/linuxbrew/.linuxbrew/bin/brew", "cleaned");
    tree.folder("home");
    const auto noLinks = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    const auto now = std::chrono::system_clock::now();

    // Without a developer folder and without Xcode, no simulator action; tart is absent too.
    auto actions = CommandActionCatalog::available(
        CommandActionCatalog::definitions(home, root, now, std::nullopt, {}, noLinks));
    // The comparison includes the order, and the checks below rely on it when they pick actions by
    // index.
    EXPECT_EQ(ids(actions), (std::vector<std::string>{"dockerPrune", "brewCleanup"}));
    // Refers into the vector, which is assigned anew further down; it must not be used after that.
    const CommandAction& docker = actions[0];
    // The context is named explicitly, so the command cannot end up at whichever one happens to be
    // selected.
    EXPECT_EQ(docker.commandLine(),
              (root / "usr/bin/docker").string() + " --context=default system prune -f");
    // The preview asks the same context as the command itself but only reports usage, so it can
    // run before the user agrees.
    EXPECT_EQ(docker.previewArguments,
              (std::vector<std::string>{"--context=default", "system", "df", "--format", "{{json .}}"}));
    EXPECT_EQ(docker.target, "Ziel: unix:///var/run/docker.sock (Docker-Kontext default)");
    EXPECT_FALSE(docker.unavailableReason);
    // Checked before the call below, since calling an empty function object would throw.
    ASSERT_TRUE(docker.argumentsNow);
    EXPECT_EQ(docker.argumentsNow(), docker.arguments);

    // This starts the script, and its fixed text proves that the file below the root ran and not
    // an installed tool.
    const auto run = CommandActionRunner::run(actions[1]);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "cleaned");

    // A selected developer folder whose simctl is missing falls back to Xcode's.
    tool(tree, "root/Applications/Xcode.app/Contents/Developer/usr/bin/simctl", "");
    // The folder passed in is not created below the root, so there is no simctl in it and the
    // search has to go on.
    actions = CommandActionCatalog::available(CommandActionCatalog::definitions(
        home, root, now, "/Library/Developer/CommandLineTools", {}, noLinks));
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[2].executable, root / "Applications/Xcode.app/Contents/Developer/usr/bin/simctl");

    // A remote Docker daemon: shown, never run.
    actions = CommandActionCatalog::available(CommandActionCatalog::definitions(
        home, root, now, std::nullopt, {{"DOCKER_HOST", "tcp://h:2376"}}, noLinks));
    // The action keeps its place in the list and carries a reason, so the user can see why it
    // cannot be run.
    ASSERT_TRUE(actions[0].unavailableReason);
    EXPECT_TRUE(actions[0].unavailableReason->starts_with("Nicht verfügbar: Dieser Docker-Kontext"));
    EXPECT_FALSE(CommandActionRunner::run(actions[0]).didStart);
}

TEST(CommandActionCatalogTests, EqualityAndResolution) {
    CommandActionDefinition definition{.id = "x", .title = "X", .toolName = "x", .arguments = {"a"}};
    const CommandAction plain = definition.resolved("/bin/x");
    EXPECT_EQ(plain.arguments, std::vector<std::string>{"a"});
    EXPECT_FALSE(plain.target);
    CommandAction retitled = plain;
    retitled.title = "Y";
    // Equality looks past the title, which is only wording, but not past the target: a command
    // that acts on something else is a different action.
    EXPECT_EQ(plain, retitled);
    definition.target = CommandTarget(std::string("Ziel"));
    EXPECT_FALSE(plain == definition.resolved("/bin/x"));
}

TEST(CommandActionCatalogTests, EmptyTrashRunsNoProgramAndNeverHereInATestProcess) {
    const CommandAction& action = CommandActionCatalog::emptyTrash();
    EXPECT_EQ(action.id, "emptyTrash");
    EXPECT_TRUE(action.isPermanent);
    EXPECT_TRUE(action.executable.empty());
    EXPECT_EQ(action.commandLine(),
              "Kein Befehl: Kestrane erledigt das selbst, ohne ein anderes Programm zu starten.");
    // The real home lies outside the temporary folder: a test process never empties its bins.
    if (!MaintenanceRunner::mayRunForReal() &&
        !UserHome::url().string().starts_with(fs::temp_directory_path().string())) {
        // Called only inside this condition. With a home below the temporary folder the same call
        // would really empty its bin.
        EXPECT_EQ(CommandActionRunner::run(action).output, MaintenanceRunner::testProcessRefusal().output);
    }
}

TEST(CommandActionCatalogTests, TheTrashReportCountsInSingularAndPlural) {
    const struct {
        std::size_t removed;
        std::size_t failed;
        const char* text;
    } cases[] = {
        {0, 0, "0 Objekte endgültig gelöscht."},
        {1, 0, "1 Objekt endgültig gelöscht."},
        {2, 1, "2 Objekte endgültig gelöscht. 1 Objekt ließ sich nicht löschen."},
        {1, 3, "1 Objekt endgültig gelöscht. 3 Objekte ließen sich nicht löschen."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandActionCatalog::trashEmptiedText(c.removed, c.failed), c.text);
}

// The test's own home lies below the temporary folder: its bin is emptied, while the bins of the
// machine's volumes are left alone.
TEST(CommandActionCatalogTests, EmptyTrashEmptiesTheTestHomesBin) {
    // The bin has the layout of the freedesktop.org trash: the objects lie in "files", and "info"
    // holds a .trashinfo file of the same name for each.
    const fs::path bin = UserHome::dataHome() / "Trash";
    // Has to come before anything is created, so a real bin is neither written to nor emptied.
    if (!CommandActionRunner::mayRun(bin)) GTEST_SKIP() << "the home lies outside the temporary folder";
    fs::create_directories(bin / "files/old folder");
    fs::create_directories(bin / "info");
    // A folder with content, because removing it takes more than deleting a single entry.
    std::ofstream(bin / "files/old folder/note.txt") << "x";
    // The path in the record is percent-encoded, so "old folder" appears as old%20folder, while
    // the record's own file name keeps the space.
    std::ofstream(bin / "info/old folder.trashinfo") << "[Trash Info]\nPath=/tmp/old%20folder\n";
    const CommandResult result = CommandActionRunner::run(CommandActionCatalog::emptyTrash());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // is_empty throws for a missing path, so both folders must survive and only their content may
    // go.
    EXPECT_TRUE(fs::is_empty(bin / "files"));
    EXPECT_TRUE(fs::is_empty(bin / "info"));
}

} // namespace
} // namespace kestrane
