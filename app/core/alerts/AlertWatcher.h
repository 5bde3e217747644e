#pragma once

#include "app/core/alerts/AlertSchedule.h"
#include "app/core/alerts/AlertSensors.h"
#include "app/core/alerts/ContinuousClock.h"
#include "app/core/alerts/NotificationPoster.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>

namespace kestrane {

// Keeps an eye on the machine while the app runs: a minute after start(), and then 900 seconds
// after the end of each check, it takes the readings, lets the schedule decide and posts what is
// due. Time is measured on a continuous clock, so a check that fell due during sleep runs on
// waking. Drive it either from the app's timer (untilNextCheck() and checkIfDue()) or with run()
// on a thread of its own; either way only one caller at a time.
class AlertWatcher {
public:
    static constexpr std::chrono::seconds firstCheckDelay{60};
    static constexpr std::chrono::seconds checkInterval{900};

    AlertWatcher(AlertSchedule& schedule, NotificationPoster& poster, AlertSensors sensors,
                 const ContinuousClock& clock = BootTimeClock::shared());

    // Starts watching, once; does nothing when notifications are unavailable or it already runs.
    void start();
    bool isStarted() const;

    // Time left until the next check (zero when overdue); none before start().
    std::optional<std::chrono::nanoseconds> untilNextCheck() const;
    // Runs one check when it is due and answers whether it ran.
    bool checkIfDue();
    // Checks whenever due until `stop` is requested. Waits in short steps and re-reads the
    // continuous clock after each, because the waiting itself does not count suspended time.
    void run(std::stop_token stop);

private:
    void check();

    AlertSchedule& schedule_;
    NotificationPoster& poster_;
    AlertSensors sensors_;
    const ContinuousClock& clock_;
    std::optional<std::chrono::nanoseconds> nextCheck_;
};

} // namespace kestrane
