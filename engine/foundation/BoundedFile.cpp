#include "engine/foundation/BoundedFile.h"

#include "engine/foundation/ReadableError.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace {

BoundedFile::Contents failed(int number) {
    return {std::nullopt, readableErrorText(std::error_code(number, std::generic_category())), number};
}

} // namespace

BoundedFile::Contents BoundedFile::read(const std::filesystem::path& file, bool followFinalLink,
                                        std::size_t limit) {
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followFinalLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(file.c_str(), flags);
    if (fd < 0) return failed(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failed(errno);
    if (S_ISDIR(info.st_mode)) return failed(EISDIR);
    if (!S_ISREG(info.st_mode)) return {std::nullopt, "Das Objekt ist keine gewöhnliche Datei."};
    if (static_cast<std::uint64_t>(info.st_size) > limit) return failed(EFBIG);
    // The file may grow after fstat: reading up to one byte past the limit notices it.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
    char buffer[65536];
    while (bytes.size() <= limit) {
        const std::size_t wanted = std::min(sizeof buffer, limit + 1 - bytes.size());
        const ssize_t n = ::read(fd, buffer, wanted);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(errno);
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (bytes.size() > limit) return failed(EFBIG);
    return {std::move(bytes), {}};
}

} // namespace kestrane
