#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QWebSocketServer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::testing {

// The process's one Qt application, made on first use.
void ensureCoreApplication();

// Turns the event loop until `done` holds or the time is up.
bool waitForEvents(const std::function<bool()>& done, std::chrono::milliseconds limit);

// This test binary's executable: the program that serves the door.
std::filesystem::path ownProgram();

// A stand-in for the app's registration door on 127.0.0.1:47824 that records what the relay does
// and answers each text message with a scripted reply (a text or a binary message, or nothing).
class RegistrationDoor {
public:
    enum class Reply { none, text, binary };

    explicit RegistrationDoor(Reply reply = Reply::none, QByteArray answer = {});
    ~RegistrationDoor();

    bool isListening() const { return tcp_.isListening(); }

    // Raw TCP connections accepted, before any handshake.
    int accepted = 0;
    // Per finished handshake: whether the opening request carried an Origin header.
    std::vector<bool> origins;
    // Text messages received, as UTF-8 bytes.
    std::vector<QByteArray> frames;
    // The code of each close frame received.
    std::vector<int> closeCodes;
    // Connections that ended.
    int ended = 0;

private:
    Reply reply_;
    QByteArray answer_;
    QTcpServer tcp_;
    QWebSocketServer handshakes_{QString(), QWebSocketServer::NonSecureMode};
};

} // namespace kestrane::testing
