#pragma once

#include "app/core/alerts/AlertReadings.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace kestrane {

// Where the alert watcher's readings come from. Each source is a small replaceable function, so
// the storage history, the Trash bins and the browser-care sampler plug in as they arrive; a
// source that is not set reads as unknown. All run on the watcher's measuring thread.
struct AlertSensors {
    using Date = std::chrono::system_clock::time_point;

    // Free bytes of the startup volume.
    std::function<std::optional<std::int64_t>()> freeSpace;
    // Records a free-space sample in the storage history and answers the loss over the last day.
    std::function<std::optional<std::int64_t>(std::int64_t free, Date at)> noteFree;
    // Bytes in the home folder's Trash.
    std::function<std::optional<std::int64_t>()> trashSize;
    // Chrome's usage, only while the app's browser extension is installed there.
    std::function<std::optional<BrowserUsageReading>()> chrome;
    std::function<Date()> now;

    // One measurement: free space, then the moment, then the storage history (only when the free
    // space is known, so no sample is recorded without it), the Trash and Chrome.
    AlertReadings read() const;

    // Free space of "/" from the file system, the current user's storage history, the home Trash
    // and the system clock; the other sources stay unset until their owners provide them.
    static AlertSensors live();
    // The bytes of "/" available to unprivileged users (statvfs), none when unreadable.
    static std::optional<std::int64_t> startupFreeSpace();
};

} // namespace kestrane
