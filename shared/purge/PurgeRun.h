#pragma once

#include "platform/DedicatedThread.h"
#include "platform/EventLoop.h"
#include "shared/purge/PurgeRequest.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kestrane {

// Supervises one purge run: the first of the system's answer, a watched signal, the starter's
// exit and the time limit decides the single result. All state lives on one control thread (an
// event loop); an end that arrives before the recovery has started waits up to the grace for
// its token, so that the recovery can still be cancelled.
class PurgeRun {
public:
    // The recovery's token as the system hands it out; passed back unchanged to `cancel`.
    using Token = std::string;

    struct Outcome {
        bool freed = false;
        std::int64_t bytes = 0; // when freed
        std::string reason;     // otherwise
        PurgeRequest::Exit code = PurgeRequest::Exit::macOSError;

        static Outcome freedBytes(std::int64_t bytes) {
            return Outcome{true, bytes, {}, PurgeRequest::Exit::macOSError};
        }
        static Outcome ended(std::string reason, PurgeRequest::Exit code) {
            return Outcome{false, 0, std::move(reason), code};
        }
        bool operator==(const Outcome&) const = default;
    };

    // `cancel` and `finish` run on the control thread; `finish` runs once and may end the process.
    PurgeRun(std::int64_t before, double grace, std::function<void(const Token&)> cancel,
             std::function<void(const Outcome&)> finish);
    // Stops the control thread (a process that ends through `finish` never gets here).
    ~PurgeRun();
    PurgeRun(const PurgeRun&) = delete;
    PurgeRun& operator=(const PurgeRun&) = delete;

    // Arms, on the control thread, and returns once armed: the signals (which the process must
    // have blocked before it started any thread), the parent's exit and the wall-clock limit.
    void watch(const std::vector<int>& signals, pid_t parent, double limit);
    // The recovery has started; ends the run at once when an end is pending.
    void started(std::optional<Token> token);
    void end(std::string reason, PurgeRequest::Exit code);
    // The system's answer: the volume's free bytes after the recovery, or an error's description.
    void complete(std::int64_t value, std::optional<std::string> error);

private:
    void endOnControl(std::string reason, PurgeRequest::Exit code);
    void finishOnControl(const Outcome& outcome);

    std::int64_t before_;
    double grace_;
    std::function<void(const Token&)> cancel_;
    std::function<void(const Outcome&)> finish_;
    EventLoop loop_;
    // Touched only on the control thread.
    std::vector<int> sources_;
    std::optional<Token> token_;
    bool hasStarted_ = false;
    std::optional<std::pair<std::string, PurgeRequest::Exit>> pendingEnd_;
    bool isFinished_ = false;
    DedicatedThread control_;
};

} // namespace kestrane
