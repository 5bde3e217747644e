#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrane {

// One started program, held through a process file descriptor (pidfd): signals and the final wait
// go to exactly this child, even after its id was taken over by another process. The holder
// serialises its calls; the descriptor is closed by close() or the destructor, which never waits.
class ChildProcess {
public:
    struct Spawn {
        std::filesystem::path executable;
        // The arguments after the program name.
        std::vector<std::string> arguments;
        // The complete environment; absent means this process's environment.
        const std::optional<std::map<std::string, std::string>>* environment = nullptr;
        std::filesystem::path standardInput = "/dev/null";
        // Where standard output goes; standard error goes there too or to /dev/null.
        int standardOutput = -1;
        bool errorsToOutput = false;
        std::optional<std::filesystem::path> workingFolder;
    };

    // Why a spawn failed: the program did not start, or it started and could not be watched (it
    // was killed and reaped again). `error` is the errno value.
    struct Failure {
        enum class Stage { start, watch };
        Stage stage;
        int error;
    };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program with default signal handling and an empty signal mask, whatever this
    // process blocks or ignores, with its three standard streams and nothing else of this
    // process, and in a process group of its own. Fills `child`, or answers why not.
    static std::optional<Failure> spawn(const Spawn& spawn, ChildProcess& child);

    bool isHeld() const { return descriptor_ >= 0; }
    pid_t pid() const { return pid_; }
    // Becomes readable once the child has exited; for a poll beside other descriptors.
    int descriptor() const { return descriptor_; }

    bool hasExited() const;
    // Waits at most this long for the exit.
    void waitForExit(int milliseconds) const;
    // Signals the child and, until it is collected, every process in its group.
    void signal(int signal) const;
    // Blocks until the child has exited and collects it: its exit status, 128 plus the signal that
    // ended it, or -1 when it could not be collected.
    int wait() const;
    void close();

    // How many bytes wait unread in a pipe (from a child's output); absent when the pipe cannot
    // tell.
    static std::optional<std::size_t> bytesWaiting(int pipe);

private:
    pid_t pid_ = -1;
    int descriptor_ = -1;
    // Set by wait() while another thread may signal.
    mutable std::atomic<bool> collected_ = false;
};

} // namespace kestrane
