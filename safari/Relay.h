#pragma once

#include "safari/Once.h"
#include "safari/ServerOwner.h"

#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTimer;
class QWebSocket;

namespace kestrane::safari {

// One registration passed on to the app: the extension's frame goes unchanged as one WebSocket text
// message to the app's registration door on 127.0.0.1, and the one answer that comes back decides
// whether the app confirmed it. One object per request; it lives on the thread that runs its
// event loop.
class Relay : public QObject {
    Q_OBJECT

public:
    // Longest frame passed on, in UTF-8 bytes.
    static constexpr std::size_t largestFrame = 1024;
    // Longest answer taken in; the app's confirmation is a few dozen bytes.
    static constexpr std::size_t largestAnswer = 64 * 1024;
    // How long a request may take from its start to the answer.
    static constexpr int deadlineMilliseconds = 3000;
    // How long a finished connection may take for its closing handshake before it is cut.
    static constexpr int closingMilliseconds = 1000;

    explicit Relay(ServerOwner server, QObject* parent = nullptr);
    ~Relay() override;

    // Calls `done` exactly once: true only when the app confirmed the registration. Without a frame,
    // or with one over `largestFrame`, before returning and without connecting. Call once.
    void send(const std::optional<std::string>& frame, std::function<void(bool)> done);

    // Whether a finished connection is still closing; `closed` follows.
    bool isClosing() const;

    // Whether an answer is the app's confirmation: a JSON object whose "type" is the text
    // "registered".
    static bool isConfirmation(const QByteArray& utf8);

signals:
    void closed();

private:
    void connected();
    void finish(bool registered, const std::function<void(bool)>& done);
    void disconnected();

    ServerOwner server_;
    QByteArray frame_;
    std::unique_ptr<Once> once_;
    QWebSocket* socket_ = nullptr;
    QTimer* closing_ = nullptr;
    bool finished_ = false;
};

} // namespace kestrane::safari
