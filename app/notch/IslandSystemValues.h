#pragma once

#include "app/notch/IslandScheduling.h"
#include "engine/monitors/SystemMonitor.h"

#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrane::ui {

// The system values the open island's tiles show: the latest reading of a monitor of its own, the
// processor temperature, and a short history per value scaled to 0…1 for the sparklines. It samples
// twice a second only while it runs (the island is open); the temperature every fourth sample, off
// the main thread. Main thread only.
class IslandSystemValues : public QObject {
    Q_OBJECT
    // cpuUsage, memory {total, used}, disk {total, available} and battery {level, isCharging}
    // (each of the last two undefined without a reading); undefined before the first sample.
    Q_PROPERTY(QVariant latest READ latestValue NOTIFY latestChanged)
    // Degrees Celsius; undefined without a reading.
    Q_PROPERTY(QVariant temperature READ temperatureValue NOTIFY temperatureChanged)
    Q_PROPERTY(QVariantList cpu READ cpuList NOTIFY historiesChanged)
    Q_PROPERTY(QVariantList memory READ memoryList NOTIFY historiesChanged)
    Q_PROPERTY(QVariantList disk READ diskList NOTIFY historiesChanged)
    Q_PROPERTY(QVariantList battery READ batteryList NOTIFY historiesChanged)
    Q_PROPERTY(QVariantList temperatures READ temperatureList NOTIFY historiesChanged)

public:
    using History = std::vector<double>;
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t capacity = 24;
    static constexpr double interval = 0.5;

    // Reads the processor temperature off the main thread and hands it back on it.
    using TemperatureReader = std::function<void(std::function<void(std::optional<double>)>)>;

    explicit IslandSystemValues(IslandScheduling& scheduler,
                                SystemMonitor::Readers readers = SystemMonitor::Readers::live(),
                                QObject* parent = nullptr);
    ~IslandSystemValues() override;

    // Hooks, each with its live default.
    TemperatureReader readTemperature;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

    const std::optional<SystemSnapshot>& latest() const { return latest_; }
    std::optional<double> temperature() const { return temperature_; }
    const History& cpu() const { return cpu_; }
    const History& memory() const { return memory_; }
    const History& disk() const { return disk_; }
    const History& battery() const { return battery_; }
    const History& temperatures() const { return temperatures_; }
    std::int64_t ticks() const { return ticks_; }
    bool isRunning() const { return static_cast<bool>(timer_); }

    // Samples at once and then every 0.5 s; histories survive a pause of up to 60 s.
    void start(bool isDemo);
    void stop();

    // Appends the value clamped to 0…1, keeping the last 24.
    static void push(History& history, double value);

    QVariant latestValue() const;
    QVariant temperatureValue() const;
    QVariantList cpuList() const;
    QVariantList memoryList() const;
    QVariantList diskList() const;
    QVariantList batteryList() const;
    QVariantList temperatureList() const;

signals:
    void latestChanged();
    void temperatureChanged();
    void historiesChanged();

private:
    void arm();
    void sample();

    IslandScheduling& scheduler_;
    std::optional<SystemSnapshot> latest_;
    std::optional<double> temperature_;
    History cpu_;
    History memory_;
    History disk_;
    History battery_;
    History temperatures_;
    SystemMonitor monitor_;
    std::shared_ptr<IslandScheduled> timer_;
    std::int64_t ticks_ = 0;
    std::optional<Clock::time_point> stopped_;
    bool isDemo_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kestrane::ui
