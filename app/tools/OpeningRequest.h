#pragma once

#include <QByteArray>
#include <optional>
#include <string>

namespace kestrane::ui {

// The head of a WebSocket opening request, peeked before it is handed to the handshake: whether
// it is complete, and its first "Origin" header (the name in any letter case), telling an absent
// header from an empty one.
struct OpeningRequest {
    // Heads larger than this are refused.
    static constexpr qsizetype largestHead = 8192;

    enum class State { incomplete, complete, tooLarge };
    State state = State::incomplete;
    std::optional<std::string> origin;

    static OpeningRequest of(const QByteArray& bytes);
};

} // namespace kestrane::ui
