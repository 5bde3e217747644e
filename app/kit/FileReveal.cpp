#include "app/kit/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>

namespace kestrane::ui {

void FileReveal::reveal(const QUrl& url) const {
    if (!url.isLocalFile()) return;
    if (operations_.showItems(url)) return;
    const QString folder = QFileInfo(url.toLocalFile()).absolutePath();
    operations_.openFolder(QUrl::fromLocalFile(folder));
}

bool FileReveal::liveShowItems(const QUrl& url) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
    // A short wait: with no file manager on the bus the answer is an immediate error.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void FileReveal::liveOpenFolder(const QUrl& folder) {
    QDesktopServices::openUrl(folder);
}

} // namespace kestrane::ui
