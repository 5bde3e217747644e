#include "engine/cleanup/ScanJob.h"
#include "engine/foundation/ConcurrentWork.h"

#include <chrono>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using kestrane::ScanJob;

namespace {

// The owning thread's queue; the test thread is the owning thread and drains it.
class Loop {
public:
    ScanJob::Executor executor() {
        return [this](std::function<void()> work) {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(work));
        };
    }
    void drain() {
        while (true) {
            std::function<void()> next;
            {
                std::lock_guard guard(lock_);
                if (queue_.empty()) return;
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            next();
        }
    }

private:
    std::mutex lock_;
    std::deque<std::function<void()>> queue_;
};

// A scan the test ends by hand.
struct PendingScan {
    int calls = 0;
    std::stop_token token;
    ScanJob::Done done;
    ScanJob::Scan scan() {
        return [this](std::stop_token t, ScanJob::Done d) {
            ++calls;
            token = t;
            done = std::move(d);
        };
    }
};

struct Recorder {
    int freshScans = 0;
    std::vector<bool> running, acting;
    void attach(ScanJob& job) {
        job.setOnFreshScan([this] { ++freshScans; });
        job.setOnRunningChanged([this](bool v) { running.push_back(v); });
        job.setOnActingChanged([this](bool v) { acting.push_back(v); });
    }
};

} // namespace

TEST(ScanJob, OnlyTheNewestScanClearsTheRunningState) {
    Loop loop;
    ScanJob job(loop.executor());
    Recorder rec;
    rec.attach(job);
    PendingScan first, second;

    job.start(first.scan());
    loop.drain();
    job.start(second.scan());
    loop.drain();
    EXPECT_TRUE(first.token.stop_requested());
    EXPECT_FALSE(second.token.stop_requested());
    EXPECT_EQ(rec.freshScans, 2);

    first.done(); // the superseded scan returns late
    loop.drain();
    EXPECT_TRUE(job.isRunning());

    second.done();
    second.done(); // a second report changes nothing
    loop.drain();
    EXPECT_FALSE(job.isRunning());
    EXPECT_EQ(rec.running, (std::vector<bool>{true, false})); // notified on changes only
}

TEST(ScanJob, CancelClearsAtOnceAndTheCancelledScanChangesNothing) {
    Loop loop;
    ScanJob job(loop.executor());
    PendingScan old, fresh;
    job.start(old.scan());
    loop.drain();

    job.cancel();
    EXPECT_FALSE(job.isRunning());
    EXPECT_TRUE(old.token.stop_requested());

    job.start(fresh.scan());
    loop.drain();
    old.done();
    loop.drain();
    EXPECT_TRUE(job.isRunning());
    fresh.done();
    loop.drain();
    EXPECT_FALSE(job.isBusy());
}

