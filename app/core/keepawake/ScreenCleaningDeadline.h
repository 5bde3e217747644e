#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace kestrane {

// The watchdog of a screen-cleaning run: unless disarmed, it runs `release` `limit` seconds after
// it was made and `lastResort` `grace` seconds after that, on the scheduler's thread, so a hung
// main thread cannot keep the screens covered and the input locked. Disarming stops it for good;
// any thread may disarm, any number of times.
class ScreenCleaningDeadline {
public:
    using Action = std::function<void()>;
    // Runs the action once after the delay (seconds) on a thread of its own; answers an action
    // that cancels it.
    using Scheduler = std::function<Action(double delay, Action action)>;

    static constexpr double timerLeeway = 0.1; // seconds

    ScreenCleaningDeadline(double limit, double grace, Scheduler schedule, Action release, Action lastResort);
    ~ScreenCleaningDeadline();
    ScreenCleaningDeadline(const ScreenCleaningDeadline&) = delete;
    ScreenCleaningDeadline& operator=(const ScreenCleaningDeadline&) = delete;

    void disarm();

    // The default scheduler: one serial thread shared by every watchdog, never waiting on the
    // main thread.
    static Action timer(double delay, Action action);

private:
    struct State;

    std::shared_ptr<State> state_;
};

} // namespace kestrane
