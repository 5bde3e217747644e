/*
 * Checks how SystemChangeGuard tells commands that would change the system from harmless ones, by
 * program and arguments, shell text, working folder and links. Removing things below the temporary
 * folder counts as harmless, so each test makes a folder there and sets paths inside it against
 * paths outside.
 */
#include "engine/foundation/SystemChangeGuard.h"
#include "engine/foundation/TestProcess.h"
#include "tests/fixtures/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace kestrane {
namespace {

TEST(SystemChangeGuard, JudgesArgumentLists) {
    testing::TempDir dir;
    const std::string inside = (dir / "x").string();
    // Resolved first, as the temporary folder may itself be a link. Removing this root counts as a
    // change; only what lies below it is free.
    const std::string tempRoot = fs::canonical(fs::temp_directory_path()).string();
    struct Case {
        fs::path executable;
        std::vector<std::string> arguments;
        // Set by the caller to declare a command a change whatever it looks like, as with
        // /bin/true below.
        bool marked;
        bool changes;
    };
    // One operand outside is enough, even after a harmless one. env is looked through to the
    // program it starts, and the -c of head is not taken for a shell's.
    const Case cases[] = {
        {"/bin/rm", {"-rf", "/some/outside/path"}, false, true},
        {"/bin/rm", {"-rf", inside}, false, false},
        {"/usr/bin/rm", {"-f", "--", inside, "/etc/passwd"}, false, true},
        {"/bin/rm", {"-rf", (dir / "../../../etc").string()}, false, true},
        {"/bin/rm", {"-rf", tempRoot}, false, true},
        {"/bin/rmdir", {"/some/outside"}, false, true},
        {"/usr/bin/docker", {"system", "prune", "-af"}, false, true},
        {"/usr/bin/docker", {"image", "prune"}, false, true},
        {"/usr/bin/docker", {"ps", "-a"}, false, false},
        {"/usr/bin/env", {"FOO=1", "rm", "-rf", "/x"}, false, true},
        {"/usr/bin/pkexec", {"/bin/true"}, false, true},
        {"/usr/bin/killall", {"Dock"}, false, true},
        {"/bin/true", {}, true, true},
        {"/bin/sh", {"-c", "printf '%s' hello"}, false, false},
        {"/usr/bin/head", {"-c", "10", "/dev/zero"}, false, false},
        {"/work/main/build/helper/KestraneHelper", {"--root", inside}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable.string() + (c.arguments.empty() ? "" : " " + c.arguments.back()));
        EXPECT_EQ(SystemChangeGuard::changesSystem(c.executable, c.arguments, c.marked), c.changes);
        // This is a test process, so whatever changes the system is refused.
        EXPECT_TRUE(TestProcess::isActive());
        EXPECT_EQ(SystemChangeGuard::refuses(c.executable, c.arguments, c.marked), c.changes);
    }
}

TEST(SystemChangeGuard, JudgesShellTextCommandByCommand) {
    testing::TempDir dir;
    const std::string inside = (dir / "it's here").string();
    // Inside single quotes a quote can only be written by closing, escaping and reopening, so it's
    // becomes 'it'\''s'. This checks that the guard undoes the quoting before it judges the path.
    std::string quoted = "'";
    for (char c : inside)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    struct Case {
        std::string script;
        bool changes;
    };
    // Quoted text and comments are not commands, but substitutions inside double quotes are. What
    // cannot be known from the text, such as $TOOL as the program, counts as a change.
    const Case cases[] = {
        {"printf 'a; rm -rf /'", false},
        {"printf hi; rm -rf /some/outside", true},
        {"printf hi && /bin/rm -rf /some/outside 2>/dev/null", true},
        {"rm -rf " + quoted, false},
        {"rm -rf " + quoted + " >/dev/null 2>&1; echo done", false},
        {"rm -rf \"$HOME\"", true},
        {"rm -rf ~/Library", true},
        {"echo \"$(rm -rf /some/outside)\"", true},
        {"echo `docker system prune -f`", true},
        {"echo \"$(date)\" # rm -rf /", false},
        {"sh -c 'docker builder prune'", true},
        {"bash -ec \"sudo true\"", true},
        {"if true; then rm -rf /etc; fi", true},
        {"X=1 rm -rf /etc", true},
        {"$TOOL -rf /etc", true},
        {"eval 'rm -rf /etc'", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(SystemChangeGuard::changesSystem("/bin/sh", {"-c", c.script}, false), c.changes);
    }
}

TEST(SystemChangeGuard, ResolvesRelativeOperandsAndLinkedPrograms) {
    testing::TempDir dir;
    // The last argument is the working folder: the same "x" is harmless below the temporary folder
    // and a change below the root.
    EXPECT_FALSE(SystemChangeGuard::changesSystem("/bin/rm", {"-rf", "x"}, false, dir.path()));
    EXPECT_TRUE(SystemChangeGuard::changesSystem("/bin/rm", {"-rf", "x"}, false, "/"));
    EXPECT_TRUE(SystemChangeGuard::changesSystem("/bin/rm", {"-rf", "../../../../etc"}, false, dir.path()));

    // A harmless name that leads to the remover is judged as the remover.
    fs::create_symlink(fs::canonical("/bin/rm"), dir / "tidy");
    EXPECT_TRUE(SystemChangeGuard::changesSystem(dir / "tidy", {"/some/outside"}, false));
    // The linked name is not refused as such; its operands are judged just as for rm.
    EXPECT_FALSE(SystemChangeGuard::changesSystem(dir / "tidy", {(dir / "y").string()}, false));

    // Removing a link inside the temporary folder that points outside is judged by its target.
    fs::create_directory_symlink("/etc", dir / "etc-link");
    EXPECT_TRUE(SystemChangeGuard::changesSystem("/bin/rm", {"-rf", (dir / "etc-link/").string()}, false));
}

} // namespace
} // namespace kestrane
