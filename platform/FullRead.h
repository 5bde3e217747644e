#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace kestrane {

// Reads that fill the whole buffer: a read cut short by a signal or by a partial transfer is
// continued, so only the end of the file stops one early. The bytes read (fewer than `size` only at
// the end), or -1 with errno on a read error. A caller that needs exactly `size` compares.
ssize_t readFully(int fd, void* into, std::size_t size);
// The same at `offset`, leaving the descriptor's position alone.
ssize_t preadFully(int fd, void* into, std::size_t size, std::uint64_t offset);

} // namespace kestrane