TEST(ScanJob, ActionsAndScansExcludeEachOther) {
    Loop loop;
    ScanJob job(loop.executor());
    Recorder rec;
    rec.attach(job);
    std::vector<bool> answers;
    auto record = [&](bool a) { answers.push_back(a); };
    int actions = 0;

    // act while scanning is refused
    PendingScan scanning;
    job.start(scanning.scan());
    loop.drain();
    job.act([&](ScanJob::Done) { ++actions; }, std::nullopt, record);
    loop.drain();
    scanning.done();
    loop.drain();

    // while acting: a second act and any scan start are refused, without onFreshScan
    ScanJob::Done finishAction;
    job.act([&](ScanJob::Done d) { ++actions, finishAction = std::move(d); }, std::nullopt, record);
    EXPECT_TRUE(job.isActing());
    EXPECT_TRUE(job.isBusy());
    job.act([&](ScanJob::Done) { ++actions; }, std::nullopt, record);
    PendingScan refused;
    job.start(refused.scan());
    job.run(refused.scan(), {}, record);
    loop.drain();
    EXPECT_FALSE(job.isRunning());

    finishAction(); // without a follow-up scan the job ends idle
    loop.drain();
    EXPECT_FALSE(job.isBusy());
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(refused.calls, 0);
    EXPECT_EQ(rec.freshScans, 1);
    EXPECT_EQ(answers, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(rec.acting, (std::vector<bool>{true, false}));
}

TEST(ScanJob, FollowUpScanRunsUnlessCancelledDuringTheAction) {
    for (const bool cancelDuringAction : {false, true}) {
        Loop loop;
        ScanJob job(loop.executor());
        Recorder rec;
        rec.attach(job);
        PendingScan after;
        ScanJob::Done finish;
        bool answer = false;
        job.act([&](ScanJob::Done d) { finish = std::move(d); }, after.scan(), [&](bool a) { answer = a; });
        if (cancelDuringAction) job.cancel();
        EXPECT_TRUE(job.isActing()); // cancel() does not stop an action

        // The action may end on another thread; its end is handled on the owning thread.
        std::thread([&] { finish(); }).join();
        EXPECT_TRUE(job.isActing());
        loop.drain();

        EXPECT_TRUE(answer);
        EXPECT_FALSE(job.isActing());
        EXPECT_EQ(after.calls, cancelDuringAction ? 0 : 1) << cancelDuringAction;
        EXPECT_EQ(job.isRunning(), !cancelDuringAction);
        EXPECT_EQ(rec.freshScans, 0); // the after-action scan is not a fresh one
    }
}

TEST(ScanJob, ActDecidingScanStartsTheScanTheActionChose) {
    Loop loop;
    ScanJob job(loop.executor());
    PendingScan chosen;
    job.actDecidingScan([&](ScanJob::FollowUp followUp) { followUp(chosen.scan()); });
    loop.drain();
    EXPECT_EQ(chosen.calls, 1);
    EXPECT_TRUE(job.isRunning());
}

TEST(ScanJob, RunAnswersWhetherItsScanEndedCurrentAndUncancelled) {
    Loop loop;
    ScanJob job(loop.executor());
    std::vector<bool> answers;
    auto record = [&](bool a) { answers.push_back(a); };

    PendingScan plain;
    job.run(plain.scan(), {}, record);
    loop.drain();
    plain.done();
    loop.drain();

    // The caller's stop reaches the scan; the answer is false even though the scan completed.
    std::stop_source caller;
    PendingScan stopped;
    job.run(stopped.scan(), caller.get_token(), record);
    loop.drain();
    caller.request_stop();
    EXPECT_TRUE(stopped.token.stop_requested());
    stopped.done();
    loop.drain();
    EXPECT_FALSE(job.isRunning()); // it was still the current scan

    // Superseded by a later start.
    PendingScan superseded, newer;
    job.run(superseded.scan(), {}, record);
    loop.drain();
    job.start(newer.scan());
    loop.drain();
    superseded.done();
    loop.drain();

    EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
}

TEST(ScanJob, ReleasedJobLetsItsScanEndHarmlessly) {
    Loop loop;
    PendingScan scan;
    bool answer = true;
    {
        ScanJob job(loop.executor());
        job.run(scan.scan(), {}, [&](bool a) { answer = a; });
        loop.drain();
    }
    EXPECT_FALSE(scan.token.stop_requested()); // releasing does not cancel
    scan.done();
    loop.drain();
    EXPECT_FALSE(answer);
}

TEST(ScanJob, ScanWithDetachedWork) {
    Loop loop;
    ScanJob job(loop.executor());
    int found = 0;
    job.start([&](std::stop_token stop, ScanJob::Done done) {
        kestrane::runDetached(
            [&found, done](std::stop_token) {
                found = 7; // read by the test only after done() was handled on the owning thread
                done();
            },
            stop);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (job.isRunning() && std::chrono::steady_clock::now() < deadline) {
        loop.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(job.isRunning());
    EXPECT_EQ(found, 7);
}
