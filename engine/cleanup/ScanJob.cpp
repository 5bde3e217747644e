/*
 * Runs one current scan at a time and keeps it from overlapping with an action, reporting changes
 * of both states through callbacks. A scan starts by being posted to the executor and ends when it
 * calls its done callback, which is posted back the same way. A generation number then decides
 * whether that end still counts, since a newer scan or a cancel may have come in between. The
 * shared state has no lock, so it belongs to the thread the executor posts to. The executor must
 * queue work rather than run it inside the call, because bookkeeping continues after posting.
 */
#include "engine/cleanup/ScanJob.h"

#include <atomic>
#include <utility>
#include <vector>

namespace kestrane {

namespace {

// One scan task: its cancellation and the callers waiting for its end.
struct ScanTask {
    std::stop_source stop;
    std::vector<std::function<void(bool)>> waiters;

    void end(bool yielded) {
        // Moved out first, so a waiter that reaches this task again cannot disturb the loop, and a
        // second end finds nobody left to answer.
        auto pending = std::move(waiters);
        for (auto& waiter : pending)
            waiter(yielded);
    }
};

// Makes a one-shot callable that posts its work to the owning thread.
template <class... Args>
std::function<void(Args...)> postOnce(const ScanJob::Executor& executor, std::function<void(Args...)> work) {
    // Atomic and shared by all copies of the callable, so even calls racing on different threads
    // post the work once.
    auto fired = std::make_shared<std::atomic<bool>>(false);
    return [executor, fired, work = std::move(work)](Args... args) {
        if (fired->exchange(true)) return;
        executor([work, args...] { work(args...); });
    };
}

} // namespace

struct ScanJob::State : std::enable_shared_from_this<State> {
    Executor executor;
    bool isRunning = false;
    bool isActing = false;
    std::shared_ptr<ScanTask> task;
    // Raised by both a new scan and a cancel. If scan 1 is replaced by scan 2, the late end of
    // scan 1 compares 2 with 1 and leaves the running state alone.
    long long generation = 0;
    // Counted apart from the generation so that an action can tell whether a cancel came while it
    // ran.
    long long cancellations = 0;
    std::function<void()> onFreshScan;
    std::function<void(bool)> onRunningChanged;
    std::function<void(bool)> onActingChanged;

    void setRunning(bool value) {
        if (isRunning == value) return;
        isRunning = value;
        if (onRunningChanged) onRunningChanged(value);
    }

    void setActing(bool value) {
        if (isActing == value) return;
        isActing = value;
        if (onActingChanged) onActingChanged(value);
    }

    void answerLater(const Answer& answer, bool value) {
        if (answer) executor([answer, value] { answer(value); });
    }

    void begin(Scan scan, bool afterAction) {
        if (isActing) return;
        if (!afterAction && onFreshScan) onFreshScan();
        // The replaced scan is only asked to stop; its waiters get false once it calls done.
        if (task) task->stop.request_stop();
        const long long g = ++generation;
        setRunning(true);

        auto next = std::make_shared<ScanTask>();
        std::weak_ptr<State> weak = weak_from_this();
        // Only the scan of the current generation may clear the running state.
        Done done = postOnce<>(executor, std::function<void()>([weak, next, g] {
                                   bool yielded = false;
                                   if (auto self = weak.lock(); self && self->generation == g) {
                                       self->setRunning(false);
                                       self->task.reset();
                                       yielded = true;
                                   }
                                   // Reached for outdated scans and after the state is gone too,
                                   // so waiters still get their answer.
                                   next->end(yielded);
                               }));
        executor([scan = std::move(scan), next, done] { scan(next->stop.get_token(), done); });
        task = std::move(next);
    }

    void cancel() {
        ++cancellations;
        if (task) {
            task->stop.request_stop();
            task.reset();
        }
        // Raised before the running callback, which may already start the next scan.
        ++generation;
        setRunning(false);
    }

    void actDecidingScan(DecidingAction action, Answer answer) {
        if (isRunning || isActing) {
            answerLater(answer, false);
            return;
        }
        const long long c = cancellations;
        setActing(true);
        std::weak_ptr<State> weak = weak_from_this();
        FollowUp followUp = postOnce<std::optional<Scan>>(
            executor, std::function<void(std::optional<Scan>)>([weak, c, answer](std::optional<Scan> scan) {
                if (auto self = weak.lock()) {
                    // Cleared before the follow-up scan, since begin refuses while an action is
                    // running.
                    self->setActing(false);
                    if (scan && self->cancellations == c) self->begin(std::move(*scan), true);
                }
                // True means the action ran, even if no scan followed or a cancel dropped it.
                if (answer) answer(true);
            }));
        action(followUp);
    }

    void run(Scan scan, std::stop_token caller, Answer answer) {
        const auto before = task;
        begin(std::move(scan), false);
        // An unchanged or absent task means begin refused because of an action.
        if (!task || task == before) {
            answerLater(answer, false);
            return;
        }
        auto started = task;
        // Stopping the caller reaches the scan; the registration lives until the scan ends.
        auto relay = std::make_shared<std::stop_callback<std::function<void()>>>(
            caller, std::function<void()>([stop = started->stop]() mutable { stop.request_stop(); }));
        started->waiters.push_back([relay, caller, answer](bool yielded) mutable {
            const bool stopped = caller.stop_requested();
            // Unregisters from the caller's token before answering; the stop request was read
            // first, so a caller that stopped gets false even if the scan finished.
            relay.reset();
            if (answer) answer(yielded && !stopped);
        });
    }
};

ScanJob::ScanJob(Executor executor) : state_(std::make_shared<State>()) {
    state_->executor = std::move(executor);
}

ScanJob::~ScanJob() = default;

bool ScanJob::isRunning() const {
    return state_->isRunning;
}
bool ScanJob::isActing() const {
    return state_->isActing;
}

void ScanJob::setOnFreshScan(std::function<void()> callback) {
    state_->onFreshScan = std::move(callback);
}
void ScanJob::setOnRunningChanged(std::function<void(bool)> callback) {
    state_->onRunningChanged = std::move(callback);
}
void ScanJob::setOnActingChanged(std::function<void(bool)> callback) {
    state_->onActingChanged = std::move(callback);
}

void ScanJob::start(Scan scan) {
    state_->begin(std::move(scan), false);
}

void ScanJob::cancel() {
    state_->cancel();
}

void ScanJob::act(Action action, std::optional<Scan> thenScan, Answer answer) {
    // The action gets a plain completion callback that hands over the scan fixed in advance;
    // without one, the follow-up merely ends the action.
    state_->actDecidingScan([action = std::move(action), thenScan = std::move(thenScan)](
                                FollowUp followUp) { action([followUp, thenScan] { followUp(thenScan); }); },
                            std::move(answer));
}

void ScanJob::actDecidingScan(DecidingAction action, Answer answer) {
    state_->actDecidingScan(std::move(action), std::move(answer));
}

void ScanJob::run(Scan scan, std::stop_token caller, Answer answer) {
    state_->run(std::move(scan), std::move(caller), std::move(answer));
}

} // namespace kestrane
