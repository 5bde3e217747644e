/*
 * Builds zip archives for tests by spawning the system's zip tool in a chosen folder and waiting
 * for it; a failed start or exit fails the running test.
 */
#include "tests/junk/ZipFixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane::testing {

void zipIn(const std::filesystem::path& folder, std::vector<std::string> args) {
    args.insert(args.begin(), {"zip", "-q", "-X"});
    // The pointers lead into the strings of args, so args must not change between here and the
    // spawn.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child changes folder; the test process keeps its own working folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // A fixed PATH keeps the user's environment out of the archive's making.
    char* env[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    const int spawned = ::posix_spawn(&pid, "/usr/bin/zip", &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0) << "zip is missing (scripts/install-deps.sh installs it)";
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace kestrane::testing
