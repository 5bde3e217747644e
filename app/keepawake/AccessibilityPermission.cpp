#include "app/keepawake/AccessibilityPermission.h"

#include "app/platform/FileManager.h"

#include <QDesktopServices>
#include <QUrl>

namespace kestrane::ui {

AccessibilityPermission::Services AccessibilityPermission::Services::live() {
    return Services{
        // On an X11 desktop the permission is the display itself: there is no one to ask.
        .prompt = [] {},
        .open = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); },
        .reveal = [](const QString& url) { FileManager::showItems(QUrl(url)); },
    };
}

} // namespace kestrane::ui
