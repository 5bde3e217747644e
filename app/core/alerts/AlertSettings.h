#pragma once

#include "app/core/settings/ReminderInterval.h"

#include <cstdint>

namespace kestrane {

class AppSettings;

// The user's alert settings as the schedule reads them at each evaluation.
struct AlertSettings {
    bool warnsLowSpace = true;
    std::int64_t lowSpaceThreshold = 100'000'000'000;
    bool warnsFullTrash = true;
    std::int64_t trashThreshold = 2'000'000'000;
    bool warnsHeavyChrome = true;
    bool warnsFastShrink = true;
    bool remindsVezodEdav = true;
    ReminderInterval reminderInterval = ReminderInterval::weekly;

    static AlertSettings of(const AppSettings& settings);
};

} // namespace kestrane
