// A screen-cleaning session over substitute hooks: a lock the test holds, no windows, no deadline.
#pragma once

#include "app/keepawake/ScreenCleaningSession.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kestrane::ui::cleaningtest {

// Lets a test drive a session without real input, windows or deadlines. CleaningRun fills the
// session's hooks with lambdas that count calls or store what they are given, then builds the
// session from them. The test acts by changing the lock's fields and calling the session. Work
// meant for the main thread and deadline stages are only stored, so nothing in them happens until
// the test calls them.
struct FakeLock final : ScreenCleaningSession::InputLock {
    bool enabled = false;
    bool lost = false;
    Keys held;
    // What the next keyChanges() hands out.
    std::vector<Keys> changes;
    void setEnabled(bool value) override { enabled = value; }
    // Losing the lock leaves `enabled` true, so a lock taken away can be told from one the session
    // released.
    bool isEnabled() override { return enabled && !lost; }
    std::optional<Keys> keys() override { return held; }
    // Emptied on reading, so a second look without new changes gets an empty list.
    std::vector<Keys> keyChanges() override { return std::exchange(changes, {}); }
};

struct CleaningRun {
    std::shared_ptr<FakeLock> lock = std::make_shared<FakeLock>();
    bool grants = true;
    int presented = 0, dismissed = 0, aborted = 0;
    std::vector<std::function<void()>> posted;
    std::vector<std::pair<double, ScreenCleaningDeadline::Action>> stages;
    // Declared last and so destroyed first, while the members its hooks refer to still exist.
    std::unique_ptr<ScreenCleaningSession> session;

    explicit CleaningRun(double intro = 4.5, double tick = 1.0) {
        ScreenCleaningSession::Services hooks;
        hooks.createLock =
            [this](ScreenCleaningSession&) -> std::shared_ptr<ScreenCleaningSession::InputLock> {
            // Read at the call, so a test can refuse the lock after construction.
            return grants ? lock : nullptr;
        };
        hooks.setLockEnabled = [](ScreenCleaningSession::InputLock& l, bool on) { l.setEnabled(on); };
        hooks.toMain = [this](std::function<void()> action) { posted.push_back(std::move(action)); };
        hooks.present = [this](ScreenCleaningSession&) { ++presented; };
        hooks.dismiss = [this](ScreenCleaningSession&) { ++dismissed; };
        hooks.scheduleDeadline = [this](double delay, ScreenCleaningDeadline::Action action) {
            stages.emplace_back(delay, std::move(action));
            // Cancels nothing: a stored stage can still be called after the run has ended.
            return ScreenCleaningDeadline::Action([] {});
        };
        hooks.lastResort = [this] { ++aborted; };
        hooks.screens = [] { return std::vector<QRect>{}; };
        hooks.introDelay = intro;
        hooks.tickInterval = tick;
        hooks.exitDelay = 0.05;
        hooks.keyboardInterval = 0.005;
        session = std::make_unique<ScreenCleaningSession>(hooks);
    }
};

} // namespace kestrane::ui::cleaningtest
