/*
 * Starts a child process with its output on a pipe, drains that pipe while watching for exit, time
 * limit and cancellation, then reaps the child and reports its ending. run() does this on the
 * calling thread, while cancel() may come from another one; lock_ guards the state they share.
 * Methods ending in Locked expect the caller to hold lock_, which is not recursive. The destructor
 * kills and reaps a child that is still held and closes the pipe.
 */
#include "engine/foundation/ToolProcess.h"

#include "engine/foundation/SystemChangeGuard.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace {

constexpr std::size_t readBufferSize = 65536;
constexpr int pollMilliseconds = 50;
constexpr auto killGrace = std::chrono::seconds(2);

// The reasons a tool fails to start, in the interface's language: these texts end up in the
// results the user reads.
std::string systemMessage(int error) {
    switch (error) {
    case ENOENT:
        return "Die Datei gibt es nicht.";
    case EACCES:
    case EPERM:
        return "Keine Berechtigung.";
    case ENOEXEC:
        return "Die Datei ist kein ausführbares Programm.";
    case ENOTDIR:
        return "Ein Teil des Pfads ist kein Ordner.";
    case ETXTBSY:
        return "Die Datei wird gerade geschrieben.";
    case ENOMEM:
        return "Nicht genug Arbeitsspeicher.";
    case EAGAIN:
    case EMFILE:
    case ENFILE:
        return "Das System kann gerade keinen weiteren Prozess starten.";
    default:
        return "Systemfehler " + std::to_string(error) + ".";
    }
}

// Sets the descriptor to -1 so that a repeated call does nothing; a second close could hit a
// number the system has since given to another file.
void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

std::string ToolProcess::Result::text() const {
    if (output.empty()) return {};
    return UnicodeText::withReplacements(
        std::string_view(reinterpret_cast<const char*>(output.data()), output.size()));
}

ToolProcess::ToolProcess(ToolCommand command, bool mergeErrors, int signal, Observer atCheckpoint)
    : command_(std::move(command)), mergeErrors_(mergeErrors), signal_(signal),
      atCheckpoint_(std::move(atCheckpoint)) {
    // A failed pipe does not throw: the reason waits in pipeError_ until run() reports it as
    // notStarted. O_CLOEXEC keeps both ends out of programs that other threads start meanwhile,
    // whose copy of the write end would delay end-of-file.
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

    ChildProcess::Spawn spawn{
        .executable = command_.executable,
        .arguments = command_.arguments,
        .environment = &command_.environment,
        .standardInput = command_.standardInput,
        .standardOutput = writeEnd_,
        .errorsToOutput = mergeErrors_,
        .workingFolder = command_.workingDirectory,
    };
    if (const auto failure = ChildProcess::spawn(spawn, child_)) {
        if (failure->stage == ChildProcess::Failure::Stage::start)
            return fmt::format("„{}“ konnte nicht gestartet werden: {}", executable,
                               systemMessage(failure->error));
        return fmt::format("„{}“ konnte nicht überwacht werden: {}", executable,
                           systemMessage(failure->error));
    }
    return {};
}

bool ToolProcess::isRunningLocked() const {
    if (!child_.isHeld() || isFinished_) return false;
    return !child_.hasExited();
}

bool ToolProcess::isRunning() {
    std::lock_guard guard(lock_);
    return isRunningLocked();
}

// Sends the ending signal at most once and tells whether this call sent it. After a cancel() the
// time limit therefore gets false here, and the run does not count as timed out.
bool ToolProcess::endLocked() {
    if (isFinished_ || signalled_ || !isRunningLocked()) return false;
    signalled_ = Clock::now();
    child_.signal(signal_);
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
    if (signalled_ && Clock::now() - *signalled_ >= killGrace && isRunningLocked()) child_.signal(SIGKILL);
}

// Takes what is left in the pipe once the tool has exited, without waiting for more. Reading stops
// at the byte count found at the start, since a process the tool left behind may still hold the
// write end and keep end-of-file from coming.
void ToolProcess::takeWaiting(std::vector<std::uint8_t>& output, std::vector<std::uint8_t>& buffer) {
    if (const auto waiting = ChildProcess::bytesWaiting(readEnd_)) {
        std::size_t left = *waiting;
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

// Waits outside lock_ so that cancel() is not held up; isFinished_ and the close then change under
// one lock, so no later signal goes to a closed descriptor.
int ToolProcess::reap() {
    const int exitCode = child_.wait();
    {
        std::lock_guard guard(lock_);
        isFinished_ = true;
        child_.close();
    }
    return exitCode;
}

// Leaves no child behind when a run is left early by an exception.
void ToolProcess::abandon() {
    {
        std::lock_guard guard(lock_);
        if (!child_.isHeld() || isFinished_) return;
        child_.signal(SIGKILL);
    }
    reap();
}

ToolProcess::Result ToolProcess::run(std::optional<Seconds> limit, std::stop_token stop) {
    // Registered before lock_ is taken: with a stop already requested the callback runs right
    // here, and cancel() takes that lock itself.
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
        // Started under lock_, so a cancel() from another thread comes either before, and nothing
        // starts, or after, when the child can be signalled.
        launchError = launchLocked();
    }
    if (!launchError.empty()) {
        closePipe();
        return {Ending::notStarted(std::move(launchError)), {}};
    }

    try {
        // The parent must give up its own write end, or the pipe would never reach end-of-file.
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
                // False means the tool has just exited or was already signalled; the loop then
                // goes on and the next checks settle it.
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
            pollfd watch[2] = {{readEnd_, POLLIN, 0}, {child_.descriptor(), POLLIN, 0}};
            const int ready = ::poll(watch, 2, pollMilliseconds);
            if (ready < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // When only the process descriptor is ready, the next round sees the exit and drains
            // the pipe. POLLHUP without data goes on to read(), which returns 0 and ends the loop.
            if (ready == 0 || (watch[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t got = ::read(readEnd_, buffer.data(), buffer.size());
            if (got > 0) {
                output.insert(output.end(), buffer.begin(), buffer.begin() + got);
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            // End-of-file or a read error: the tool may have closed its output and still run, so
            // the loop below keeps waiting under the same limit.
            break;
        }
        // Nothing is read from here on; with the read end closed, a tool that keeps writing fails
        // instead of blocking on a full pipe.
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
            child_.waitForExit(pollMilliseconds);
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
