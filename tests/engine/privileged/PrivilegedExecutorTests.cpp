/*
 * Checks how a privileged job is verified and then carried out. An executor compares the job's
 * command text with the one its request stands for. It then either hands that text to a shell or,
 * for an ownership job, changes the bundle's owner directly. The tests work on a temporary system
 * root and follow that path from the executor through the prepared shell to the ownership change
 * itself. Shell runs are recorded, refused, or made on a copy of the command without its
 * system-changing mark. Exit code -1 stands for a refusal, 1 for a bundle that could not be
 * opened.
 */
#include "engine/foundation/SystemChangeGuard.h"
#include "engine/foundation/ToolProcess.h"
#include "engine/privileged/AppOwnership.h"
#include "engine/privileged/PrivilegedExecutor.h"
#include "engine/privileged/PrivilegedRemover.h"
#include "engine/privileged/PrivilegedShell.h"
#include "tests/engine/privileged/PrivilegedFixture.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using kestrane::AppOwnership;
using kestrane::CommandResult;
using kestrane::FileID;
using kestrane::PrivilegedExecutor;
using kestrane::PrivilegedJob;
using kestrane::PrivilegedRequest;
using kestrane::PrivilegedShell;
using kestrane::SystemChangeGuard;
using kestrane::ToolProcess;
using kestrane::testing::PrivilegedRoot;
using Kind = kestrane::SystemSafetyPolicy::Kind;

