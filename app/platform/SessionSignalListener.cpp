#include "app/platform/SessionSignalListener.h"

#include "app/platform/BusAddress.h"

namespace kestrane::ui {

SessionSignalListener::SessionSignalListener(const QString& busAddress, QObject* parent) : QObject(parent) {
    QDBusConnection bus = busAt(busAddress, QDBusConnection::SessionBus);
    // The bus delivers to a signal as to a slot: it is emitted.
    listening_ = bus.isConnected() &&
                 bus.connect(QString(), QStringLiteral("/app/kestrane/Widgets"),
                             QStringLiteral("app.kestrane.Widgets"), QStringLiteral("ReloadAllTimelines"),
                             this, SIGNAL(reloadAllTimelines()));
}

} // namespace kestrane::ui
