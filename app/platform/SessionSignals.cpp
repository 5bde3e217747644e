#include "app/platform/SessionSignals.h"

#include "app/platform/BusAddress.h"

#include <QDBusMessage>

namespace kestrane::ui {

bool SessionSignals::reloadAllTimelines(const QString& busAddress) {
    QDBusConnection bus = busAt(busAddress, QDBusConnection::SessionBus);
    if (!bus.isConnected()) return false;
    return bus.send(QDBusMessage::createSignal(QStringLiteral("/app/kestrane/Widgets"),
                                               QStringLiteral("app.kestrane.Widgets"),
                                               QStringLiteral("ReloadAllTimelines")));
}

} // namespace kestrane::ui