namespace {

// An executor over the fixture whose run steps only record what they were given.
struct RecordingExecutor {
    // Both steps capture `this`, so the object has to stay where it was built: a copy would carry
    // lambdas that still write to the vectors of the first object.
    explicit RecordingExecutor(const PrivilegedRoot& fixture) : executor(fixture.tree.root()) {
        executor.execute = [this](const std::string& text) {
            executed.push_back(text);
            // The fixed output lets a test see that perform() hands the result of this step back
            // to its caller.
            return CommandResult(0, "ran");
        };
        executor.giveFolder = [this](const std::string& path, std::uint32_t uid, const FileID&,
                                     const std::set<std::uint32_t>&) {
            // Keeps the path and the new owner only, as in ".../Example.app to 502"; the identity
            // and the trusted owners are dropped and need the live tests further down.
            given.push_back(path + " to " + std::to_string(uid));
            return CommandResult(0, "");
        };
    }
    PrivilegedExecutor executor;
    std::vector<std::string> executed;
    std::vector<std::string> given;
};

// The two refusals come before the allowed run, so that an empty `executed` proves neither of them
// reached the shell step.
TEST(PrivilegedExecutor, RunsOnlyTheVerifiedTextAndNothingForARefusalAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    PrivilegedRoot fixture;
    RecordingExecutor recording(fixture);
    const std::string item = fixture.path("Library/Caches/com.example.app");
    // The comparison covers the whole text, so this has to match what the request yields character
    // by character: the path in single quotes, after the "--".
    const std::string text = "/bin/rm -rf -- '" + item + "'";

    // The request is the same as in the allowed run below; only the appended command differs,
    // which makes the text the sole reason for the refusal.
    const auto refused = recording.executor.perform(PrivilegedJob(
        PrivilegedRequest::removal(Kind::junk, {item}, {FileID::of(item)}), text + "; /bin/rm -rf /"));
    EXPECT_EQ(refused.exitCode, -1);
    EXPECT_EQ(refused.output,
              "Nicht ausgeführt: Der Befehl entspricht nicht dem, den die Bestätigung gezeigt hat.");
    EXPECT_TRUE(refused.didStart);
    EXPECT_FALSE(refused.notice);
    // The answer names the unknown task rather than a command that does not match, although
    // "/bin/true" belongs to no request either.
    const auto unknown = recording.executor.perform(
        PrivilegedJob(PrivilegedRequest::maintenance({"bogus"}, "T"), "/bin/true"));
    EXPECT_EQ(unknown.output, "Der Helfer kennt die Aufgabe bogus nicht.");
    EXPECT_TRUE(recording.executed.empty());

    const auto ran = recording.executor.perform(
        PrivilegedJob(PrivilegedRequest::removal(Kind::junk, {item}, {FileID::of(item)}), text), 501);
    EXPECT_EQ(ran.output, "ran");
    // One entry, unchanged: the text ran once and nothing was added to it.
    EXPECT_EQ(recording.executed, std::vector<std::string>{text});
    EXPECT_TRUE(recording.given.empty());
}

// The job is consistent in itself, with 502 in both request and command. Only the calling user
// varies between the two runs, and the job is accepted only when that user is the new owner.
TEST(PrivilegedExecutor, OwnershipChangesNameTheCallerAndRunNoShellAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    PrivilegedRoot fixture;
    fixture.tree.app("Applications", "Example", "com.example.app");
    // The fixture's constructor set the modes of the folders that existed then; the bundle's
    // folders came later and may carry whatever the umask left, so they are set to 0755 here.
    fixture.tighten();
    RecordingExecutor recording(fixture);
    const std::string app = fixture.path("Applications/Example.app");
    const PrivilegedJob job(PrivilegedRequest::ownApp(app, 502, *FileID::of(app)),
                            AppOwnership::command(app, 502));

    const auto otherCaller = recording.executor.perform(job, 501);
    EXPECT_EQ(otherCaller.exitCode, -1);
    EXPECT_EQ(otherCaller.output,
              "Der Helfer entfernt " + app + " nicht: Der Ort steht nicht auf der Freigabeliste.");
    EXPECT_TRUE(recording.given.empty());

    // The job does carry a command text, yet an ownership job ends in giveFolder and leaves the
    // shell step unused.
    EXPECT_EQ(recording.executor.perform(job, 502).exitCode, 0);
    EXPECT_EQ(recording.given, std::vector<std::string>{app + " to 502"});
    EXPECT_TRUE(recording.executed.empty());
}

// The live hand-over changes only the bundle the user confirmed: whatever lies at its name by the
// time the helper acts, after its own check passed, stays as it was.
TEST(PrivilegedExecutor, HandsOverOnlyTheConfirmedBundleAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    PrivilegedRoot fixture;
    const fs::path app = fixture.tree.app("Applications", "Victim", "com.example.victim");
    const fs::path other = fixture.tree.app("Applications", "Other", "com.example.other");
    fixture.tighten();
    const FileID confirmed = *FileID::of(app);
    // Uses lstat so that a link reports its own owner, not that of its target. A failed call
    // yields the highest uid, which equals neither 0 nor 502 and so fails either expectation.
    const auto ownerOf = [](const fs::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
    };
    const auto exchange = [&](const fs::path& with) {
        // RENAME_EXCHANGE swaps two existing names in one step, so a second call with the same
        // argument restores the first state. The assertion leaves only this lambda, not the test.
        ASSERT_EQ(::renameat2(AT_FDCWD, app.c_str(), AT_FDCWD, with.c_str(), RENAME_EXCHANGE), 0);
    };
    // Points at the other bundle, so following it during the hand-over would show up as a changed
    // owner of Other.
    const fs::path link = fixture.tree.symlink("Applications/Link.app", other);

    struct Case {
        const char* name;
        std::optional<FileID> sent; // none: the confirmed bundle
        std::optional<fs::path> exchangedAfterCheck;
        int exitCode;
        std::string output; // for a refusal; a failure to open says the system's text
    };
    const std::string notConfirmed = PrivilegedJob::Refusal::notConfirmed(app.string()).text();
    const std::vector<Case> cases{
        {"the confirmed bundle", std::nullopt, std::nullopt, 0, ""},
        {"another bundle's identity", *FileID::of(other), std::nullopt, -1, notConfirmed},
        {"another bundle put in its place after the check", std::nullopt, other, -1, notConfirmed},
        {"a link put in its place after the check", std::nullopt, link, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new executor for each case keeps a `verified` hook from reaching the next one.
        // giveFolder is not replaced, so the real ownership change runs.
        PrivilegedExecutor executor(fixture.tree.root());
        // Records that the hook really ran. If the check had refused first, an unconditional
        // second exchange would swap the bundles instead of restoring them.
        bool exchanged = false;
        if (c.exchangedAfterCheck)
            executor.verified = [&](const PrivilegedJob&) {
                exchange(*c.exchangedAfterCheck);
                exchanged = true;
            };
        const PrivilegedJob job(PrivilegedRequest::ownApp(app.string(), 502, c.sent.value_or(confirmed)),
                                AppOwnership::command(app.string(), 502));
        const CommandResult result = executor.perform(job, 502);
        // Has to come before the owners are read: only then does `app` name the confirmed bundle
        // again and `other` the one that lay in its place.
        if (exchanged) exchange(*c.exchangedAfterCheck);
        EXPECT_EQ(result.exitCode, c.exitCode);
        if (c.exitCode == -1) {
            EXPECT_EQ(result.output, c.output);
        }
        if (c.exitCode == 0) {
            EXPECT_EQ(ownerOf(app), 502u);
            // Gives the bundle back to root for the next case, whose check would otherwise meet a
            // bundle owned by 502. A group of -1 leaves the group as it is.
            ASSERT_EQ(::lchown(app.c_str(), 0, static_cast<gid_t>(-1)), 0);
        } else {
            EXPECT_EQ(ownerOf(app), 0u);
        }
        EXPECT_EQ(ownerOf(other), 0u);
        EXPECT_EQ(*FileID::of(app), confirmed) << "the exchange was not undone";
    }
}

// Here neither step is replaced. The job passes verification, and it is the guard behind the
// default shell step that stops it, as its message shows.
TEST(PrivilegedExecutor, DefaultRunRefusesInATestProcessAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    PrivilegedRoot fixture;
    const std::string item = fixture.path("Library/Caches/com.example.app");
    const PrivilegedExecutor executor(fixture.tree.root());
    const auto result = executor.perform(PrivilegedJob(
        PrivilegedRequest::removal(Kind::junk, {item}, {FileID::of(item)}), "/bin/rm -rf -- '" + item + "'"));
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.output, SystemChangeGuard::refusalMessage());
    EXPECT_TRUE(fs::exists(item)); // nothing ran

    // Harmless text is refused just the same: the privileged shell is system-changing as such.
    const fs::path marker = fixture.tree / "marker";
    const auto harmless = PrivilegedExecutor::runShell("/usr/bin/touch '" + marker.string() + "'");
    EXPECT_EQ(harmless.exitCode, -1);
    EXPECT_EQ(harmless.output, SystemChangeGuard::refusalMessage());
    EXPECT_FALSE(fs::exists(marker));
}

// --- the prepared shell run ----------------------------------------------------------------------

// Runs a prepared command for real, without the system-changing mark, to see what the shell sees.
std::string runUnmarked(const PrivilegedShell& shell) {
    auto command = shell.command();
    // Works on a copy, because a marked command would be refused in a test process. The shell
    // object must outlive the run, since a long text lies in a file that goes away with it.
    command.systemChanging = false;
    ToolProcess process(command, true);
    const auto result = process.run(std::chrono::seconds(30));
    EXPECT_TRUE(result.succeeded()) << result.text();
    return result.text();
}

TEST(PrivilegedShell, RunsShellTextWithExactlyTheDesignedSurroundings) {
    // Each of the three commands reports one thing: env the variables, cat whether standard input
    // ends, and echo the exit code of cat.
    const PrivilegedShell shell("/usr/bin/env; /bin/cat; echo \"in=$?\"");
    const auto& command = shell.command();
    EXPECT_EQ(command.executable, "/bin/sh");
    ASSERT_EQ(command.arguments.size(), 2u);
    EXPECT_EQ(command.arguments[0], "-c");
    EXPECT_EQ(command.standardInput, "/dev/null");
    EXPECT_TRUE(command.systemChanging);
    EXPECT_FALSE(shell.scriptFile());
    const std::map<std::string, std::string> designed{{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
                                                      {"LANG", "en_US.UTF-8"}};
    EXPECT_EQ(command.environment, designed);

    // The shell itself adds PWD (and dash no more); the command sees nothing inherited.
    std::istringstream lines(runUnmarked(shell));
    std::set<std::string> names;
    std::string line;
    std::string last;
    while (std::getline(lines, line)) {
        // Takes the name before the first "=", so "LANG=en_US.UTF-8" gives "LANG". The "in=" line
        // comes from echo and is no variable.
        if (line.find('=') != std::string::npos && line.rfind("in=", 0) != 0)
            names.insert(line.substr(0, line.find('=')));
        last = line;
    }
    names.erase("PWD");
    EXPECT_EQ(names, (std::set<std::string>{"LANG", "PATH"}));
    EXPECT_EQ(last, "in=0"); // cat read end of file at once
}

TEST(PrivilegedShell, TextBeyondOneArgumentRunsWholeFromAPrivateFile) {
    // 200 KiB of comment between two commands: cut anywhere, the second echo would not run.
    std::string text = "echo first\n# ";
    text.append(200 * 1024, 'x');
    text += "\necho last";
    ASSERT_GT(text.size() + 1, PrivilegedShell::argumentLimit);

    // Declared outside the block so that the folder can still be looked up after the shell object
    // is gone.
    fs::path folder;
    {
        const PrivilegedShell shell(text);
        ASSERT_TRUE(shell.scriptFile());
        folder = shell.scriptFile()->parent_path();
        const auto& command = shell.command();
        EXPECT_EQ(command.executable, "/bin/sh");
        EXPECT_EQ(command.arguments, std::vector<std::string>{shell.scriptFile()->string()});
        EXPECT_TRUE(command.systemChanging);
        EXPECT_EQ(command.environment, PrivilegedShell::environment());

        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so none of
        // those may be set either.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
        // lstat instead of stat: a link in place of the script would not count as a regular file.
        ASSERT_EQ(::lstat(shell.scriptFile()->c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        std::ifstream in(*shell.scriptFile(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);

        EXPECT_EQ(runUnmarked(shell), "first\nlast\n");
    }
    // The destructor removes the script together with its folder.
    EXPECT_FALSE(fs::exists(folder));

    // At exactly the limit the text still travels as the argument.
    const std::string fits(PrivilegedShell::argumentLimit - 1, ':');
    // The limit counts the terminating NUL: limit - 1 characters still fit, and one more colon
    // moves the text to a file.
    EXPECT_FALSE(PrivilegedShell(fits).scriptFile());
    EXPECT_TRUE(PrivilegedShell(fits + ":").scriptFile());
}

TEST(PrivilegedShell, TextWithANulByteIsNotRun) {
    // The explicit length carries the NUL into the string; built from the bare literal, the text
    // would end after "echo a" and look harmless.
    const auto result = PrivilegedExecutor::runShell(std::string("echo a\0; /bin/rm -rf /x", 22));
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.output, "Der Befehl enthält ein Nullzeichen und wird nicht ausgeführt.");
}

// --- ownership change through a descriptor --------------------------------------------------------

TEST(AppOwnership, GiveChangesOnlyTheCheckedFolderAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    PrivilegedRoot fixture;
    const fs::path app = fixture.tree.app("Applications", "Example", "com.example.app");
    fixture.tighten();
    const std::set<std::uint32_t> trusted{0};

    const FileID bundle = *FileID::of(app);
    // Calls the ownership change directly, without the executor's check before it, so each result
    // below comes from give() itself.
    const auto given = AppOwnership::give(app.string(), 501, bundle, trusted);
    EXPECT_EQ(given.exitCode, 0) << given.output;
    EXPECT_EQ(given.output, "");
    struct stat info {};
    ASSERT_EQ(::lstat(app.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 501u);
    EXPECT_EQ(info.st_gid, 0u);
    ASSERT_EQ(::lstat((app / "Contents").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u); // no recursion

    // Now owned by 501, it is no longer a trusted folder.
    const auto again = AppOwnership::give(app.string(), 502, bundle, trusted);
    // Refused with -1 although identity and path still match: the owner is now 501, and the
    // trusted set holds only 0.
    EXPECT_EQ(again.exitCode, -1);
    EXPECT_EQ(again.output,
              "Der Helfer entfernt " + app.string() + " nicht: Der Ort steht nicht auf der Freigabeliste.");

    // A link in place of the bundle is not followed; a path through a link is not the opened one.
    const fs::path other = fixture.tree.app("Applications", "Other", "com.example.other");
    fixture.tree.symlink("Applications/Linked.app", other);
    fixture.tree.symlink("Apps", fixture.tree / "Applications");
    // The identity sent is that of the link's target, so it cannot be the reason for the failure;
    // the open itself fails, hence 1 and not -1.
    const auto viaLink = AppOwnership::give((fixture.tree / "Applications/Linked.app").string(), 501,
                                            *FileID::of(other), trusted);
    EXPECT_EQ(viaLink.exitCode, 1);
    EXPECT_FALSE(viaLink.output.empty());
    const std::string throughLink = (fixture.tree / "Apps/Other.app").string();
    EXPECT_EQ(AppOwnership::give(throughLink, 501, *FileID::of(other), trusted).exitCode, -1);
    ASSERT_EQ(::lstat(other.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);

    EXPECT_EQ(AppOwnership::give((fixture.tree / "Applications/Missing.app").string(), 501, bundle, trusted)
                  .exitCode,
              1);
}

} // namespace
