#pragma once

#include "app/core/alerts/AlertSettings.h"
#include "engine/foundation/AppArea.h"
#include "platform/DedicatedThread.h"

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QSocketNotifier;

namespace kestrane {
class AlertSchedule;
struct DueAlert;
class AlertWatcher;
class AppSettings;
class DesktopNotifications;
} // namespace kestrane

namespace kestrane::ui {

// The app's alerts: the watcher checks on a thread of its own (its readings touch the disk and
// its notifications the session bus, neither belongs on the interface's thread), and a click on
// one of its notifications comes back to the main thread as the area to show. The settings the
// schedule reads are a copy the main thread keeps current. One per process.
class AppAlerts : public QObject {
    Q_OBJECT

public:
    using Clicked = std::function<void(std::optional<AppArea>)>;

    AppAlerts(AppSettings& settings, Clicked clicked, QObject* parent = nullptr);
    ~AppAlerts() override;

    // Starts watching, once; without a notification service nothing starts.
    void start();
    bool isStarted() const { return thread_.joinable(); }
    // Posts an alert that is due now (a keep-awake session ended on its own) when the service
    // lets us post; a click on it comes back like the watcher's.
    void post(const DueAlert& alert);

private:
    AppSettings& settings_;
    Clicked clicked_;
    int observer_ = -1;
    mutable std::mutex mutex_;
    AlertSettings current_;
    std::unique_ptr<DesktopNotifications> notifications_;
    std::unique_ptr<AlertSchedule> schedule_;
    std::unique_ptr<AlertWatcher> watcher_;
    std::unique_ptr<QSocketNotifier> busActivity_;
    DedicatedThread thread_;
};

} // namespace kestrane::ui
