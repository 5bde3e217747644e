#include "app/platform/DisplayInhibitor.h"

#include "app/platform/BusAddress.h"
#include "app/platform/DesktopInput.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace kestrane::ui {

namespace {

QDBusMessage screenSaverCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"), method);
}

} // namespace

std::unique_ptr<DisplayInhibitor> DisplayInhibitor::take(const QString& why, const QString& busAddress) {
    std::unique_ptr<DisplayInhibitor> inhibitor(new DisplayInhibitor);
    inhibitor->busAddress_ = busAddress;
    QDBusConnection bus = busAt(busAddress, QDBusConnection::SessionBus);
    if (bus.isConnected()) {
        QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
        call << QStringLiteral("Kestrane") << why;
        const QDBusReply<uint> reply = bus.call(call, QDBus::Block, 3000);
        if (reply.isValid()) {
            inhibitor->cookie_ = reply.value();
            inhibitor->byService_ = true;
            return inhibitor;
        }
    }
    inhibitor->suspended_ = DesktopInput::connect();
    if (inhibitor->suspended_ && inhibitor->suspended_->suspendScreenSaver(true)) return inhibitor;
    return nullptr;
}

DisplayInhibitor::~DisplayInhibitor() {
    if (byService_) {
        QDBusConnection bus = busAt(busAddress_, QDBusConnection::SessionBus);
        QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
        call << cookie_;
        bus.call(call, QDBus::Block, 3000);
    }
    if (suspended_) suspended_->suspendScreenSaver(false);
}

} // namespace kestrane::ui
