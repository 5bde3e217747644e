/*
 * Counts requests in flight and numbers their events under one mutex, so threads that serve
 * requests and a loop that polls see one state.
 */
#include "helper/IdleExit.h"

namespace kestrane {

void IdleExit::begin() {
    std::lock_guard guard(lock_);
    ++running_;
    ++generation_;
}

long IdleExit::end() {
    std::lock_guard guard(lock_);
    --running_;
    return ++generation_;
}

// end() and schedule() lock separately, so two requests ending together may arrive here in
// reverse: with 6 pending, a late 5 changes nothing.
void IdleExit::schedule(long generation) {
    std::lock_guard guard(lock_);
    // Generations only grow, so an older pending check could never pass any more.
    if (!check_ || check_->generation <= generation) check_ = Check{generation, Clock::now() + idle_};
}

bool IdleExit::isDue(Clock::time_point now) {
    std::lock_guard guard(lock_);
    if (!check_ || now < check_->due) return false;
    // If one request ends as 2 and another begins as 3, check 2 finds one running and is dropped.
    const bool due = running_ == 0 && generation_ == check_->generation;
    check_.reset();
    return due;
}

std::optional<IdleExit::Clock::time_point> IdleExit::nextCheck() {
    std::lock_guard guard(lock_);
    if (!check_) return std::nullopt;
    return check_->due;
}

int IdleExit::running() {
    std::lock_guard guard(lock_);
    return running_;
}

long IdleExit::generation() {
    std::lock_guard guard(lock_);
    return generation_;
}

} // namespace kestrane
