/*
 * Runs the alert checks on a thread of their own and brings clicks on notifications back to the
 * thread this object lives in. Settings flow towards the checks: an observer refreshes current_
 * under mutex_, and the schedule reads that copy through a callback. start() builds notifications,
 * schedule and watcher in that order, because the watcher holds references to the other two.
 */
#include "app/shell/AppAlerts.h"

#include "app/core/alerts/AlertSchedule.h"
#include "app/core/alerts/AlertSensors.h"
#include "app/core/alerts/AlertWatcher.h"
#include "app/core/settings/AppSettings.h"
#include "app/platform/DesktopNotifications.h"
#include "app/tools/ChromeUsage.h"

#include <QMetaObject>
#include <QSocketNotifier>

namespace kestrane::ui {

AppAlerts::AppAlerts(AppSettings& settings, Clicked clicked, QObject* parent)
    : QObject(parent), settings_(settings), clicked_(std::move(clicked)),
      current_(AlertSettings::of(settings)) {
    // Whichever property changed, the whole copy is rebuilt; the settings are read before the lock
    // is taken, so the lock covers just the assignment.
    observer_ = settings_.observe([this](AppSettings::Property) {
        const AlertSettings next = AlertSettings::of(settings_);
        const std::lock_guard lock(mutex_);
        current_ = next;
    });
}

AppAlerts::~AppAlerts() {
    settings_.stopObserving(observer_);
    // The watcher thread ends before the objects it uses.
    thread_ = {};
}

void AppAlerts::start() {
    // watcher_ marks the first call, even when no thread came of it, so a second call does not try
    // again.
    if (watcher_) return;
    notifications_ = std::make_unique<DesktopNotifications>();
    schedule_ = std::make_unique<AlertSchedule>(
        [this] {
            const std::lock_guard lock(mutex_);
            return current_;
        },
        settings_.store());
    AlertSensors sensors = AlertSensors::live();
    sensors.chrome = &ChromeUsage::live;
    watcher_ = std::make_unique<AlertWatcher>(*schedule_, *notifications_, std::move(sensors));

    // A click may be seen by whichever thread talks to the bus; it is shown on this one.
    notifications_->onActivation([this](AppArea area) {
        // Queued with this object as context: Qt drops the call if the object is destroyed before
        // it is delivered.
        QMetaObject::invokeMethod(
            this,
            [this, area] {
                if (clicked_) clicked_(area);
            },
            Qt::QueuedConnection);
    });
    // Zero is a valid descriptor; a negative one leaves the notifier out.
    if (const int fd = notifications_->fileDescriptor(); fd >= 0) {
        busActivity_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(busActivity_.get(), &QSocketNotifier::activated, this,
                [this] { notifications_->dispatch(); });
    }

    watcher_->start();
    if (watcher_->isStarted())
        thread_ = DedicatedThread(DedicatedThread::Why::alertTimer,
                                  [this](std::stop_token stop) { watcher_->run(stop); });
}

void AppAlerts::post(const DueAlert& alert) {
    // Before start() there is no connection to the service to post through.
    if (notifications_ && notifications_->mayPost()) notifications_->post(alert);
}

} // namespace kestrane::ui
