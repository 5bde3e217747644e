/*
 * Checks the arithmetic of a purge request, then the life of a single run, with no real recovery
 * behind it. The tests call started, complete, end and watch in different orders and expect one
 * outcome, whichever event comes first. A Recorder supplies the run's cancel and finish callbacks
 * and collects their reports under a mutex, so a test can wait for a result that comes from
 * another thread.
 */
#include "shared/purge/PurgeRequest.h"
#include "shared/purge/PurgeRun.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <unistd.h>

namespace kestrane {
namespace {

using PurgeRequest::Exit;
using Outcome = PurgeRun::Outcome;
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

TEST(PurgeRequestTests, AmountsTargetsAndExits) {
    const auto amount = [](std::string text) { return PurgeRequest::amount({"tool", "/", std::move(text)}); };
    EXPECT_EQ(amount("1000"), 1000);
    EXPECT_EQ(amount("+7"), 7);
    EXPECT_EQ(amount("9223372036854775807"), largest);
    // The last number is one above the largest 64-bit value and must be refused, not wrapped round
    // to a negative one.
    for (const char* bad :
         {"0", "-5", "", "+", "-", " 5", "5 ", "0x10", "1e3", "9223372036854775808", "+-5"}) {
        EXPECT_EQ(amount(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(PurgeRequest::amount({"tool", "5"}), std::nullopt);
    EXPECT_EQ(PurgeRequest::amount({"tool", "/", "5", "x"}), std::nullopt);

    EXPECT_EQ(PurgeRequest::target(-1, 5), std::nullopt);
    // The largest value plus 1 would overflow, so there is no target.
    EXPECT_EQ(PurgeRequest::target(largest, 1), std::nullopt);
    EXPECT_EQ(PurgeRequest::target(100, 50), 150);

    EXPECT_EQ(PurgeRequest::exitFrom(0), std::nullopt);
    EXPECT_EQ(PurgeRequest::exitFrom(8), std::nullopt);
    EXPECT_EQ(PurgeRequest::exitFrom(5), Exit::cancelled);
}

// Records the run's callbacks and waits for its one result.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Outcome> outcomes;
    std::vector<std::string> cancels;

    // The callbacks hold a pointer to the Recorder, so it must outlive the run; the tests declare
    // it first.
    std::function<void(const PurgeRun::Token&)> cancel() {
        return [this](const PurgeRun::Token& token) {
            const std::lock_guard lock(mutex);
            cancels.push_back(token);
        };
    }
    std::function<void(const Outcome&)> finish() {
        return [this](const Outcome& outcome) {
            const std::lock_guard lock(mutex);
            outcomes.push_back(outcome);
            changed.notify_all();
        };
    }
    std::optional<Outcome> wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        // The condition covers a result that came before the wait as well as a wake-up without
        // one.
        changed.wait_for(lock, limit, [&] { return !outcomes.empty(); });
        // A timeout gives no value, so the caller's comparison fails instead of reading an empty
        // list.
        if (outcomes.empty()) return std::nullopt;
        return outcomes.front();
    }
};

TEST(PurgeRunTests, AnEndBeforeTheStartWaitsForTheToken) {
    {
        Recorder record;
        // The grace of ten seconds is long enough for the end to stay pending until the token
        // arrives.
        PurgeRun run(100, 10, record.cancel(), record.finish());
        run.end("cancelled", Exit::cancelled);
        run.end("the starting process ended", Exit::starterGone); // the first pending end stays
        run.started("token-9");
        EXPECT_EQ(record.wait(), Outcome::ended("cancelled", Exit::cancelled));
        run.complete(500, std::nullopt); // too late: ignored
        ::usleep(50000);
        const std::lock_guard lock(record.mutex);
        // The token that came after the end is still cancelled, and the pause before has given a
        // second outcome time to show.
        EXPECT_EQ(record.cancels, std::vector<std::string>{"token-9"});
        EXPECT_EQ(record.outcomes.size(), 1U);
    }
    {
        // No start within the grace: ended without a cancel.
        Recorder record;
        PurgeRun run(100, 0.05, record.cancel(), record.finish());
        run.end("cancelled", Exit::cancelled);
        EXPECT_EQ(record.wait(), Outcome::ended("cancelled", Exit::cancelled));
        // The run is already over, so this token is neither cancelled nor turned into a second
        // outcome.
        run.started("late");
        ::usleep(50000);
        const std::lock_guard lock(record.mutex);
        EXPECT_TRUE(record.cancels.empty());
        EXPECT_EQ(record.outcomes.size(), 1U);
    }
    {
        // A start without a token ends a pending run at once, with nothing to cancel.
        Recorder record;
        // The grace of 30 s is longer than the 5 s waited below, so a result in time can't come
        // from its expiry.
        PurgeRun run(100, 30, record.cancel(), record.finish());
        run.end("cancelled", Exit::cancelled);
        run.started(std::nullopt);
        EXPECT_EQ(record.wait(std::chrono::seconds(5)), Outcome::ended("cancelled", Exit::cancelled));
        EXPECT_TRUE(record.cancels.empty());
    }
}

TEST(PurgeRunTests, TheSystemsAnswerAndTheLimit) {
    {
        Recorder record;
        // 1000 bytes were free before and 400 are afterwards; the difference of -600 is reported
        // as 0.
        PurgeRun run(1000, 10, record.cancel(), record.finish());
        run.started("t");
        run.complete(400, std::nullopt); // free space shrank meanwhile
        EXPECT_EQ(record.wait(), Outcome::freedBytes(0));
    }
    {
        Recorder record;
        PurgeRun run(1000, 10, record.cancel(), record.finish());
        // An error that is present counts as a failure even without a text, and the byte count
        // beside it is not reported.
        run.complete(0, std::string());
        EXPECT_EQ(record.wait(), Outcome::ended("", Exit::macOSError));
    }
    {
        // The limit passes after the start: the recovery is cancelled, a later answer ignored.
        Recorder record;
        PurgeRun run(1000, 10, record.cancel(), record.finish());
        // The limit is 0.05 s, which the message below shows in whole seconds as 0.
        run.watch({}, ::getpid(), 0.05);
        run.started("t");
        EXPECT_EQ(record.wait(), Outcome::ended("macOS did not answer within 0 s", Exit::timedOut));
        run.complete(5000, std::nullopt);
        ::usleep(50000);
        const std::lock_guard lock(record.mutex);
        EXPECT_EQ(record.outcomes.size(), 1U);
        EXPECT_EQ(record.cancels, std::vector<std::string>{"t"});
    }
}

} // namespace
} // namespace kestrane
