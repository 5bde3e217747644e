#include "app/kit/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>

namespace kestrane::ui {

bool FileReveal::reveal(const QUrl& url) const {
    if (!url.isLocalFile()) return false;
    if (operations_.showItems(url)) return true;
    const QString folder = QFileInfo(url.toLocalFile()).absolutePath();
    return operations_.openFolder(QUrl::fromLocalFile(folder));
}

bool FileReveal::openFolder(const QUrl& folder) const {
    return folder.isLocalFile() && operations_.openFolder(folder);
}

QString FileReveal::noFileManagerNotice() {
    return tr("Auf diesem System ist kein Dateimanager eingerichtet, der Ordner zeigen kann. "
              "Installiere einen, dann öffnet Kestrane ihn hier.");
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

bool FileReveal::liveOpenFolder(const QUrl& folder) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowFolders"));
        call << QStringList{folder.toString(QUrl::FullyEncoded)} << QString();
        if (bus.call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage) return true;
    }
    // Without the desktop's opener there is nobody to hand the folder to.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) return false;
    return QDesktopServices::openUrl(folder);
}

} // namespace kestrane::ui
