#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace kestrane::safari {

// The browser's native-messaging stream: each message is a 32-bit length in the machine's byte
// order, then that many bytes of UTF-8 JSON, on the relay's standard input and output.
class NativeMessages {
public:
    // Longest message taken in; a longer one is refused before anything is allocated for it.
    static constexpr std::uint32_t largestMessage = 64 * 1024;

    // The input's end, also in the middle of a message.
    struct End {};
    // A length over `largestMessage`.
    struct Refused {};
    using Next = std::variant<std::string, End, Refused>;

    NativeMessages(int input, int output);

    // Waits for the next message.
    Next next();
    // Writes one message whole; false when the output is gone.
    bool write(const std::string& message);

private:
    bool readExactly(char* into, std::size_t size);

    int input_;
    int output_;
};

} // namespace kestrane::safari
