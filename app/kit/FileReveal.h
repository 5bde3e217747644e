#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace kestrane::ui {

// Shows a file in the desktop's file manager, selected: the file manager's ShowItems call over
// the session bus, else the file's folder opened by the desktop.
class FileReveal : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    struct Operations {
        // Asks the file manager to show and select the item; false when no file manager answered.
        std::function<bool(const QUrl&)> showItems = &FileReveal::liveShowItems;
        std::function<void(const QUrl&)> openFolder = &FileReveal::liveOpenFolder;
    };

    explicit FileReveal(QObject* parent = nullptr) : QObject(parent) {}
    FileReveal(Operations operations, QObject* parent = nullptr)
        : QObject(parent), operations_(std::move(operations)) {}

    // The item need not exist any more; the request is made all the same.
    Q_INVOKABLE void reveal(const QUrl& url) const;

    static bool liveShowItems(const QUrl& url);
    static void liveOpenFolder(const QUrl& folder);

private:
    Operations operations_;
};

} // namespace kestrane::ui
