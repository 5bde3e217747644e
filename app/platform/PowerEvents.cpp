/*
 * Turns system bus signals from UPower and the login manager into two Qt signals, one for power
 * changes and one for waking. The constructor subscribes, and the slots pass on what arrives.
 */
#include "app/platform/PowerEvents.h"

#include "app/platform/BusAddress.h"

namespace kestrane::ui {

PowerEvents::PowerEvents(const QString& busAddress, QObject* parent) : QObject(parent) {
    QDBusConnection bus = busAt(busAddress, QDBusConnection::SystemBus);
    // Without a system bus the object still exists but never emits anything.
    if (!bus.isConnected()) return;
    // The empty path in the first subscription matches every object of the service, so devices are
    // covered without listing them.
    const QString upower = QStringLiteral("org.freedesktop.UPower");
    // Any property of the daemon or of a device (on battery, a level, a state).
    bus.connect(upower, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), this, SLOT(upowerChanged()));
    bus.connect(upower, QStringLiteral("/org/freedesktop/UPower"), upower, QStringLiteral("DeviceAdded"),
                this, SLOT(upowerChanged()));
    bus.connect(upower, QStringLiteral("/org/freedesktop/UPower"), upower, QStringLiteral("DeviceRemoved"),
                this, SLOT(upowerChanged()));
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(preparingForSleep(bool)));
}

void PowerEvents::upowerChanged() {
    emit powerSourceChanged();
}

void PowerEvents::preparingForSleep(bool sleeping) {
    // The login manager sends true before sleeping and false after resuming; only the latter is
    // passed on.
    if (!sleeping) emit woke();
}

} // namespace kestrane::ui
