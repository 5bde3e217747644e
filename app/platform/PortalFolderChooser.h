#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <memory>

class QWindow;

namespace kestrane::ui {

// The desktop's own folder chooser, through the desktop portal's file chooser (OpenFile for one
// folder, titled, opened in a given folder). The toolkit's portal dialog cannot serve: it names
// the start folder to the portal only when saving, so the desktop's chooser opened on its recent
// files. Nothing here waits: the portal is asked without blocking and given `patience` to take
// the question (its version, then the request); the user's answer comes later by the request's
// Response signal, for as long as the chooser shows. A request the portal takes after it was
// given up on, or after it was closed, is closed at once. Main thread only.
class PortalFolderChooser : public QObject {
    Q_OBJECT

public:
    // An empty address means the session bus.
    explicit PortalFolderChooser(QString busAddress = {},
                                 std::chrono::milliseconds patience = std::chrono::seconds(5),
                                 QObject* parent = nullptr);
    ~PortalFolderChooser() override;
    PortalFolderChooser(const PortalFolderChooser&) = delete;
    PortalFolderChooser& operator=(const PortalFolderChooser&) = delete;

    // Asks the portal to show its chooser over the window `parentWindow` names (empty for none);
    // a chooser asked for earlier is closed first.
    void open(const QString& title, const QString& startFolder, const QString& parentWindow);
    // Closes the desktop's chooser where it shows; nothing is told after it.
    void close();
    // Between open() and the answer that ends it.
    bool isOpen() const { return attempt_ != nullptr; }

    // How the portal names a window of ours: "x11:" and its id on X11; nothing elsewhere, where a
    // window is named only through a handle the compositor hands out.
    static QString windowIdentifier(const QWindow* window);

signals:
    // The user chose this folder (a local path).
    void chosen(const QString& folder);
    // The user closed the chooser without choosing.
    void cancelled();
    // No portal whose chooser opens on the start folder took the question (none, or one older than
    // version 4 of the file chooser), or it left the bus while its chooser showed: the caller
    // offers a chooser of its own.
    void unavailable();

private slots:
    void responded(uint code, const QVariantMap& results);

private:
    struct Attempt;

    void askVersion(const std::shared_ptr<Attempt>& attempt);
    void askFolder(const std::shared_ptr<Attempt>& attempt);
    void taken(const std::shared_ptr<Attempt>& attempt, const QString& grantor, const QString& handle);
    void listen(const QString& handle);
    void finish();
    void fail(const std::shared_ptr<Attempt>& attempt);

    QString busAddress_;
    std::chrono::milliseconds patience_;
    std::shared_ptr<Attempt> attempt_;
    // Where the Response is listened for now; empty when nowhere.
    QString listening_;
    QObject* grantorWatch_ = nullptr;
};

} // namespace kestrane::ui
