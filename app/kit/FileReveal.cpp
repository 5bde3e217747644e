#include "app/kit/FileReveal.h"

#include "app/platform/FileManager.h"

#include <QFileInfo>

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
    return FileManager::showItems(url);
}

bool FileReveal::liveOpenFolder(const QUrl& folder) {
    return FileManager::openFolder(folder);
}

} // namespace kestrane::ui
