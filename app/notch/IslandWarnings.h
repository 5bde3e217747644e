#pragma once

#include "app/notch/IslandPresentation.h"
#include "app/notch/IslandScheduling.h"
#include "platform/SystemReadings.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kestrane::ui {

enum class IslandWarningLevel { over, between, clear };

// The island's warnings as its views show them: which are past their limit, which were raised
// since the pointer last entered the island, and the last readings in bytes. Main thread only.
class IslandWarnings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList active READ activeNames NOTIFY activeChanged)
    Q_PROPERTY(QStringList unseen READ unseenNames NOTIFY unseenChanged)
    Q_PROPERTY(QVariantMap values READ valueMap NOTIFY valuesChanged)

public:
    using Set = std::set<IslandWarning>;

    const Set& active() const { return active_; }
    const Set& unseen() const { return unseen_; }
    const std::map<IslandWarning, std::int64_t>& values() const { return values_; }
    std::optional<std::int64_t> value(IslandWarning warning) const;

    void setUnseen(Set unseen);
    void markUnseen(IslandWarning warning);
    void setValue(IslandWarning warning, std::int64_t value);
    // over: active; between: as it was; clear: neither active nor unseen.
    void update(const std::map<IslandWarning, IslandWarningLevel>& levels);
    void clear();

    QStringList activeNames() const;
    QStringList unseenNames() const;
    QVariantMap valueMap() const;

signals:
    void activeChanged();
    void unseenChanged();
    void valuesChanged();

private:
    Set active_;
    Set unseen_;
    std::map<IslandWarning, std::int64_t> values_;
};

// Lets a warning through once per episode (until a clear reading re-arms it) and at most once in
// 30 minutes.
struct IslandWarningGate {
    using Date = std::chrono::system_clock::time_point;
    std::set<IslandWarning> armed{IslandWarning::lowDisk, IslandWarning::fullTrash,
                                  IslandWarning::memoryPressure};
    std::map<IslandWarning, Date> lastShown;

    // The warnings to raise now, in the order low disk, full Trash, memory pressure.
    std::vector<IslandWarning> due(const std::map<IslandWarning, IslandWarningLevel>& levels, Date now);
};

// Watches free space, the Trash and memory pressure while the island runs: at start, every 300 s
// and whenever the pressure level changes; the Trash only at start and every third timer tick.
// Readings are taken off the main thread; a check's reading is applied to a warning only when it
// was taken after the last one applied to it, so a slow check (one that walks the Trash) cannot
// undo what a later, quicker one found. Main thread only.
class IslandWarningWatch {
public:
    struct Limits {
        bool warnsDisk = true;
        std::int64_t diskLine = 0;
        bool warnsTrash = true;
        std::int64_t trashLine = 0;
    };
    struct Readings {
        std::optional<std::int64_t> free;
        std::optional<std::int64_t> trash;
        std::optional<MemoryPressure> pressure;
    };
    using Reader = std::function<void(bool includeTrash, std::function<void(Readings)> done)>;

    static constexpr double interval = 300;
    static constexpr double pressurePoll = 5;

    IslandWarningWatch(IslandWarnings& warnings, IslandScheduling& scheduler, std::function<Limits()> limits);
    ~IslandWarningWatch();

    // Hooks, each with its live default.
    std::function<bool()> isShown = [] { return true; };
    std::function<void(IslandWarning)> raised = [](IslandWarning) {};
    // Takes the readings on a worker thread and hands them back on the main thread.
    Reader read;
    // The memory-pressure level the 5 s poll compares (absent without pressure information).
    std::function<std::optional<MemoryPressure>()> pressureLevel;
    std::function<IslandWarningGate::Date()> now = [] { return std::chrono::system_clock::now(); };

    bool isRunning() const { return running_; }
    std::int64_t ticks() const { return ticks_; }
    // Starts the timer, the pressure poll and a first check with the Trash; does nothing when
    // running.
    void start();
    // Stops everything and forgets the warning state; the tick count stays.
    void stop();
    void check(bool includingTrash);

private:
    void armTick();
    void armPoll();
    void apply(std::uint64_t taken, const Limits& limits, const Readings& readings);

    IslandWarnings& warnings_;
    IslandScheduling& scheduler_;
    std::function<Limits()> limits_;
    IslandWarningGate gate_;
    bool running_ = false;
    std::int64_t ticks_ = 0;
    std::int64_t generation_ = 0;
    std::shared_ptr<IslandScheduled> timer_;
    std::shared_ptr<IslandScheduled> poll_;
    std::optional<MemoryPressure> lastPressure_;
    // Readings are numbered as they are taken; per warning the number of the last one applied.
    std::uint64_t taken_ = 0;
    std::map<IslandWarning, std::uint64_t> applied_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kestrane::ui
