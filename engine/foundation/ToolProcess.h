#pragma once

#include "engine/foundation/ToolCommand.h"
#include "platform/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrane {

// Runs one external tool to its end and collects what it writes. Output is read while the tool
// runs, so a tool that writes more than a pipe holds never blocks. A tool that overruns its time
// limit gets `signal`, and signal 9 two seconds later if it still runs. The process is addressed
// through a process file descriptor, so no signal can ever reach a reused process id.
// One instance runs its tool once. In a test process, SystemChangeGuard refuses commands that
// would change the system; such a run starts nothing and ends `notStarted` with the guard's text.
class ToolProcess {
public:
    enum class Checkpoint { beforeEndCheck, beforeLimitCheck };

    struct Ending {
        enum class Kind { exited, timedOut, notStarted, cancelled };
        Kind kind = Kind::cancelled;
        // For `exited` and `timedOut`: the exit status, or 128 + the signal that ended the tool.
        int exitCode = 0;
        // For `notStarted`: why the tool could not be started.
        std::string launchError;

        static Ending exited(int code) { return {Kind::exited, code, {}}; }
        static Ending timedOut(int code) { return {Kind::timedOut, code, {}}; }
        static Ending notStarted(std::string error) { return {Kind::notStarted, 0, std::move(error)}; }
        static Ending cancelled() { return {Kind::cancelled, 0, {}}; }
        bool operator==(const Ending&) const = default;
    };

    struct Result {
        Ending ending;
        std::vector<std::uint8_t> output;

        // The output as UTF-8, each invalid sequence replaced by U+FFFD.
        std::string text() const;
        // Ran to its end within the limit and exited with status 0.
        bool succeeded() const { return ending.kind == Ending::Kind::exited && ending.exitCode == 0; }
    };

    using Seconds = std::chrono::duration<double>;
    using Observer = std::function<void(Checkpoint)>;

    // Standard output goes to the pipe; standard error too when `mergeErrors`, else to the null device.
    explicit ToolProcess(ToolCommand command, bool mergeErrors = false, int signal = SIGTERM,
                         Observer atCheckpoint = {});
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Blocks until the tool has ended or could not start. A stop request acts as cancel().
    Result run(std::optional<Seconds> limit = std::nullopt, std::stop_token stop = {});

    // Any thread, any time: before the start nothing is started; while running the tool gets `signal`.
    void cancel();

private:
    using Clock = std::chrono::steady_clock;

    std::string launchLocked();
    bool endLocked();
    bool end();
    bool isRunningLocked() const;
    bool isRunning();
    void killAfterGraceLocked();
    void takeWaiting(std::vector<std::uint8_t>& output, std::vector<std::uint8_t>& buffer);
    void closePipe();
    int reap();
    void abandon();

    std::mutex lock_;
    ToolCommand command_;
    bool mergeErrors_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::string pipeError_;
    int signal_;
    bool isCancelled_ = false;
    bool isFinished_ = false;
    bool hasRun_ = false;
    std::optional<Clock::time_point> signalled_;
    Observer atCheckpoint_;
    ChildProcess child_;
};

} // namespace kestrane
