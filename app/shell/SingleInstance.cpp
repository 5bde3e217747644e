#include "app/shell/SingleInstance.h"

#include "engine/foundation/UserHome.h"
#include "kestrane/BuildSettings.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <memory>
#include <optional>

namespace kestrane::ui {

namespace {

// A header line, then one argument per line; arguments hold no line break that
// matters (links, flags). The header also tells a complete empty message from a
// connection that broke off.
const QByteArray header = "kestrane-start 1\n";

QByteArray encode(const QStringList& message) {
    QByteArray bytes = header;
    for (const QString& part : message) {
        QString line = part;
        line.remove(QLatin1Char('\n'));
        bytes += line.toUtf8() + '\n';
    }
    return bytes;
}

std::optional<QStringList> decode(const QByteArray& bytes) {
    if (!bytes.startsWith(header) || !bytes.endsWith('\n')) return std::nullopt;
    QStringList message;
    for (const QByteArray& line : bytes.mid(header.size()).split('\n')) {
        if (!line.isEmpty()) message.append(QString::fromUtf8(line));
    }
    return message;
}

struct Received {
    QByteArray bytes;
    bool tooLong = false;
};

// A client that connects and never finishes is dropped after this.
constexpr int clientTimeoutMs = 5000;

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath(std::string_view bundleID) {
    // Whoever can enter the folder could answer in the app's name and receive every start's
    // arguments: only a folder of this user alone will do, never Qt's guess in the shared folder.
    const auto folder = UserHome::privateRuntimeFolder();
    if (!folder) return {};
    return QDir(QString::fromStdString(folder->string()))
        .filePath(QString::fromUtf8(bundleID.data(), qsizetype(bundleID.size())) + QStringLiteral(".socket"));
}

QString SingleInstance::defaultSocketPath() {
    return defaultSocketPath(BuildSettings::bundleIdentifier);
}

SingleInstance::Role SingleInstance::start(const QStringList& message, std::chrono::milliseconds timeout) {
    // A relative name would put the lock in the working folder and be looked up in the shared
    // temporary folder.
    if (!QDir::isAbsolutePath(socketPath_) || !QFileInfo(QFileInfo(socketPath_).path()).isDir())
        return Role::alone;
    QLockFile lock(socketPath_ + QStringLiteral(".lock"));
    if (!lock.tryLock(int(timeout.count()))) {
        // Whoever holds the lock is starting right now; try to reach it once it
        // listens.
        return handOver(message, timeout) ? Role::handedOver : Role::alone;
    }
    if (handOver(message, timeout)) return Role::handedOver;
    return listen() ? Role::primary : Role::alone;
}

bool SingleInstance::handOver(const QStringList& message, std::chrono::milliseconds timeout) const {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(int(timeout.count()))) return false;
    socket.write(encode(message));
    if (!socket.waitForBytesWritten(int(timeout.count()))) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(int(timeout.count()));
    return true;
}

bool SingleInstance::listen() {
    // Nobody answered on the socket, so a file left there belongs to an app that
    // has ended.
    QLocalServer::removeServer(socketPath_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        server_.reset();
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        auto received = std::make_shared<Received>();
        auto* timer = new QTimer(client);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, client, &QLocalSocket::abort);
        timer->start(clientTimeoutMs);
        connect(client, &QLocalSocket::readyRead, client, [client, received] {
            received->bytes += client->readAll();
            if (received->bytes.size() > messageLimit) {
                received->tooLong = true;
                received->bytes.clear();
                client->abort();
            }
        });
        connect(client, &QLocalSocket::disconnected, this, [this, client, received] {
            if (!received->tooLong) received->bytes += client->readAll();
            const bool fits = !received->tooLong && received->bytes.size() <= messageLimit;
            const std::optional<QStringList> message = fits ? decode(received->bytes) : std::nullopt;
            client->deleteLater();
            if (message) emit messageReceived(*message);
        });
    }
}

} // namespace kestrane::ui
