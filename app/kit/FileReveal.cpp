/*
 * Passes requests to show a file, a folder or the Trash to the functions in operations_, which
 * lead to FileManager by default. URLs that are not local are refused before any of them is
 * called, and each answer goes back to the caller.
 */
#include "app/kit/FileReveal.h"

#include "app/platform/FileManager.h"

#include <QFileInfo>

namespace kestrane::ui {

bool FileReveal::reveal(const QUrl& url) const {
    if (!url.isLocalFile()) return false;
    if (operations_.showItems(url)) return true;
    // The folder is cut from the path text, so a deleted file still has one: /home/a/b.txt gives
    // /home/a.
    const QString folder = QFileInfo(url.toLocalFile()).absolutePath();
    return operations_.openFolder(QUrl::fromLocalFile(folder));
}

bool FileReveal::openFolder(const QUrl& folder) const {
    return folder.isLocalFile() && operations_.openFolder(folder);
}

bool FileReveal::openTrash() const {
    return operations_.openTrash();
}

QString FileReveal::noFileManagerNotice() {
    return tr("Auf diesem System ist kein Dateimanager eingerichtet, der Ordner zeigen kann. "
              "Installiere einen, dann öffnet Kestrane ihn hier.");
}

QString FileReveal::noTrashOpenerNotice() {
    return tr("Den Papierkorb konnte kein Programm öffnen: Auf diesem System ist kein Dateimanager "
              "eingerichtet, der ihn zeigen kann.");
}

bool FileReveal::liveShowItems(const QUrl& url) {
    return FileManager::showItems(url);
}

bool FileReveal::liveOpenFolder(const QUrl& folder) {
    return FileManager::openFolder(folder);
}

bool FileReveal::liveOpenTrash() {
    return FileManager::openTrash();
}

} // namespace kestrane::ui
