#include "engine/foundation/ToolProcess.h"

#include "engine/foundation/SystemChangeGuard.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unicode/ustring.h>
#include <unistd.h>

extern char** environ;

namespace kestrane {

namespace {

constexpr std::size_t readBufferSize = 65536;
constexpr int pollMilliseconds = 50;
constexpr auto killGrace = std::chrono::seconds(2);

std::string systemMessage(int error) {
    return std::generic_category().message(error);
}

// Direct system calls: the C library's own declarations of these lack C linkage in some versions.
int openProcessFd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

int signalProcessFd(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U));
}

void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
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
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

std::string ToolProcess::Result::text() const {
    if (output.empty()) return {};
    const auto* bytes = reinterpret_cast<const char*>(output.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(output.size(), INT32_MAX));
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8WithSub(nullptr, 0, &units, bytes, length, 0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), units, nullptr, bytes, length, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    int32_t utf8Length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &utf8Length, wide.data(), units, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    std::string result(static_cast<std::size_t>(utf8Length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(result.data(), utf8Length, nullptr, wide.data(), units, &status);
    return U_FAILURE(status) ? std::string{} : result;
}

ToolProcess::ToolProcess(ToolCommand command, bool mergeErrors, int signal, Observer atCheckpoint)
    : command_(std::move(command)), mergeErrors_(mergeErrors), signal_(signal),
      atCheckpoint_(std::move(atCheckpoint)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
        readEnd_ = ends[0];
        writeEnd_ = ends[1];
    } else {
        pipeError_ =
            fmt::format("Keine Pipe für „{}“: {}", command_.executable.string(), systemMessage(errno));
    }
}

ToolProcess::~ToolProcess() {
    abandon();
    closePipe();
}

void ToolProcess::closePipe() {
    closeQuietly(readEnd_);
    closeQuietly(writeEnd_);
}

std::string ToolProcess::launchLocked() {
    if (readEnd_ < 0) return pipeError_;
    const std::string executable = command_.executable.string();

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, command_.standardInput.c_str(), O_RDONLY,
                                     0);
    posix_spawn_file_actions_adddup2(&setup.actions, writeEnd_, STDOUT_FILENO);
    if (mergeErrors_)
        posix_spawn_file_actions_adddup2(&setup.actions, writeEnd_, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (command_.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&setup.actions, command_.workingDirectory->c_str());
    // The tool gets its three standard streams and nothing else of this process.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    // Start the tool with default signal handling, whatever this process blocks or ignores.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (std::string& argument : command_.arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    std::vector<char*> envp;
    if (command_.environment) {
        for (const auto& [name, value] : *command_.environment)
            environment.push_back(name + "=" + value);
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(),
                                    command_.environment ? envp.data() : environ);
    if (error != 0)
        return fmt::format("„{}“ konnte nicht gestartet werden: {}", executable, systemMessage(error));

    const int pidfd = openProcessFd(pid);
    if (pidfd < 0) {
        // Not reaped yet, so the id is still this child's.
        const std::string message =
            fmt::format("„{}“ konnte nicht überwacht werden: {}", executable, systemMessage(errno));
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return message;
    }
    pid_ = pid;
    pidfd_ = pidfd;
    return {};
}

bool ToolProcess::isRunningLocked() const {
    if (pidfd_ < 0 || isFinished_) return false;
    // A process file descriptor becomes readable once the process has exited.
    pollfd exitWatch{pidfd_, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&exitWatch, 1, 0)) < 0 && errno == EINTR) {
    }
    return ready == 0;
}

bool ToolProcess::isRunning() {
    std::lock_guard guard(lock_);
    return isRunningLocked();
}

bool ToolProcess::endLocked() {
    if (isFinished_ || signalled_ || !isRunningLocked()) return false;
    signalled_ = Clock::now();
    signalProcessFd(pidfd_, signal_);
    return true;
}

bool ToolProcess::end() {
    std::lock_guard guard(lock_);
    return endLocked();
}

void ToolProcess::cancel() {
    std::lock_guard guard(lock_);
    isCancelled_ = true;
    endLocked();
}

void ToolProcess::killAfterGraceLocked() {
    if (signalled_ && Clock::now() - *signalled_ >= killGrace && isRunningLocked())
        signalProcessFd(pidfd_, SIGKILL);
}

