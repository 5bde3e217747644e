#pragma once

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <unistd.h>

namespace kestrane::platform_detail {

// Reads an opened regular file to its end, at most `limit` bytes: a file that holds more (or grew
// past the limit since it was measured) gives nothing, as does a read error. The caller has
// checked the kind and the measured size and closes the descriptor.
inline std::optional<std::string> readBounded(int file, std::size_t limit) {
    std::string read(limit + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(file, read.data() + got, read.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
        if (n == 0 || got == read.size()) break;
    }
    if (got > limit) return std::nullopt;
    read.resize(got);
    return read;
}

} // namespace kestrane::platform_detail
