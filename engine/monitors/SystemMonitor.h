#pragma once

#include "engine/monitors/SystemSnapshot.h"
#include "platform/NetworkCounters.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestrane {

// The live view of the machine's load: each reading makes one SystemSnapshot, published only when
// it differs from the one before. The monitor keeps just enough of the previous reading (processor
// ticks, interface counters, its time) to turn the kernel's running counters into rates.
//
// Confined to its owning thread: every member is called there, and the timer's ticks are posted
// there through the executor. The destructor cancels the timer; a tick already posted then does
// nothing.
class SystemMonitor {
public:
    using Date = std::chrono::system_clock::time_point;
    // Posts a closure to the owning thread; callable from any thread.
    using Executor = std::function<void(std::function<void()>)>;
    // Cancels a running timer; called once at most.
    using CancelTimer = std::function<void()>;
    // Starts a repeating timer that calls `tick` every `interval`, allowed to be late by `tolerance`
    // (a QTimer in the app), and answers how to cancel it.
    using StartTimer = std::function<CancelTimer(
        std::chrono::milliseconds interval, std::chrono::milliseconds tolerance, std::function<void()> tick)>;

    static constexpr std::chrono::milliseconds interval{2000};
    static constexpr std::chrono::milliseconds tolerance{500};

    // Where the readings come from; live() reads the running system.
    struct Readers {
        std::function<std::optional<CPUTicks>()> cpuTicks;
        std::function<NetworkCounters()> network;
        std::function<std::optional<MemoryUsage>()> memory;
        std::function<std::uint64_t()> physicalMemory;
        std::function<std::optional<DiskUsage>()> disk;
        std::function<std::optional<BatteryState>()> battery;
        std::function<std::optional<MemoryPressure>()> pressure;
        std::function<std::optional<SwapUsage>()> swap;
        std::function<std::optional<Date>()> bootTime;
        std::function<Date()> now;

        static Readers live();
    };

    SystemMonitor(Executor executor, StartTimer startTimer, Readers readers = Readers::live());
    ~SystemMonitor();
    SystemMonitor(const SystemMonitor&) = delete;
    SystemMonitor& operator=(const SystemMonitor&) = delete;

    // Reads at once, then every interval until stop(). Ignored while running.
    void start();
    // Cancels the timer and forgets the previous reading; the snapshot stays.
    void stop();
    // Takes one reading against the time `now` and publishes it.
    void sample(Date now);

    const std::optional<SystemSnapshot>& snapshot() const { return snapshot_; }
    bool isRunning() const { return static_cast<bool>(cancelTimer_); }
    // An owner's flag; changing it clears the snapshot.
    bool isDemo() const { return isDemo_; }
    void setDemo(bool demo);

    // Called on the owning thread after the snapshot changed (a new differing reading, or cleared).
    void setOnSnapshotChanged(std::function<void()> callback) { onChanged_ = std::move(callback); }

private:
    void publish(std::optional<SystemSnapshot> snapshot);

    Executor executor_;
    StartTimer startTimer_;
    Readers readers_;
    std::optional<SystemSnapshot> snapshot_;
    bool isDemo_ = false;
    std::optional<CPUTicks> lastTicks_;
    std::optional<NetworkCounters> lastNetwork_;
    std::optional<Date> lastSample_;
    CancelTimer cancelTimer_;
    std::function<void()> onChanged_;
    // Ticks hold it weakly: one posted after the monitor went away finds it expired.
    std::shared_ptr<SystemMonitor*> self_;
};

} // namespace kestrane
