/*
 * Broadcasts two D-Bus signals and listens for one of them, with no state shared between sending
 * and listening. Each send looks up its bus by address and gives up with false when there is no
 * connection.
 */
#include "app/platform/SessionSignals.h"

#include "app/platform/BusAddress.h"

#include <QDBusMessage>

namespace kestrane::ui {

namespace {
// The sender uses all three names; the receiver matches interface and member only, so those two
// must stay the same on both sides.
const QString islandPath = QStringLiteral("/app/kestrane/Kestrane");
const QString islandInterface = QStringLiteral("app.kestrane.Kestrane");
const QString islandMember = QStringLiteral("notchIslandChanged");
} // namespace

bool SessionSignals::reloadAllTimelines(const QString& busAddress) {
    QDBusConnection bus = busAt(busAddress, QDBusConnection::SessionBus);
    if (!bus.isConnected()) return false;
    // True means that the message was queued. A signal gets no reply, so it doesn't tell whether a
    // program heard it.
    return bus.send(QDBusMessage::createSignal(QStringLiteral("/app/kestrane/Widgets"),
                                               QStringLiteral("app.kestrane.Widgets"),
                                               QStringLiteral("ReloadAllTimelines")));
}

bool SessionSignals::notchIslandChanged(const QString& sender, const QString& busAddress) {
    QDBusConnection bus = busAt(busAddress, QDBusConnection::SessionBus);
    if (!bus.isConnected()) return false;
    QDBusMessage message = QDBusMessage::createSignal(islandPath, islandInterface, islandMember);
    message << sender;
    return bus.send(message);
}

NotchIslandSignals::NotchIslandSignals(const QString& busAddress, QObject* parent) : QObject(parent) {
    QDBusConnection bus = busAt(busAddress, QDBusConnection::SessionBus);
    if (!bus.isConnected()) return;
    // Any path: a copy's signal counts by its interface and name alone.
    listening_ =
        bus.connect(QString(), QString(), islandInterface, islandMember, this, SLOT(received(QString)));
}

void NotchIslandSignals::received(const QString& sender) {
    emit changed(sender);
}

} // namespace kestrane::ui
