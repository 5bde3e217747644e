#pragma once

#include "app/core/alerts/DueAlert.h"

namespace kestrane {

// What the alert watcher and the keep-awake controller need of the desktop's notifications.
class NotificationPoster {
public:
    virtual ~NotificationPoster() = default;
    // Whether this process can reach a notification service at all.
    virtual bool isAvailable() const = 0;
    // Whether a notification server answers now.
    virtual bool mayPost() = 0;
    // Posts one alert; true only when the server accepted it.
    virtual bool post(const DueAlert& alert) = 0;
};

} // namespace kestrane
