#include "app/platform/BusAddress.h"

namespace kestrane::ui {

QDBusConnection busAt(const QString& address, QDBusConnection::BusType standard) {
    if (address.isEmpty())
        return standard == QDBusConnection::SystemBus ? QDBusConnection::systemBus()
                                                      : QDBusConnection::sessionBus();
    // One connection per address, kept for the process; connecting again to a known name reuses it.
    return QDBusConnection::connectToBus(address, QStringLiteral("kestrane-bus:") + address);
}

} // namespace kestrane::ui
