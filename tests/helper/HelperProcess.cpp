/*
 * Runs the helper binary as a child process by fork and exec, then collects its exit status by
 * polling. The status is kept once the child is reaped, and both wait() and the destructor look at
 * it before touching the pid again.
 */
#include "tests/helper/HelperProcess.h"

#include "tests/fixtures/Unprivileged.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrane::testing {

bool becomeNobody() {
    return dropToNobody();
}

HelperProcess::HelperProcess(const std::vector<std::string>& arguments,
                             const std::filesystem::path& errorFile, bool asNobody)
    : errorFile_(errorFile) {
    std::vector<std::string> words{KESTRANE_HELPER_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers reach into the strings of `words`, which must not grow or change from here
    // until exec.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    if (asNobody) {
        // Looked up before the fork, so the child needs no name service; should it fail here, the
        // child's own attempt fails too and it exits 99.
        try {
            nobody();
        } catch (const std::exception&) {
        }
    }
    // Opened before the child drops its rights, so nobody needs no access to the path. The copy
    // made by dup2 lacks the close-on-exec flag and survives exec.
    const int errors = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (errors < 0) throw std::runtime_error("cannot create " + errorFile.string());
    pid_ = ::fork();
    if (pid_ == 0) {
        if (asNobody && !becomeNobody()) ::_exit(99);
        ::dup2(errors, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(98);
    }
    ::close(errors);
    if (pid_ < 0) throw std::runtime_error("fork failed");
}

HelperProcess::~HelperProcess() {
    // A reaped pid may already belong to another process, so it must not be signalled.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
    }
}

std::optional<int> HelperProcess::wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!status_) {
        int raw = 0;
        const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // A child ended by SIGKILL (9) gives 137.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        // Tested after the poll, so a zero limit still looks once.
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

std::string HelperProcess::errors() const {
    std::ifstream in(errorFile_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace kestrane::testing
