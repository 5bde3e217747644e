/*
 * Serves a scripted WebSocket endpoint on the registration port and records what its clients do. A
 * plain TCP server accepts and counts the connections, then hands each socket to a WebSocket
 * server that doesn't listen itself, so a connection that fails its handshake is counted too. All
 * of this happens in Qt's event loop, so nothing is recorded until the caller turns it, for
 * instance with waitForEvents.
 */
#include "tests/safari/RegistrationDoor.h"

#include "platform/Processes.h"
#include "shared/browsercare/BrowserCarePorts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QWebSocket>
#include <memory>

namespace kestrane::testing {

void ensureCoreApplication() {
    // QCoreApplication keeps references to these, so they must live as long as the static
    // application does.
    static int argc = 1;
    static char name[] = "test_safari";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

bool waitForEvents(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is asked before the clock, so one that already holds gives true even with a
    // limit of zero.
    while (!done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                        static_cast<int>(std::min<long long>(left.count(), 50)));
    }
    return true;
}

std::filesystem::path ownProgram() {
    return Processes::ownExecutable().value_or(std::filesystem::path());
}

RegistrationDoor::RegistrationDoor(Reply reply, QByteArray answer)
    : reply_(reply), answer_(std::move(answer)) {
    ensureCoreApplication();
    tcp_.setProxy(QNetworkProxy::NoProxy);
    QObject::connect(&tcp_, &QTcpServer::newConnection, &tcp_, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
            ++accepted;
            handshakes_.handleConnection(socket);
        }
    });
    QObject::connect(&handshakes_, &QWebSocketServer::newConnection, &handshakes_, [this] {
        while (QWebSocket* socket = handshakes_.nextPendingConnection()) {
            origins.push_back(socket->request().hasRawHeader("Origin"));
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [this, socket](const QString& text) {
                                 frames.push_back(text.toUtf8());
                                 if (reply_ == Reply::text)
                                     socket->sendTextMessage(QString::fromUtf8(answer_));
                                 if (reply_ == Reply::binary) socket->sendBinaryMessage(answer_);
                             });
            // Told when the relay's close frame arrived (the door answers it), not for a dropped line.
            QObject::connect(
                socket, &QWebSocket::aboutToClose, socket,
                [this, socket] { closeCodes.push_back(socket->closeCode()); }, Qt::SingleShotConnection);
            QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] {
                ++ended;
                // The socket is still emitting this signal, so it may only be deleted on a later
                // turn of the loop.
                socket->deleteLater();
            });
        }
    });
    // The port is fixed, so a second door can't listen beside this one; callers learn of a failure
    // through isListening.
    tcp_.listen(QHostAddress::LocalHost, BrowserCarePorts::registration);
}

RegistrationDoor::~RegistrationDoor() {
    tcp_.close();
    handshakes_.close();
}

} // namespace kestrane::testing
