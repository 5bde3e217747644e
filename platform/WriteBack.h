#pragma once

#include <cstdint>

namespace kestrane {

// Starts writing the given bytes of an open file to its disk and returns without waiting
// (sync_file_range): a later fsync then finds them written or on their way. Flushes nothing else
// (no metadata, no disk cache), so it never stands in for fsync. Best effort.
void startWriteBack(int fd, std::uint64_t offset, std::uint64_t length);

} // namespace kestrane
