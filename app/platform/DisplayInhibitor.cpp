#include "app/platform/DisplayInhibitor.h"

#include "app/platform/BusAddress.h"
#include "app/platform/DesktopInput.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariantMap>

namespace kestrane::ui {

namespace {

QDBusMessage screenSaverCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"), method);
}

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
// The portal's inhibition flag for "the session going idle", which blanks the display.
constexpr uint portalIdleFlag = 8;

} // namespace

std::unique_ptr<DisplayInhibitor> DisplayInhibitor::take(const QString& why, const QString& busAddress) {
    std::unique_ptr<DisplayInhibitor> inhibitor(new DisplayInhibitor);
    inhibitor->busAddress_ = busAddress;
    QDBusConnection bus = busAt(busAddress, QDBusConnection::SessionBus);
    if (bus.isConnected()) {
        QDBusMessage inhibit = QDBusMessage::createMethodCall(
            portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
        // No parent window: the hold is the app's, not one window's.
        inhibit << QString() << portalIdleFlag << QVariantMap{{QStringLiteral("reason"), why}};
        const QDBusReply<QDBusObjectPath> handle = bus.call(inhibit, QDBus::Block, 3000);
        if (handle.isValid() && !handle.value().path().isEmpty()) {
            inhibitor->request_ = handle.value().path();
            return inhibitor;
        }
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
    if (!request_.isEmpty()) {
        QDBusConnection bus = busAt(busAddress_, QDBusConnection::SessionBus);
        bus.call(QDBusMessage::createMethodCall(portalService, request_,
                                                QStringLiteral("org.freedesktop.portal.Request"),
                                                QStringLiteral("Close")),
                 QDBus::Block, 3000);
    }
    if (byService_) {
        QDBusConnection bus = busAt(busAddress_, QDBusConnection::SessionBus);
        QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
        call << cookie_;
        bus.call(call, QDBus::Block, 3000);
    }
    if (suspended_) suspended_->suspendScreenSaver(false);
}

} // namespace kestrane::ui
