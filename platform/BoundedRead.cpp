#include "platform/BoundedRead.h"

#include "platform/FileReading.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace {

// What is read without growing the string first, at most.
constexpr std::size_t largestFirstReservation = std::size_t{64} << 20;

// Reads to the end into `bytes`, stopping one byte past the limit: -1 with errno on a read error.
int readToEnd(int file, std::size_t limit, std::size_t expected, std::string& bytes) {
    bytes.reserve(std::min(expected, largestFirstReservation) + 1);
    char buffer[65536];
    while (bytes.size() <= limit) {
        const std::size_t wanted = std::min(sizeof buffer, limit + 1 - bytes.size());
        const ssize_t n = ::read(file, buffer, wanted);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return 0;
}

} // namespace

BoundedRead::Result BoundedRead::ofFile(const std::filesystem::path& file, bool followFinalLink,
                                        std::size_t limit) {
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followFinalLink ? 0 : O_NOFOLLOW);
    const int fd = FileReading::open(file.c_str(), flags);
    if (fd < 0) return {std::nullopt, errno};
    struct Closer {
        int fd;
        ~Closer() { FileReading::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {std::nullopt, errno};
    if (S_ISDIR(info.st_mode)) return {std::nullopt, EISDIR};
    if (!S_ISREG(info.st_mode)) return {std::nullopt, 0};
    if (static_cast<std::uint64_t>(info.st_size) > limit) return {std::nullopt, EFBIG};
    // The file may grow after fstat: reading up to one byte past the limit notices it.
    std::string bytes;
    if (readToEnd(fd, limit, static_cast<std::size_t>(info.st_size), bytes) != 0)
        return {std::nullopt, errno};
    if (bytes.size() > limit) return {std::nullopt, EFBIG};
    return {std::move(bytes), 0};
}

std::optional<std::string> BoundedRead::ofDescriptor(int file, std::size_t limit) {
    struct stat info {};
    const std::size_t expected =
        ::fstat(file, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    std::string bytes;
    if (readToEnd(file, limit, std::min(expected, limit), bytes) != 0 || bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

} // namespace kestrane
