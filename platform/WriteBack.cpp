/*
 * Asks the kernel to begin writing out a file range, ignoring the call's result.
 */
#include "platform/WriteBack.h"

#include <fcntl.h>

namespace kestrane {

void startWriteBack(int fd, std::uint64_t offset, std::uint64_t length) {
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

} // namespace kestrane
