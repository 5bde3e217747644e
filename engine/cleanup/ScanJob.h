#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace kestrane {

// The scan-and-act state of one screen. Confined to its owning thread: every member is called
// there, and everything the job runs later it posts there through the executor. Only the newest
// scan may clear the running state; no scan starts while an action runs and no action starts
// while a scan or another action runs; after an action the follow-up scan runs unless cancel()
// came in between.
class ScanJob {
public:
    // Posts a closure to the owning thread; must be callable from any thread.
    using Executor = std::function<void(std::function<void()>)>;
    // Reports the end of a scan or an action. Callable once, from any thread; later calls do nothing.
    using Done = std::function<void()>;
    // Runs on the owning thread, hands its heavy work to other threads and calls Done when it ends.
    // The token is stopped when the scan is superseded or cancelled.
    using Scan = std::function<void(std::stop_token, Done)>;
    using Action = std::function<void(Done)>;
    // Reports the end of an action together with the scan to run after it, if any. Callable once,
    // from any thread.
    using FollowUp = std::function<void(std::optional<Scan>)>;
    using DecidingAction = std::function<void(FollowUp)>;
    // Receives the answer of act, actDecidingScan or run on the owning thread.
    using Answer = std::function<void(bool)>;

    explicit ScanJob(Executor executor);
    // Releasing a job does not cancel its scan; a scan that ends later changes nothing.
    ~ScanJob();
    ScanJob(const ScanJob&) = delete;
    ScanJob& operator=(const ScanJob&) = delete;

    bool isRunning() const;
    bool isActing() const;
    bool isBusy() const { return isRunning() || isActing(); }

    // Called when a fresh scan starts, never for the scan that follows an action.
    void setOnFreshScan(std::function<void()> callback);
    // Called on a change of the flag only, after it has been stored.
    void setOnRunningChanged(std::function<void(bool)> callback);
    void setOnActingChanged(std::function<void(bool)> callback);

    void start(Scan scan);
    // Stops the current scan. A running action goes on, but its follow-up scan is dropped.
    void cancel();
    // Answers false without running the action while a scan or an action runs.
    void act(Action action, std::optional<Scan> thenScan, Answer answer = {});
    void actDecidingScan(DecidingAction action, Answer answer = {});
    // Starts the scan like start() and answers true only when it ended as the current scan and
    // the caller's token was not stopped; stopping the caller's token stops the scan.
    void run(Scan scan, std::stop_token caller, Answer answer);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace kestrane
