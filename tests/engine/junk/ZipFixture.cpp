#include "tests/engine/junk/ZipFixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane::testing {

namespace {

// The tool's exit status, or -1 when it could not be started or did not exit.
int run(const char* program, std::vector<std::string> args, const std::filesystem::path& folder,
        bool quiet = false) {
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The complaints about a broken archive are the expected answer, not test output.
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // A fixed PATH keeps the user's environment out of the archive's making.
    char* env[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    const int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

void zipIn(const std::filesystem::path& folder, std::vector<std::string> args) {
    args.insert(args.begin(), {"zip", "-q", "-X"});
    ASSERT_EQ(run("/usr/bin/zip", std::move(args), folder), 0)
        << "zip failed or is missing (scripts/install-deps.sh installs it)";
}

bool unzipAccepts(const std::filesystem::path& zip) {
    EXPECT_EQ(::access("/usr/bin/unzip", X_OK), 0)
        << "unzip is missing (scripts/install-deps.sh installs it)";
    return run("/usr/bin/unzip", {"unzip", "-t", "-qq", "-P", "wrong", zip.string()}, zip.parent_path(),
               true) == 0;
}

} // namespace kestrane::testing
