/*
 * Judges readings of free space, Trash size and memory pressure against the user's limits and
 * decides which warnings to raise. IslandWarningWatch runs two re-arming timers that lead to
 * check(), which numbers the reading and has it taken on a worker thread. The answer comes back on
 * the main thread to apply(), which turns it into levels, stores them in IslandWarnings for the
 * views and then asks IslandWarningGate which warnings are due. Late answers are sorted out by a
 * liveness flag, a generation per start and a number per reading.
 */
#include "app/notch/IslandWarnings.h"

#include "app/core/alerts/AlertSensors.h"
#include "app/kit/BackgroundWork.h"

#include <QCoreApplication>

namespace kestrane::ui {

// Empty until a value is stored; apply() stores byte counts for disk and Trash but none for memory
// pressure.
std::optional<std::int64_t> IslandWarnings::value(IslandWarning warning) const {
    const auto found = values_.find(warning);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

// An equal set returns early, so listeners are not woken for nothing.
void IslandWarnings::setUnseen(Set unseen) {
    if (unseen == unseen_) return;
    unseen_ = std::move(unseen);
    emit unseenChanged();
}

void IslandWarnings::markUnseen(IslandWarning warning) {
    unseen_.insert(warning);
    emit unseenChanged();
}

void IslandWarnings::setValue(IslandWarning warning, std::int64_t value) {
    values_[warning] = value;
    emit valuesChanged();
}

// Warnings missing from the map keep their state, which is how a check without the Trash leaves
// that warning alone. An over level does not mark a warning unseen; that waits for the gate's
// decision in apply().
void IslandWarnings::update(const std::map<IslandWarning, IslandWarningLevel>& levels) {
    for (const auto& [warning, level] : levels) {
        if (level == IslandWarningLevel::over) {
            active_.insert(warning);
            emit activeChanged();
        } else if (level == IslandWarningLevel::clear) {
            active_.erase(warning);
            emit activeChanged();
            unseen_.erase(warning);
            emit unseenChanged();
        }
    }
}

// Signals just the collections that held something, so clearing an empty state is silent.
void IslandWarnings::clear() {
    if (!active_.empty()) {
        active_.clear();
        emit activeChanged();
    }
    if (!unseen_.empty()) {
        unseen_.clear();
        emit unseenChanged();
    }
    if (!values_.empty()) {
        values_.clear();
        emit valuesChanged();
    }
}

namespace {
QStringList names(const IslandWarnings::Set& set) {
    QStringList list;
    for (IslandWarning warning : set)
        list.push_back(warningName(warning));
    return list;
}
} // namespace

QStringList IslandWarnings::activeNames() const {
    return names(active_);
}

QStringList IslandWarnings::unseenNames() const {
    return names(unseen_);
}

QVariantMap IslandWarnings::valueMap() const {
    QVariantMap map;
    for (const auto& [warning, value] : values_)
        map.insert(warningName(warning), QVariant::fromValue<qint64>(value));
    return map;
}

// Example: over at 12:00 raises and disarms; clear at 12:05 re-arms; over at 12:10 is held back by
// the 30 minutes; over at 12:30 raises again. A between level neither arms nor raises.
std::vector<IslandWarning> IslandWarningGate::due(const std::map<IslandWarning, IslandWarningLevel>& levels,
                                                  Date now) {
    std::vector<IslandWarning> raise;
    for (IslandWarning warning : allIslandWarnings) {
        const auto level = levels.find(warning);
        if (level == levels.end()) continue;
        if (level->second == IslandWarningLevel::clear) {
            armed.insert(warning);
        } else if (level->second == IslandWarningLevel::over && armed.contains(warning)) {
            const auto shown = lastShown.find(warning);
            // Skipping before the erase keeps the warning armed, so it can still be raised once
            // the 30 minutes are up, without another clear reading.
            if (shown != lastShown.end() && now - shown->second < std::chrono::seconds(1800)) continue;
            armed.erase(warning);
            lastShown[warning] = now;
            raise.push_back(warning);
        }
    }
    return raise;
}

IslandWarningWatch::IslandWarningWatch(IslandWarnings& warnings, IslandScheduling& scheduler,
                                       std::function<Limits()> limits)
    : warnings_(warnings), scheduler_(scheduler), limits_(std::move(limits)) {
    read = [trashSize = AlertSensors::live().trashSize](bool includeTrash,
                                                        std::function<void(Readings)> done) {
        // The worker gets copies of all it needs and does not touch the watch, which may be gone
        // by the time it finishes.
        backgroundWork().start([trashSize, includeTrash, done = std::move(done)] {
            Readings readings;
            readings.free = AlertSensors::startupFreeSpace();
            if (includeTrash && trashSize) readings.trash = trashSize();
            readings.pressure = SystemReadings().memoryPressure();
            // Queues the answer on the application object's thread. It can arrive after a stop or
            // after the watch is destroyed, so the callback must check for both, as the one in
            // check() does.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done, readings] { done(readings); }, Qt::QueuedConnection);
        });
    };
    pressureLevel = [] { return SystemReadings().memoryPressure(); };
}

IslandWarningWatch::~IslandWarningWatch() {
    *alive_ = false;
    if (timer_) timer_->cancel();
    if (poll_) poll_->cancel();
}

// running_ must be set before check(), which returns at once otherwise. The pressure level is
// recorded before the poll is armed, so that the first poll has something to compare with.
void IslandWarningWatch::start() {
    if (running_) return;
    running_ = true;
    // An answer requested before a stop and arriving after the next start carries the old
    // generation and is dropped.
    ++generation_;
    armTick();
    lastPressure_ = pressureLevel();
    armPoll();
    check(true);
}

void IslandWarningWatch::stop() {
    if (!running_) return;
    running_ = false;
    if (timer_) timer_->cancel();
    if (poll_) poll_->cancel();
    timer_.reset();
    poll_.reset();
    warnings_.clear();
    // A fresh gate has all warnings armed and no times on record, so a restart may raise them
    // again at once. taken_ and applied_ carry on, which keeps later readings numbered above
    // earlier ones.
    gate_ = IslandWarningGate{};
}

// The scheduled call fires once and re-arms itself before checking.
void IslandWarningWatch::armTick() {
    std::weak_ptr<bool> alive = alive_;
    timer_ = scheduler_.after(interval, [this, alive] {
        if (auto held = alive.lock(); !held || !*held || !running_) return;
        ++ticks_;
        armTick();
        // With 300 s per tick the Trash is read every 900 s. Ticks survive a stop, so after
        // stopping at 2 the first tick of the next run already includes it.
        check(ticks_ % 3 == 0);
    });
}

void IslandWarningWatch::armPoll() {
    std::weak_ptr<bool> alive = alive_;
    poll_ = scheduler_.after(pressurePoll, [this, alive] {
        if (auto held = alive.lock(); !held || !*held || !running_) return;
        armPoll();
        const std::optional<MemoryPressure> level = pressureLevel();
        // Losing or gaining pressure information counts as a change too, since the optionals are
        // compared.
        if (level == lastPressure_) return;
        lastPressure_ = level;
        check(false);
    });
}

void IslandWarningWatch::check(bool includingTrash) {
    if (!running_) return;
    const std::int64_t generation = generation_;
    // The limits travel with the check, so a reading is judged by the settings in force when it
    // was requested.
    const Limits limits = limits_();
    const std::uint64_t taken = ++taken_;
    std::weak_ptr<bool> alive = alive_;
    read(limits.warnsTrash && includingTrash, [this, alive, generation, limits, taken](Readings readings) {
        if (auto held = alive.lock(); !held || !*held) return;
        if (!running_ || generation != generation_) return;
        apply(taken, limits, readings);
    });
}

void IslandWarningWatch::apply(std::uint64_t taken, const Limits& limits, const Readings& readings) {
    // A warning takes a reading only when it is newer than the last one it took.
    const auto fresh = [&](IslandWarning warning) {
        // An entry starts at 0 and numbers start at 1, so a first reading passes. Example: check 4
        // walks the Trash while check 5 returns first with free space; when 4 arrives its free
        // space is ignored, but its Trash size still counts.
        std::uint64_t& last = applied_[warning];
        if (taken <= last) return false;
        last = taken;
        return true;
    };
    std::map<IslandWarning, IslandWarningLevel> levels;
    // fresh() comes last because it records the number; a missing reading must not use it up.
    if (limits.warnsDisk && readings.free && fresh(IslandWarning::lowDisk)) {
        const std::int64_t free = *readings.free;
        // The band above the line stops flickering. With a line of 10 GB, 9.9 is over, 10.5 is
        // between and leaves the warning as it was, 12 is clear.
        levels[IslandWarning::lowDisk] =
            free < limits.diskLine ? IslandWarningLevel::over
            : static_cast<double>(free) < 1.1 * static_cast<double>(limits.diskLine)
                ? IslandWarningLevel::between
                : IslandWarningLevel::clear;
        warnings_.setValue(IslandWarning::lowDisk, free);
    }
    if (readings.trash && fresh(IslandWarning::fullTrash)) {
        const std::int64_t trash = *readings.trash;
        // Mirrored for the Trash: with a line of 10 GB, 10.5 is over, 9.5 is between, 8 is clear.
        levels[IslandWarning::fullTrash] =
            trash > limits.trashLine ? IslandWarningLevel::over
            : static_cast<double>(trash) > 0.9 * static_cast<double>(limits.trashLine)
                ? IslandWarningLevel::between
                : IslandWarningLevel::clear;
        warnings_.setValue(IslandWarning::fullTrash, trash);
    }
    // Pressure has no limit and no band: any level other than normal is over.
    if (readings.pressure && fresh(IslandWarning::memoryPressure))
        levels[IslandWarning::memoryPressure] = *readings.pressure == MemoryPressure::normal
                                                    ? IslandWarningLevel::clear
                                                    : IslandWarningLevel::over;
    warnings_.update(levels);
    // Returning before the gate is asked leaves it unchanged, so a warning found while the island
    // is not shown can still be raised by a later check.
    if (!isShown()) return;
    for (IslandWarning warning : gate_.due(levels, now())) {
        warnings_.markUnseen(warning);
        raised(warning);
    }
}

} // namespace kestrane::ui
