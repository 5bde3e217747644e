/*
 * Lets the first of several competing events decide how a run ends. The public methods post their
 * work to the event loop, so the state is read and changed on the control thread and needs no
 * lock. Ends go through endOnControl, which cancels a started recovery, and every result passes
 * finishOnControl; isFinished_ turns later arrivals into no-ops.
 */
#include "shared/purge/PurgeRun.h"

#include <cmath>
#include <future>
#include <limits>

namespace kestrane {

using PurgeRequest::Exit;

PurgeRun::PurgeRun(std::int64_t before, double grace, std::function<void(const Token&)> cancel,
                   std::function<void(const Outcome&)> finish)
    : before_(before), grace_(grace), cancel_(std::move(cancel)), finish_(std::move(finish)),
      control_(DedicatedThread::Why::purgeControl, [this] { loop_.run(); }) {}

PurgeRun::~PurgeRun() {
    // The loop has to stop first, or the join would wait for a run that does not return.
    loop_.stop();
    control_.join();
}

void PurgeRun::watch(const std::vector<int>& signals, pid_t parent, double limit) {
    std::promise<void> armed;
    // Capturing locals by reference works because this method waits for armed before it returns.
    loop_.post([&] {
        sources_.push_back(
            loop_.watchSignals(signals, [this] { endOnControl("cancelled", Exit::cancelled); }));
        sources_.push_back(loop_.watchProcessExit(
            parent, [this] { endOnControl("the starting process ended", Exit::starterGone); }));
        const std::string timeOut = "macOS did not answer within " +
                                    std::to_string(static_cast<std::int64_t>(std::trunc(limit))) + " s";
        sources_.push_back(
            loop_.atWallClock(limit, [this, timeOut] { endOnControl(timeOut, Exit::timedOut); }));
        armed.set_value();
    });
    armed.get_future().wait();
}

void PurgeRun::started(std::optional<Token> token) {
    loop_.post([this, token = std::move(token)] {
        token_ = token;
        hasStarted_ = true;
        // With hasStarted_ now set, the waiting end takes the direct path and cancels with the new
        // token.
        if (pendingEnd_) endOnControl(pendingEnd_->first, pendingEnd_->second);
    });
}

void PurgeRun::end(std::string reason, Exit code) {
    loop_.post([this, reason = std::move(reason), code] { endOnControl(reason, code); });
}

void PurgeRun::complete(std::int64_t value, std::optional<std::string> error) {
    loop_.post([this, value, error = std::move(error)] {
        if (isFinished_) return;
        if (error) {
            finishOnControl(Outcome::ended(*error, Exit::macOSError));
            return;
        }
        std::int64_t freed = 0;
        // Other writes can shrink the free space during the run: 500 before and 300 after gives
        // -200, reported as 0. An overflow upwards is capped at the largest int64.
        if (__builtin_sub_overflow(value, before_, &freed) || freed < 0)
            freed = value > before_ ? std::numeric_limits<std::int64_t>::max() : 0;
        finishOnControl(Outcome::freedBytes(freed));
    });
}

void PurgeRun::finishOnControl(const Outcome& outcome) {
    isFinished_ = true;
    for (const int source : sources_)
        loop_.cancel(source);
    sources_.clear();
    // Comes last, with the sources already cancelled, because the callback may end the process.
    finish_(outcome);
}

void PurgeRun::endOnControl(std::string reason, Exit code) {
    if (hasStarted_) {
        if (isFinished_) return;
        if (token_) {
            cancel_(*token_);
            // Checked again because cancel_ runs the caller's code, which may have led to a
            // result.
            if (isFinished_) return;
        }
        finishOnControl(Outcome::ended(std::move(reason), code));
        return;
    }
    // Not started yet: the first end waits for the token, at most the grace.
    if (pendingEnd_) return;
    // Kept for started, which replays it if the token arrives within the grace. Otherwise the
    // timer below ends the run without a cancel.
    pendingEnd_.emplace(std::move(reason), code);
    loop_.afterMonotonic(grace_, [this] {
        if (isFinished_) return;
        finishOnControl(Outcome::ended(pendingEnd_->first, pendingEnd_->second));
    });
}

} // namespace kestrane
