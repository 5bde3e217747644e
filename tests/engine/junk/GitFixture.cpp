/*
 * Starts the git tool as a child process with a fixed environment and collects its exit status and
 * output. tryRun does the work and reports trouble through its return value; run turns a non-zero
 * status into a failure of the current test, and init and commit are built on run. Between calls
 * the object keeps just the home folder, so one command hands its results to the next on disk:
 * commit needs a folder that init has already made a repository.
 */
#include "tests/engine/junk/GitFixture.h"

#include <array>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane::testing {

namespace fs = std::filesystem;

int GitFixture::tryRun(const fs::path& folder, const std::vector<std::string>& args,
                       std::string* output) const {
    // Options given with -c belong to git itself and must come before the subcommand, so the
    // caller's arguments are appended last.
    std::vector<std::string> argv = {"git",
                                     "-c",
                                     "user.name=Kestrane Test",
                                     "-c",
                                     "user.email=test@kestrane.invalid",
                                     "-c",
                                     "init.defaultBranch=main",
                                     "-c",
                                     "protocol.file.allow=always"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::vector<std::string> env = {"GIT_CONFIG_NOSYSTEM=1", "HOME=" + home_.string(),
                                          "PATH=/usr/bin:/bin", "LANG=C", "GIT_TERMINAL_PROMPT=0"};
    // These pointers borrow the text of `argv` and `env`, so neither may change before the spawn.
    // Both arrays must end in a null pointer.
    std::vector<char*> argvp, envp;
    for (const auto& a : argv)
        argvp.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    argvp.push_back(nullptr);
    envp.push_back(nullptr);

    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    // The child performs these actions in the order they are added. The pipe therefore has to be
    // copied onto 1 and 2 before its original descriptors are closed. Changing the folder here
    // leaves the test process where it is.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, "/usr/bin/git", &actions, nullptr, argvp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string text;
    std::array<char, 4096> buffer{};
    // Reading ends once no write end is open, which is why the parent has closed its own. It comes
    // before waitpid because a child that fills the pipe would otherwise wait for a reader while
    // the parent waits for it.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer.data(), buffer.size())) > 0;)
        text.append(buffer.data(), got);
    ::close(pipeFds[0]);
    // Checked after the pipe is closed, so that a failed start leaves no descriptor open. There is
    // no child to wait for then, and `output` stays as it was.
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output) *output = text;
    // A child ended by a signal has no exit status and counts as -1, like one that could not be
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void GitFixture::run(const fs::path& folder, const std::vector<std::string>& args) const {
    std::string output;
    const int status = tryRun(folder, args, &output);
    std::string line;
    for (const auto& a : args)
        line += " " + a;
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller's next lines still
    // run.
    if (status != 0)
        ADD_FAILURE() << "git" << line << " in " << folder << " failed (" << status << "): " << output;
}

void GitFixture::init(const fs::path& folder, bool sha256) const {
    fs::create_directories(folder);
    if (sha256)
        run(folder, {"init", "-q", "--object-format=sha256"});
    else
        run(folder, {"init", "-q"});
}

void GitFixture::commit(const fs::path& folder, const std::vector<std::string>& paths) const {
    // The "--" ends the options, so a path that begins with a dash is still taken as a path. The
    // commit afterwards takes in everything staged, including what was staged before this call.
    std::vector<std::string> add = {"add", "-f", "--"};
    add.insert(add.end(), paths.begin(), paths.end());
    run(folder, add);
    run(folder, {"commit", "-q", "-m", "fixture"});
}

} // namespace kestrane::testing