void ToolProcess::takeWaiting(std::vector<std::uint8_t>& output, std::vector<std::uint8_t>& buffer) {
    int waiting = 0;
    if (::ioctl(readEnd_, FIONREAD, &waiting) == 0) {
        auto left = static_cast<std::size_t>(std::max(waiting, 0));
        while (left > 0) {
            const ssize_t got = ::read(readEnd_, buffer.data(), std::min(left, buffer.size()));
            if (got > 0) {
                output.insert(output.end(), buffer.begin(), buffer.begin() + got);
                left -= static_cast<std::size_t>(got);
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        return;
    }
    pollfd readable{readEnd_, POLLIN, 0};
    if (::poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN) != 0) {
        const ssize_t got = ::read(readEnd_, buffer.data(), buffer.size());
        if (got > 0) output.insert(output.end(), buffer.begin(), buffer.begin() + got);
    }
}

int ToolProcess::reap() {
    siginfo_t info{};
    int status;
    while ((status = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED)) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard guard(lock_);
        isFinished_ = true;
        closeQuietly(pidfd_);
    }
    if (status < 0) return -1;
    if (info.si_code == CLD_EXITED) return info.si_status;
    return 128 + info.si_status;
}

// Leaves no child behind when a run is left early by an exception.
void ToolProcess::abandon() {
    {
        std::lock_guard guard(lock_);
        if (pidfd_ < 0 || isFinished_) return;
        signalProcessFd(pidfd_, SIGKILL);
    }
    reap();
}

ToolProcess::Result ToolProcess::run(std::optional<Seconds> limit, std::stop_token stop) {
    std::stop_callback onStop(stop, [this] { cancel(); });

    std::string launchError;
    {
        std::lock_guard guard(lock_);
        if (hasRun_) return {Ending::notStarted("Ein Werkzeuglauf kann nicht wiederholt werden."), {}};
        hasRun_ = true;
        if (isCancelled_) {
            closePipe();
            return {Ending::cancelled(), {}};
        }
        if (SystemChangeGuard::refuses(command_.executable, command_.arguments, command_.systemChanging,
                                       command_.workingDirectory.value_or(std::filesystem::path{}))) {
            closePipe();
            return {Ending::notStarted(SystemChangeGuard::refusalMessage()), {}};
        }
        launchError = launchLocked();
    }
    if (!launchError.empty()) {
        closePipe();
        return {Ending::notStarted(std::move(launchError)), {}};
    }

    try {
        closeQuietly(writeEnd_);
        // A plain time point (the latest one without a limit) rather than an optional: the
        // optimiser cannot see that the flag below guards every read of an optional's value.
        const Clock::time_point deadline =
            limit ? Clock::now() + std::chrono::duration_cast<Clock::duration>(*limit)
                  : Clock::time_point::max();
        std::vector<std::uint8_t> output;
        std::vector<std::uint8_t> buffer(readBufferSize);
        bool limitHandled = !limit;
        bool timedOut = false;

        for (;;) {
            if (atCheckpoint_) atCheckpoint_(Checkpoint::beforeEndCheck);
            if (!isRunning()) {
                takeWaiting(output, buffer);
                break;
            }
            if (atCheckpoint_) atCheckpoint_(Checkpoint::beforeLimitCheck);
            if (!limitHandled && Clock::now() >= deadline) {
                // Handled either way, so a later look at the limit cannot undo the time-out.
                limitHandled = true;
                if (end()) {
                    timedOut = true;
                    break;
                }
            }
            {
                std::lock_guard guard(lock_);
                if (isCancelled_) break;
            }
            // Also watch the process, so its exit ends the wait at once.
            pollfd watch[2] = {{readEnd_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
            const int ready = ::poll(watch, 2, pollMilliseconds);
            if (ready < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (ready == 0 || (watch[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t got = ::read(readEnd_, buffer.data(), buffer.size());
            if (got > 0) {
                output.insert(output.end(), buffer.begin(), buffer.begin() + got);
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            break;
        }
        closePipe();

        while (isRunning()) {
            if (!limitHandled && Clock::now() >= deadline) {
                limitHandled = true;
                timedOut = end();
            }
            {
                std::lock_guard guard(lock_);
                killAfterGraceLocked();
            }
            pollfd exitWatch{pidfd_, POLLIN, 0};
            ::poll(&exitWatch, 1, pollMilliseconds);
        }

        const int exitCode = reap();
        return {timedOut ? Ending::timedOut(exitCode) : Ending::exited(exitCode), std::move(output)};
    } catch (...) {
        abandon();
        closePipe();
        throw;
    }
}

} // namespace kestrane
