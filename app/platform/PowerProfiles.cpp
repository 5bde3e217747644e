#include "app/platform/PowerProfiles.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <utility>

namespace kestrane::ui {

std::optional<std::string> PowerProfiles::active() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return std::nullopt;
    // Older daemons answer under the former name only.
    for (const auto& [service, path] :
         {std::pair{"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
          std::pair{"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"}}) {
        // A plain call: a proxy object would first introspect the service, a second round trip.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(service), QString::fromLatin1(path),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QString::fromLatin1(service) << QStringLiteral("ActiveProfile");
        const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, 500);
        if (reply.isValid()) return reply.value().variant().toString().toStdString();
    }
    return std::nullopt;
}

} // namespace kestrane::ui
