/*
 * Runs two timed stages one after the other unless they are cancelled first. The constructor
 * schedules the first, which runs `release` and then schedules the second, which runs
 * `lastResort`. A State shared with the scheduled actions holds the disarmed flag and the pending
 * cancel action under one mutex. The default scheduler keeps entries in a map ordered by time,
 * which one shared thread works through.
 */
#include "app/core/keepawake/ScreenCleaningDeadline.h"

#include "platform/DedicatedThread.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>

namespace kestrane {

// The scheduled actions hold this by shared_ptr, so a stage that fires after the owner is gone
// still finds the flag and the mutex alive.
struct ScreenCleaningDeadline::State {
    std::mutex mutex;
    bool disarmed = false;
    Action cancel;
    double grace = 0;
    Scheduler schedule;
    Action release;
    Action lastResort;

    bool isDisarmed() {
        std::lock_guard lock(mutex);
        return disarmed;
    }

    // Keeps the cancel action of the pending stage; when disarmed meanwhile it runs at once.
    static void keep(const std::shared_ptr<State>& state, Action cancel) {
        {
            // Checking the flag and storing the action under one lock leaves no gap: disarm()
            // either takes this action, or has set the flag already and the action runs below.
            std::lock_guard lock(state->mutex);
            if (!state->disarmed) {
                state->cancel = std::move(cancel);
                return;
            }
        }
        if (cancel) cancel();
    }

    static void second(const std::shared_ptr<State>& state) {
        if (!state->isDisarmed() && state->lastResort) state->lastResort();
    }

    static void first(const std::shared_ptr<State>& state) {
        // Cancelling cannot recall an entry the timer thread has already taken out, so the stage
        // asks the flag again when it fires.
        if (state->isDisarmed()) return;
        if (state->release) state->release();
        // The grace period counts from the return of `release`: with a limit of 60, a grace of 5
        // and a release lasting 2 seconds, the last resort is due at about 67.
        keep(state, state->schedule(state->grace, [state] { second(state); }));
    }
};

ScreenCleaningDeadline::ScreenCleaningDeadline(double limit, double grace, Scheduler schedule, Action release,
                                               Action lastResort)
    : state_(std::make_shared<State>()) {
    state_->grace = grace;
    state_->schedule = std::move(schedule);
    state_->release = std::move(release);
    state_->lastResort = std::move(lastResort);
    const auto state = state_;
    State::keep(state_, state_->schedule(limit, [state] { State::first(state); }));
}

ScreenCleaningDeadline::~ScreenCleaningDeadline() {
    disarm();
}

void ScreenCleaningDeadline::disarm() {
    Action cancel;
    {
        std::lock_guard lock(state_->mutex);
        state_->disarmed = true;
        cancel = std::move(state_->cancel);
        state_->cancel = nullptr;
    }
    if (cancel) cancel();
}

namespace {

// One serial thread for every watchdog's timers: its actions run one after the other, and it
// never waits for anything but its own clock.
class DeadlineThread {
public:
    static DeadlineThread& shared() {
        static DeadlineThread thread;
        return thread;
    }

    std::uint64_t add(std::chrono::steady_clock::time_point at, ScreenCleaningDeadline::Action action) {
        std::lock_guard lock(mutex_);
        const auto id = ++lastId_;
        due_.emplace(at, Entry{id, std::move(action)});
        wake_.notify_all();
        return id;
    }

    void cancel(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        for (auto it = due_.begin(); it != due_.end(); ++it) {
            if (it->second.id == id) {
                due_.erase(it);
                return;
            }
        }
    }

private:
    struct Entry {
        std::uint64_t id;
        ScreenCleaningDeadline::Action action;
    };

    DeadlineThread()
        : thread_(DedicatedThread::Why::screenCleaningWatchdog, [this](std::stop_token stop) { run(stop); }) {
    }

    void run(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            if (due_.empty()) {
                wake_.wait(lock, stop, [this] { return !due_.empty(); });
                continue;
            }
            const auto next = due_.begin()->first;
            if (std::chrono::steady_clock::now() < next) {
                // Apart from a stop, this wakes early only for an emptied map or an earlier entry.
                // If just the front entry was cancelled, it sleeps to the old time and the loop
                // looks again.
                wake_.wait_until(lock, stop, next,
                                 [this, next] { return due_.empty() || due_.begin()->first < next; });
                continue;
            }
            auto action = std::move(due_.begin()->second.action);
            due_.erase(due_.begin());
            // Unlocked while the action runs, since with the default scheduler the first stage
            // calls add() from here and would lock the mutex twice.
            lock.unlock();
            if (action) action();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::multimap<std::chrono::steady_clock::time_point, Entry> due_;
    std::uint64_t lastId_ = 0;
    // Declared last so that the mutex, the condition and the map exist before run() starts using
    // them.
    DedicatedThread thread_;
};

} // namespace

ScreenCleaningDeadline::Action ScreenCleaningDeadline::timer(double delay, Action action) {
    const auto at =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(delay));
    const auto id = DeadlineThread::shared().add(at, std::move(action));
    return [id] { DeadlineThread::shared().cancel(id); };
}

} // namespace kestrane
