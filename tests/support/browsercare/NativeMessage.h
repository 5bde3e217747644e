#pragma once

// The browser side of the native-messaging stream: a 32-bit length in the machine's byte order,
// then the JSON text.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kestrane::testing {

inline std::string nativeLength(std::uint32_t length) {
    std::string bytes(sizeof length, '\0');
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
}

inline std::string nativeMessage(const std::string& json) {
    return nativeLength(static_cast<std::uint32_t>(json.size())) + json;
}

// The whole messages in `stream`, in order; a cut-off tail is left out.
inline std::vector<std::string> nativeMessages(const std::string& stream) {
    std::vector<std::string> messages;
    std::size_t at = 0;
    while (stream.size() - at >= sizeof(std::uint32_t)) {
        std::uint32_t length = 0;
        std::memcpy(&length, stream.data() + at, sizeof length);
        at += sizeof length;
        if (stream.size() - at < length) break;
        messages.push_back(stream.substr(at, length));
        at += length;
    }
    return messages;
}

} // namespace kestrane::testing
