/*
 * Samples the system on a repeating timer and publishes a snapshot when it differs from the last.
 * start() takes one sample and then arms the timer, whose ticks go through the executor to
 * sample(). That method compares the running counters with those kept from the previous sample,
 * then replaces them. stop() drops the kept values, so the first sample after a restart yields no
 * rates.
 */
#include "engine/monitors/SystemMonitor.h"

#include "platform/SystemProbe.h"
#include "platform/SystemReadings.h"

namespace kestrane {

SystemMonitor::Readers SystemMonitor::Readers::live() {
    // The closures share ownership of the probe and the readings, which therefore live as long as
    // any copy of the readers that uses them.
    const auto probe = std::make_shared<SystemProbe>();
    const auto readings = std::make_shared<SystemReadings>();
    Readers readers;
    readers.cpuTicks = [probe] { return probe->cpuTicks(); };
    readers.network = [probe] { return probe->network(); };
    readers.memory = [probe] { return probe->memory(); };
    readers.physicalMemory = &SystemProbe::physicalMemory;
    readers.disk = [] { return SystemProbe::disk("/"); };
    readers.battery = [readings] { return readings->battery(); };
    readers.pressure = [readings] { return readings->memoryPressure(); };
    readers.swap = [readings] { return readings->swap(); };
    readers.bootTime = [readings] { return readings->bootTime(); };
    readers.now = [] { return std::chrono::system_clock::now(); };
    return readers;
}

SystemMonitor::SystemMonitor(Executor executor, StartTimer startTimer, Readers readers)
    : executor_(std::move(executor)), startTimer_(std::move(startTimer)), readers_(std::move(readers)),
      self_(std::make_shared<SystemMonitor*>(this)) {}

SystemMonitor::~SystemMonitor() {
    // Expires the ticks' weak pointers before the timer is cancelled, so a tick already queued
    // cannot reach the dying monitor.
    self_.reset();
    if (cancelTimer_) cancelTimer_();
}

void SystemMonitor::start() {
    if (cancelTimer_) return;
    sample(readers_.now());
    std::weak_ptr<SystemMonitor*> weak = self_;
    // The timer's closure holds copies, so it touches no member until the posted part runs on the
    // owning thread.
    Executor post = executor_;
    cancelTimer_ = startTimer_(interval, tolerance, [weak, post] {
        // A tick posted just before stop() reads nothing: the monitor reads only while it runs.
        post([weak] {
            if (const auto self = weak.lock(); self && (*self)->cancelTimer_)
                (*self)->sample((*self)->readers_.now());
        });
    });
    // A timer that could not be started still counts as running, so stop() stays the way out.
    if (!cancelTimer_) cancelTimer_ = [] {};
}

void SystemMonitor::stop() {
    if (cancelTimer_) {
        // Moved out and emptied before the call, so isRunning() is already false while the timer
        // is being cancelled.
        const CancelTimer cancel = std::move(cancelTimer_);
        cancelTimer_ = nullptr;
        cancel();
    }
    lastTicks_.reset();
    lastNetwork_.reset();
    lastSample_.reset();
}

void SystemMonitor::sample(Date now) {
    const std::optional<CPUTicks> ticks = readers_.cpuTicks();
    NetworkCounters network = readers_.network();
    const double elapsed = lastSample_ ? std::chrono::duration<double>(now - *lastSample_).count() : 0.0;

    SystemSnapshot reading;
    if (lastTicks_ && ticks) {
        reading.cpuUsage = CPUTicks::usage(*lastTicks_, *ticks);
        reading.cpuMeasured = true;
    }
    // A first sample has an elapsed time of 0, and a system clock set back makes it negative;
    // neither gives a rate.
    if (lastNetwork_ && elapsed > 0 && network.primary) {
        const auto [bytesIn, bytesOut] = NetworkCounters::rates(*lastNetwork_, network, elapsed);
        reading.bytesInPerSecond = bytesIn;
        reading.bytesOutPerSecond = bytesOut;
    }
    // A failed reading repeats the last published memory, but only within the same run: after
    // stop() or a cleared snapshot it falls back to the physical memory and a zero.
    if (const auto memory = readers_.memory()) {
        reading.memory = *memory;
    } else if (lastSample_ && snapshot_) {
        reading.memory = snapshot_->memory;
    } else {
        reading.memory = MemoryUsage{readers_.physicalMemory(), 0};
    }
    reading.disk = readers_.disk();
    reading.battery = readers_.battery();
    reading.pressure = readers_.pressure();
    reading.swap = readers_.swap();
    reading.bootTime = readers_.bootTime();

    publish(reading);
    // An absent reading is stored as well, so after a failure two good samples are needed before
    // usage is measured again.
    lastTicks_ = ticks;
    lastNetwork_ = std::move(network);
    lastSample_ = now;
}

void SystemMonitor::setDemo(bool demo) {
    if (demo == isDemo_) return;
    isDemo_ = demo;
    publish(std::nullopt);
}

void SystemMonitor::publish(std::optional<SystemSnapshot> snapshot) {
    if (snapshot == snapshot_) return;
    snapshot_ = std::move(snapshot);
    if (onChanged_) onChanged_();
}

} // namespace kestrane
