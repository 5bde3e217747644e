#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace kestrane::ui {

class PortalFolderChooser;

// The desktop's folder chooser for the views (PortalFolderChooser): `open` asks for it, and the
// answer comes as `chosen`, `cancelled` or, where the desktop offers none, `unavailable`.
class FolderPortal : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The bus the portal is asked on; the session bus when empty.
    Q_PROPERTY(QString busAddress READ busAddress WRITE setBusAddress NOTIFY busAddressChanged)
    // From `open` until the answer.
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)

public:
    explicit FolderPortal(QObject* parent = nullptr);
    ~FolderPortal() override;

    QString busAddress() const { return busAddress_; }
    void setBusAddress(const QString& address);
    bool isOpen() const;

    // Shows the chooser titled `title` on `folder` (a local file URL), over `window` where given.
    Q_INVOKABLE void open(const QString& title, const QUrl& folder, QWindow* window);
    // Closes a chooser that shows; nothing is told after it.
    Q_INVOKABLE void close();

signals:
    void busAddressChanged();
    void isOpenChanged();
    void chosen(const QUrl& folder);
    void cancelled();
    void unavailable();

private:
    QString busAddress_;
    std::unique_ptr<PortalFolderChooser> chooser_;
};

} // namespace kestrane::ui
