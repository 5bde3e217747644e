/*
 * Carries one frame over a WebSocket to the loopback port and reduces everything that can happen
 * to a single bool. An answer, a wrong peer, a socket error, a disconnect and the deadline all go
 * through once_ into finish, which starts the close and then calls the caller's callback. The end
 * of the socket is tracked apart from the answer: finished_ and closed report when it is really
 * unconnected.
 */
#include "safari/Relay.h"

#include "shared/browsercare/BrowserCarePorts.h"

#include <QNetworkProxy>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <nlohmann/json.hpp>
#include <utility>

namespace kestrane::safari {

Relay::Relay(ServerOwner server, QObject* parent) : QObject(parent), server_(std::move(server)) {}

Relay::~Relay() {
    if (socket_ != nullptr) socket_->abort();
}

bool Relay::isConfirmation(const QByteArray& utf8) {
    // With exceptions turned off, malformed text yields a discarded value, which the object test
    // below refuses.
    const auto answer = nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (!answer.is_object()) return false;
    const auto type = answer.find("type");
    return type != answer.end() && type->is_string() && type->get_ref<const std::string&>() == "registered";
}

void Relay::send(const std::optional<std::string>& frame, std::function<void(bool)> done) {
    // A frame of exactly 1024 bytes still passes. On refusal socket_ stays null, so isClosing is
    // false.
    if (!frame || frame->size() > largestFrame) {
        done(false);
        return;
    }
    frame_ = QByteArray::fromStdString(*frame);
    // Set before any signal is connected, because the handlers below dereference it.
    once_ =
        std::make_unique<Once>([this, done = std::move(done)](bool registered) { finish(registered, done); });

    // No Origin header: the registration door admits none. A loopback connection goes through no
    // proxy, whatever the environment names.
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket_->setProxy(QNetworkProxy::NoProxy);
    socket_->setMaxAllowedIncomingMessageSize(largestAnswer);
    connect(socket_, &QWebSocket::connected, this, &Relay::connected);
    connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this] { (*once_)(false); });
    connect(socket_, &QWebSocket::disconnected, this, &Relay::disconnected);
    // One deadline covers connecting, the peer check and the answer. An answer does not stop it,
    // so it can still fire during the closing handshake.
    QTimer::singleShot(deadlineMilliseconds, Qt::PreciseTimer, this, [this] { (*once_)(false); });
    socket_->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(BrowserCarePorts::registration)));
}

void Relay::connected() {
    // Checked before the frame leaves: the extension's base URL goes to the app alone.
    if (!server_.isApp(socket_->peerPort(), socket_->localPort())) {
        (*once_)(false);
        return;
    }
    // Only the first message after the frame counts, text or not.
    connect(socket_, &QWebSocket::textMessageReceived, this,
            [this](const QString& message) { (*once_)(isConfirmation(message.toUtf8())); });
    connect(socket_, &QWebSocket::binaryMessageReceived, this, [this] { (*once_)(false); });
    socket_->sendTextMessage(QString::fromUtf8(frame_));
}

void Relay::finish(bool registered, const std::function<void(bool)>& done) {
    // Closed before the answer goes out: the closing handshake then runs while the caller answers.
    if (socket_->state() == QAbstractSocket::ConnectedState) {
        // An open connection gets a closing handshake, bounded by the timer; one still connecting
        // is cut at once.
        socket_->close(QWebSocketProtocol::CloseCodeNormal);
        closing_ = new QTimer(this);
        closing_->setSingleShot(true);
        connect(closing_, &QTimer::timeout, this, [this] { socket_->abort(); });
        closing_->start(closingMilliseconds);
    } else {
        socket_->abort();
    }
    done(registered);
    // An aborted connection attempt may give no disconnected signal, so the end is reported from
    // here.
    if (socket_->state() == QAbstractSocket::UnconnectedState) disconnected();
}

void Relay::disconnected() {
    (*once_)(false);
    // If the peer drops before answering, the call above runs finish, which enters this method
    // again and emits closed; finished_ then stops the outer call from emitting it twice.
    if (finished_ || socket_->state() != QAbstractSocket::UnconnectedState) return;
    finished_ = true;
    if (closing_ != nullptr) closing_->stop();
    emit closed();
}

bool Relay::isClosing() const {
    // Also true while the answer is pending, so it tells something about closing only after the
    // callback.
    return socket_ != nullptr && !finished_;
}

} // namespace kestrane::safari
