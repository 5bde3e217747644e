#include "app/platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStandardPaths>

namespace kestrane::ui {

namespace {

// One call of the freedesktop file-manager interface with a single URL.
bool callFileManager(const QString& method, const QUrl& url) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
    return bus.call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage;
}

} // namespace

bool FileManager::showItems(const QUrl& url) {
    return callFileManager(QStringLiteral("ShowItems"), url);
}

bool FileManager::openFolder(const QUrl& folder) {
    if (callFileManager(QStringLiteral("ShowFolders"), folder)) return true;
    // Without the desktop's opener there is nobody to hand the folder to.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) return false;
    return QDesktopServices::openUrl(folder);
}

} // namespace kestrane::ui
