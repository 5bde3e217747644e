#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace kestrane {

// Ends the helper once it has been idle: every start and end of a request moves `generation`,
// and each end schedules a check `idle` later; only the check scheduled by the latest event can
// pass, and only while no request is in flight. The daemon's loop asks `isDue` as it waits.
class IdleExit {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds helperIdle{30};

    explicit IdleExit(Clock::duration idle = helperIdle) : idle_(idle) {}

    // A request begins: running += 1, generation += 1.
    void begin();
    // A request ended: running -= 1, generation += 1; answers the new generation, whose check it
    // schedules.
    long end();
    // A check for `generation`, due `idle` from now.
    void schedule(long generation);

    // Whether the scheduled check has come and finds nothing happened since and nothing in flight.
    // A check that has come but finds otherwise is dropped, as a later event scheduled its own.
    bool isDue(Clock::time_point now);
    // When the pending check comes; none when no check is pending.
    std::optional<Clock::time_point> nextCheck();

    int running();
    long generation();

private:
    struct Check {
        long generation;
        Clock::time_point due;
    };

    std::mutex lock_;
    const Clock::duration idle_;
    int running_ = 0;
    long generation_ = 0;
    std::optional<Check> check_;
};

// Brackets one request for the IdleExit it was given.
class IdleRequest {
public:
    explicit IdleRequest(IdleExit& idle) : idle_(idle) { idle_.begin(); }
    ~IdleRequest() { idle_.schedule(idle_.end()); }
    IdleRequest(const IdleRequest&) = delete;
    IdleRequest& operator=(const IdleRequest&) = delete;

private:
    IdleExit& idle_;
};

} // namespace kestrane
