#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace kestrane::ui {

// A pending delayed action; cancel() stops it unless it has already begun. A second cancel() does
// nothing.
class IslandScheduled {
public:
    explicit IslandScheduled(std::function<void()> cancel) : cancelWork_(std::move(cancel)) {}
    void cancel() {
        if (auto work = std::exchange(cancelWork_, nullptr)) work();
    }

private:
    std::function<void()> cancelWork_;
};

// Runs actions once after a delay on the main thread. One instance serves the island's model,
// controller and occupancy watch.
class IslandScheduling {
public:
    virtual ~IslandScheduling() = default;
    virtual std::shared_ptr<IslandScheduled> after(double seconds, std::function<void()> action) = 0;
};

// Single-shot timers on the main thread's event loop.
class MainIslandScheduler : public IslandScheduling {
public:
    std::shared_ptr<IslandScheduled> after(double seconds, std::function<void()> action) override;
};

} // namespace kestrane::ui
