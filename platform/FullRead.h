#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <sys/types.h>

namespace kestrane {

// Reads that fill the whole buffer: a read cut short by a signal or by a partial transfer is
// continued, so only the end of the file stops one early. The bytes read (fewer than `size` only at
// the end), or -1 with errno on a read error. A caller that needs exactly `size` compares.
ssize_t readFully(int fd, void* into, std::size_t size);
// The same at `offset`, leaving the descriptor's position alone.
ssize_t preadFully(int fd, void* into, std::size_t size, std::uint64_t offset);
// All `size` bytes written at the descriptor's position, retrying where a signal interrupted; false
// with errno when the system took fewer.
bool writeFully(int fd, const void* from, std::size_t size);
// The pieces in order, as many in one call as the system takes (writev), continued the same way.
bool writeFully(int fd, std::span<const std::string_view> pieces);
// `size` bytes from `offset` of `from` appended at `to`'s position, copied within the kernel where
// the file system can (copy_file_range: no byte passes through this process), by reads and writes
// where it cannot. The bytes copied (fewer than `size` only where `from` ends), or -1 with errno;
// after a failure `to` may hold part of the bytes.
ssize_t copyFully(int from, std::uint64_t offset, int to, std::size_t size);

} // namespace kestrane
