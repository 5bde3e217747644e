/*
 * Starts programs with posix_spawn and follows each one through a pidfd. spawn() fills in the pid
 * and the descriptor; polling, signalling and the final wait then work on that descriptor, so
 * wait() has to come before close(). Closing neither ends nor collects the child. The flag
 * collected_ links wait() and signal(): once the child is reaped its pid may belong to another
 * process, so the group is no longer signalled.
 */
#include "platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrane {

namespace {

// Direct system calls: the C library's own declarations of these lack C linkage in some versions.
int openProcessFd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

int signalProcessFd(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U));
}

// posix_spawn's C interfaces, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // A copy would destroy the same spawn objects a second time.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

ChildProcess::~ChildProcess() {
    close();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), descriptor_(other.descriptor_), collected_(other.collected_.load()) {
    // The emptied source closes nothing in its destructor and has no pid left to signal a group
    // by.
    other.pid_ = -1;
    other.descriptor_ = -1;
    other.collected_ = false;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Gives up the descriptor held so far; the process behind it keeps running.
        close();
        pid_ = other.pid_;
        descriptor_ = other.descriptor_;
        collected_ = other.collected_.load();
        other.pid_ = -1;
        other.descriptor_ = -1;
        other.collected_ = false;
    }
    return *this;
}

std::optional<ChildProcess::Failure> ChildProcess::spawn(const Spawn& spawn, ChildProcess& child) {
    const std::string executable = spawn.executable.string();

    SpawnSetup setup;
    // The child carries these actions out in the order they are added. The streams are put in
    // place first and closefrom comes last, since it would otherwise close spawn.standardOutput
    // before it is duplicated. A relative standardInput is opened before the change of folder, so
    // it resolves against this process's folder.
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, spawn.standardInput.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, spawn.standardOutput, STDOUT_FILENO);
    if (spawn.errorsToOutput)
        posix_spawn_file_actions_adddup2(&setup.actions, spawn.standardOutput, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (spawn.workingFolder)
        posix_spawn_file_actions_addchdir_np(&setup.actions, spawn.workingFolder->c_str());
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    // A group of its own, whose id is the child's pid, so a signal also reaches what it started.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    // Without these flags the mask, the signal defaults and the group set above would be ignored.
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> arguments = spawn.arguments;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Both a null pointer and an absent map mean this process's environment; a map that is present
    // but empty starts the child with no variables at all.
    const bool ownEnvironment = spawn.environment && *spawn.environment;
    std::vector<std::string> environment;
    std::vector<char*> envp;
    if (ownEnvironment) {
        for (const auto& [name, value] : **spawn.environment)
            environment.push_back(name + "=" + value);
        // Pointers are taken only once the vector is complete, because growing it moves the
        // strings.
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(),
                                    ownEnvironment ? envp.data() : environ);
    if (error != 0) return Failure{Failure::Stage::start, error};

    // An exited child keeps its pid until it is reaped, so even a program that ended at once can
    // still be opened here.
    const int descriptor = openProcessFd(pid);
    if (descriptor < 0) {
        // Saved first, as kill and waitpid may overwrite errno.
        const int watchError = errno;
        // Not reaped yet, so the id is still this child's.
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return Failure{Failure::Stage::watch, watchError};
    }
    // Reached only on success: a failed spawn leaves whatever `child` held before untouched.
    child.close();
    child.pid_ = pid;
    child.descriptor_ = descriptor;
    child.collected_ = false;
    return std::nullopt;
}

// Polls with a timeout of zero, so it never blocks. It does not collect the child; that is left to
// wait().
bool ChildProcess::hasExited() const {
    pollfd exitWatch{descriptor_, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&exitWatch, 1, 0)) < 0 && errno == EINTR) {
    }
    return ready != 0;
}

// May return early when a signal interrupts the poll, and reports nothing, so the caller has to
// ask hasExited() afterwards. A negative time waits without limit.
void ChildProcess::waitForExit(int milliseconds) const {
    pollfd exitWatch{descriptor_, POLLIN, 0};
    ::poll(&exitWatch, 1, milliseconds);
}

void ChildProcess::signal(int signal) const {
    // The child also belongs to the group signalled below, so it can get the same signal twice.
    signalProcessFd(descriptor_, signal);
    // Until the child is collected its pid cannot be taken by another process, and a group id
    // stays reserved while any member lives, so the group is still the one the child leads.
    if (!collected_ && pid_ > 0) ::kill(-pid_, signal);
}

int ChildProcess::wait() const {
    siginfo_t info{};
    int status;
    while ((status = ::waitid(P_PIDFD, static_cast<id_t>(descriptor_), &info, WEXITED)) < 0 &&
           errno == EINTR) {
    }
    if (status < 0) return -1;
    collected_ = true;
    // si_status holds the exit code or the signal number, depending on si_code: exit(3) gives 3,
    // an end by SIGKILL (9) gives 137.
    if (info.si_code == CLD_EXITED) return info.si_status;
    return 128 + info.si_status;
}

// May be called repeatedly. The pid stays readable through pid().
void ChildProcess::close() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
}

std::optional<std::size_t> ChildProcess::bytesWaiting(int pipe) {
    int waiting = 0;
    if (::ioctl(pipe, FIONREAD, &waiting) != 0) return std::nullopt;
    // Clamped before the conversion, which would turn a negative count into a huge one.
    return static_cast<std::size_t>(std::max(waiting, 0));
}

} // namespace kestrane
