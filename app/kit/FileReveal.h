#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace kestrane::ui {

// Shows a file in the desktop's file manager, selected: the file manager's ShowItems call over
// the session bus, else the file's folder opened by the desktop. Both answer false where no file
// manager is registered, so the view can say so instead of doing nothing.
class FileReveal : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    struct Services {
        // Asks the file manager to show and select the item; false when no file manager answered.
        std::function<bool(const QUrl&)> showItems = &FileReveal::liveShowItems;
        std::function<bool(const QUrl&)> openFolder = &FileReveal::liveOpenFolder;
        std::function<bool()> openTrash = &FileReveal::liveOpenTrash;
        // Every member at its live default.
        static Services live() { return {}; }
    };

    explicit FileReveal(QObject* parent = nullptr) : FileReveal(Services::live(), parent) {}
    FileReveal(Services operations, QObject* parent = nullptr)
        : QObject(parent), operations_(std::move(operations)) {}

    // The item need not exist any more; the request is made all the same.
    Q_INVOKABLE bool reveal(const QUrl& url) const;
    // Opens a folder (the Trash) in the file manager.
    Q_INVOKABLE bool openFolder(const QUrl& folder) const;
    // Opens the Trash, where its items can be put back.
    Q_INVOKABLE bool openTrash() const;
    // What the views say where no file manager is registered.
    Q_INVOKABLE static QString noFileManagerNotice();
    // What the views say where nothing could open the Trash.
    Q_INVOKABLE static QString noTrashOpenerNotice();

    static bool liveShowItems(const QUrl& url);
    static bool liveOpenFolder(const QUrl& folder);
    static bool liveOpenTrash();

private:
    Services operations_;
};

} // namespace kestrane::ui
