/*
 * Frames messages over two file descriptors, which it uses but does not close, with blocking
 * reads.
 */
#include "safari/NativeMessages.h"

#include "platform/FullRead.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kestrane::safari {

NativeMessages::NativeMessages(int input, int output) : input_(input), output_(output) {}

bool NativeMessages::readExactly(char* into, std::size_t size) {
    // A short read and a failed one both count as false, which `next` reports as the end.
    return readFully(input_, into, size) == static_cast<ssize_t>(size);
}

NativeMessages::Next NativeMessages::next() {
    char header[sizeof(std::uint32_t)];
    if (!readExactly(header, sizeof header)) return End{};
    std::uint32_t length = 0;
    std::memcpy(&length, header, sizeof length);
    // A refused message's body stays unread, so another `next` would take its first four bytes for
    // a length.
    if (length > largestMessage) return Refused{};
    std::string message(length, '\0');
    if (!readExactly(message.data(), message.size())) return End{};
    return message;
}

bool NativeMessages::write(const std::string& message) {
    if (message.size() > UINT32_MAX) return false;
    const auto length = static_cast<std::uint32_t>(message.size());
    std::string bytes(sizeof length, '\0');
    std::memcpy(bytes.data(), &length, sizeof length);
    // Length and text go out from one buffer, so a single call covers both.
    bytes += message;
    return writeFully(output_, bytes.data(), bytes.size());
}

} // namespace kestrane::safari
