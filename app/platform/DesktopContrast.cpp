#include "app/platform/DesktopContrast.h"

#include "app/platform/BusAddress.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace kestrane::ui {

bool DesktopContrast::isIncreased(const QString& busAddress) {
    QDBusConnection bus = busAt(busAddress, QDBusConnection::SessionBus);
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("contrast");
    // The view asks while it draws: a portal that does not answer soon counts as none.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    QVariant value = reply.arguments().constFirst();
    // Read wraps the value in a second variant.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint contrast = value.toUInt(&ok);
    return ok && contrast == 1;
}

} // namespace kestrane::ui
