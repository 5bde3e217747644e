#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <string_view>

class QLocalServer;
class QLocalSocket;

namespace kestrane::ui {

// One running app per user session. The first start listens on a local socket
// in the user's runtime folder; a later start hands its command line over to it
// and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        // This process is the running app and now receives what later starts hand
        // over.
        primary,
        // Another process runs the app and has received the message: this one
        // should end.
        handedOver,
        // Neither worked (no private folder for the socket, or a relative path): the
        // app runs on its own.
        alone,
    };

    // A message larger than this is dropped unread: it was never written by the
    // app.
    static constexpr qint64 messageLimit = 64 * 1024;

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The bundle identifier + ".socket" in $XDG_RUNTIME_DIR while that is a folder
    // of this user alone, else in the user's private temporary folder; empty when
    // neither is usable (the app then runs alone). Named after the build's own
    // identifier, so that a development build (".dev") beside the installed app
    // runs as an app of its own rather than handing its start to the other.
    static QString defaultSocketPath(std::string_view bundleID);
    // The same for this build's identifier.
    static QString defaultSocketPath();

    // Hands `message` to a running instance, or becomes the running instance. Two
    // starts at the same moment are serialised by a lock file beside the socket.
    Role start(const QStringList& message, std::chrono::milliseconds timeout = std::chrono::seconds(3));

    const QString& socketPath() const { return socketPath_; }

signals:
    // A later start's command line (program name left out).
    void messageReceived(const QStringList& message);

private:
    bool handOver(const QStringList& message, std::chrono::milliseconds timeout) const;
    bool listen();
    void accept();

    QString socketPath_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace kestrane::ui
