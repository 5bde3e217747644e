/*
 * Serves requests strictly one after another. For each message run extracts the frame, relay hands
 * it to a fresh Relay and blocks in a local event loop until the result is there, and reply writes
 * it out. The next message is read once the socket of the last is finished, so answers keep the
 * order of the requests.
 */
#include "safari/RelayHost.h"

#include "safari/Relay.h"

#include <QEventLoop>
#include <nlohmann/json.hpp>
#include <utility>

namespace kestrane::safari {

RelayHost::RelayHost(NativeMessages messages, ServerOwner server)
    : messages_(std::move(messages)), server_(std::move(server)) {}

std::optional<std::string> RelayHost::frameOf(const std::string& message) {
    const auto request = nlohmann::json::parse(message, nullptr, false);
    // Malformed JSON ends here too; the absent frame makes Relay answer false, so the message
    // still gets its reply.
    if (!request.is_object()) return std::nullopt;
    const auto frame = request.find("frame");
    if (frame == request.end() || !frame->is_string()) return std::nullopt;
    return frame->get<std::string>();
}

bool RelayHost::reply(bool registered) {
    return messages_.write(nlohmann::json{{"registered", registered}}.dump());
}

bool RelayHost::relay(const std::optional<std::string>& frame) {
    Relay relay(server_);
    std::optional<bool> answer;
    QEventLoop waiting;
    relay.send(frame, [&](bool registered) {
        answer = registered;
        waiting.quit();
    });
    // A refused frame is answered inside send. Quitting a loop that is not yet running has no
    // effect, so entering it then would wait forever.
    if (!answer) waiting.exec();
    if (!reply(*answer)) return false;
    // The next request starts once this connection's closing handshake is over (or cut short).
    if (relay.isClosing()) {
        QEventLoop closing;
        QObject::connect(&relay, &Relay::closed, &closing, &QEventLoop::quit);
        closing.exec();
    }
    return true;
}

int RelayHost::run() {
    for (;;) {
        auto next = messages_.next();
        if (std::holds_alternative<NativeMessages::End>(next)) return 0;
        if (std::holds_alternative<NativeMessages::Refused>(next)) {
            reply(false);
            return 1;
        }
        if (!relay(frameOf(std::get<std::string>(next)))) return 1;
    }
}

} // namespace kestrane::safari
