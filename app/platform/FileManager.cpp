#include "app/platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QProcess>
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

// xdg-open hands a folder to whatever the desktop names for "inode/directory" and fails only after
// we have let go of it; without such a program the user would see nothing happen. Ask first.
bool desktopNamesFolderOpener() {
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) return false;
    QProcess query;
    query.start(xdgMime,
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("inode/directory")});
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished();
        return false;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
}

constexpr int toolWait = 5000;

} // namespace

bool FileManager::showItems(const QUrl& url) {
    return callFileManager(QStringLiteral("ShowItems"), url);
}

bool FileManager::openFolder(const QUrl& folder) {
    if (callFileManager(QStringLiteral("ShowFolders"), folder)) return true;
    // Without the desktop's opener, or a program it would hand folders to, nobody opens it.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) return false;
    if (!desktopNamesFolderOpener()) return false;
    return QDesktopServices::openUrl(folder);
}

namespace {

bool gioSucceeds(const QString& gio, const QStringList& arguments) {
    QProcess run;
    run.start(gio, arguments);
    if (!run.waitForFinished(toolWait)) {
        run.kill();
        run.waitForFinished();
        return false;
    }
    return run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

} // namespace

bool FileManager::openTrash(const QString& gio) {
    const QString trash = QStringLiteral("trash:///");
    // A file manager accepts trash:/// also where the desktop's virtual file system (gvfs) does not
    // serve it, and then shows nothing: where gio cannot read the location, nobody can show it.
    if (!gio.isEmpty() && !gioSucceeds(gio, {QStringLiteral("info"), trash})) return false;
    if (callFileManager(QStringLiteral("ShowFolders"), QUrl(trash))) return true;
    if (gio.isEmpty()) return false;
    // gio hands the Trash to the program registered for it and exits; it fails when there is none.
    return gioSucceeds(gio, {QStringLiteral("open"), trash});
}

} // namespace kestrane::ui
