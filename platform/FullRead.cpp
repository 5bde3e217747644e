#include "platform/FullRead.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace kestrane {

ssize_t readFully(int fd, void* into, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(into);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

ssize_t preadFully(int fd, void* into, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(into);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

namespace {

// Where the kernel cannot copy between these two files (another file system, a kernel or file
// system without the call), reads and writes can.
bool copiesByHand(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

} // namespace

bool writeFully(int fd, const void* from, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(from);
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        // A write that takes nothing would be asked again for ever: an I/O error, with errno set
        // as promised.
        if (put == 0) {
            errno = EIO;
            return false;
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool writeFully(int fd, std::span<const std::string_view> pieces) {
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const auto piece : pieces)
        if (!piece.empty()) vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
    std::size_t next = 0;
    while (next < vectors.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - next, IOV_MAX));
        const ssize_t written = ::writev(fd, vectors.data() + next, count);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        // As above: nothing taken of pieces that are not empty is an I/O error, not a reason to ask
        // again for ever.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        // Past the pieces written whole, into the one written in part.
        auto left = static_cast<std::size_t>(written);
        while (next < vectors.size() && left >= vectors[next].iov_len)
            left -= vectors[next++].iov_len;
        if (left > 0) {
            vectors[next].iov_base = static_cast<char*>(vectors[next].iov_base) + left;
            vectors[next].iov_len -= left;
        }
    }
    return true;
}

ssize_t copyFully(int from, std::uint64_t offset, int to, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        auto at = static_cast<off_t>(offset + done);
        const ssize_t got = ::copy_file_range(from, &at, to, nullptr, size - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && copiesByHand(errno)) break;
        if (got < 0) return -1;
        if (got == 0) return static_cast<ssize_t>(done);
        done += static_cast<std::size_t>(got);
    }
    std::vector<unsigned char> buffer(done < size ? std::min<std::size_t>(size - done, 1 << 20) : 0);
    while (done < size) {
        const ssize_t got =
            preadFully(from, buffer.data(), std::min(buffer.size(), size - done), offset + done);
        if (got < 0) return -1;
        if (got == 0) break;
        if (!writeFully(to, buffer.data(), static_cast<std::size_t>(got))) return -1;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

} // namespace kestrane
