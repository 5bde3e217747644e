/*
 * Asks getrandom for the bytes still lacking until the span is full; an empty span succeeds
 * without a call, and failure may leave a filled prefix.
 */
#include "platform/RandomBytes.h"

#include <cerrno>
#include <sys/random.h>

namespace kestrane {

bool randomBytes(std::span<std::uint8_t> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace kestrane
