/*
 * Tracks whether a tray host is registered and announces changes. The constructor asks once and
 * waits for the answer; later an owner change, the watcher's own signal or the 500 ms timer leads
 * to ask(), whose answer comes in through the event loop. The timer covers the time in which the
 * watcher is up but reports no host.
 */
#include "app/platform/TrayHostPresence.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace kestrane::ui {

namespace {

const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");

QDBusMessage hostQuestion() {
    QDBusMessage call = QDBusMessage::createMethodCall(watcherName, QStringLiteral("/StatusNotifierWatcher"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << watcherName << QStringLiteral("IsStatusNotifierHostRegistered");
    return call;
}

// An error, a timeout or an empty reply counts as no host, and so does a value of another type,
// since an invalid variant reads as false.
bool saysPresent(const QDBusMessage& answer) {
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return false;
    return answer.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

TrayHostPresence::TrayHostPresence(QObject* parent)
    : QObject(parent),
      watcher_(watcherName, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForOwnerChange) {
    // Assigned directly and not through set(), as nothing can be connected to the signal yet. This
    // may block for up to 2 seconds.
    present_ = presentNow();
    connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                // An empty new owner means that the watcher has left the bus, so there is nobody
                // to ask.
                if (owner.isEmpty()) {
                    again_.stop();
                    set(false);
                } else {
                    ask();
                }
            });
    QDBusConnection::sessionBus().connect(watcherName, QStringLiteral("/StatusNotifierWatcher"), watcherName,
                                          QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(ask()));
    again_.setInterval(500);
    connect(&again_, &QTimer::timeout, this, &TrayHostPresence::ask);
    // A watcher up without its host yet: asked again until the host registers.
    if (!present_ && QDBusConnection::sessionBus().interface() != nullptr &&
        QDBusConnection::sessionBus().interface()->isServiceRegistered(watcherName))
        again_.start();
}

bool TrayHostPresence::presentNow() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(watcherName))
        return false;
    return saysPresent(bus.call(hostQuestion(), QDBus::Block, 2000));
}

void TrayHostPresence::ask() {
    // Questions can overlap, and the answer that arrives last stands. As a child of this object
    // the call watcher goes with it, so no answer reaches a destroyed object.
    auto* pending =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(hostQuestion(), 2000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        // The call watcher is still emitting finished() here and can't be deleted on the spot.
        call->deleteLater();
        const bool present = saysPresent(call->reply());
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        if (!present && bus != nullptr && bus->isServiceRegistered(watcherName))
            again_.start();
        else
            again_.stop();
        set(present);
    });
}

void TrayHostPresence::set(bool present) {
    if (present == present_) return;
    // Stored before the signal, so that a slot calling isPresent() reads the new value.
    present_ = present;
    emit presenceChanged(present);
}

} // namespace kestrane::ui
