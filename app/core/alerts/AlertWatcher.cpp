/*
 * Schedules the checks around one optional time, nextCheck_, which is empty until start() sets it.
 * checkIfDue() compares it with the clock, runs the check and moves it on, while run() only
 * repeats that call and waits in between.
 */
#include "app/core/alerts/AlertWatcher.h"

#include <algorithm>
#include <condition_variable>

namespace kestrane {

AlertWatcher::AlertWatcher(AlertSchedule& schedule, NotificationPoster& poster, AlertSensors sensors,
                           const ContinuousClock& clock)
    : schedule_(schedule), poster_(poster), sensors_(std::move(sensors)), clock_(clock) {}

void AlertWatcher::start() {
    if (nextCheck_ || !poster_.isAvailable()) return;
    nextCheck_ = clock_.now() + firstCheckDelay;
}

bool AlertWatcher::isStarted() const {
    return nextCheck_.has_value();
}

std::optional<std::chrono::nanoseconds> AlertWatcher::untilNextCheck() const {
    if (!nextCheck_) return std::nullopt;
    // An overdue check would give a negative difference, so it is raised to zero.
    return std::max(std::chrono::nanoseconds(0), *nextCheck_ - clock_.now());
}

bool AlertWatcher::checkIfDue() {
    if (!nextCheck_ || clock_.now() < *nextCheck_) return false;
    check();
    // Counted from the end of the check, so a slow measurement never makes checks pile up.
    nextCheck_ = clock_.now() + checkInterval;
    return true;
}

void AlertWatcher::check() {
    // One set of readings serves the whole check. Alerts that were not accepted need no handling
    // here, since the schedule leaves them unmarked.
    const AlertReadings readings = sensors_.read();
    schedule_.due(
        readings, [this] { return poster_.mayPost(); },
        [this](const DueAlert& alert) { return poster_.post(alert); });
}

void AlertWatcher::run(std::stop_token stop) {
    constexpr std::chrono::nanoseconds longestWait = std::chrono::seconds(10);
    std::mutex mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        if (checkIfDue()) continue;
        const auto wait = std::min(untilNextCheck().value_or(longestWait), longestWait);
        std::unique_lock lock(mutex);
        // The predicate is constantly false, so only the timeout or a stop request ends the wait,
        // not a spurious wakeup. The mutex guards no data; the condition variable merely needs
        // one.
        wake.wait_for(lock, stop, wait, [] { return false; });
    }
}

} // namespace kestrane
