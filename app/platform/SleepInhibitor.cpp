/*
 * Asks logind over D-Bus for an inhibitor lock and holds it as a file descriptor. A lock has one
 * owner at a time: moving hands the descriptor over, and the destructor closes it. A descriptor of
 * -1 marks an object that holds nothing.
 */
#include "app/platform/SleepInhibitor.h"

#include "app/platform/BusAddress.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace kestrane::ui {

std::optional<SleepInhibitor> SleepInhibitor::take(const QString& why, const QString& busAddress) {
    QDBusConnection bus = busAt(busAddress, QDBusConnection::SystemBus);
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle:sleep") << QStringLiteral("Kestrane") << why << QStringLiteral("block");
    // Blocks the calling thread for up to 5 seconds.
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 5000);
    if (!reply.isValid() || !reply.value().isValid()) return std::nullopt;
    // The reply's descriptor closes with it: the lock lives on in a copy of our own.
    const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return std::nullopt;
    return SleepInhibitor(fd);
}

// The source drops to -1, or its destructor would close the descriptor that now belongs here.
SleepInhibitor::SleepInhibitor(SleepInhibitor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SleepInhibitor& SleepInhibitor::operator=(SleepInhibitor&& other) noexcept {
    // Without this check a self-move would close the lock and keep its dead number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SleepInhibitor::~SleepInhibitor() {
    if (fd_ >= 0) ::close(fd_);
}

} // namespace kestrane::ui
