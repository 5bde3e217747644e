#include "engine/foundation/PropertyListFile.h"

#include "engine/foundation/ReadableError.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <plist/plist.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace {

// Info.plist files of large apps stay well below this.
constexpr std::size_t largestInfoFile = 16 * 1024 * 1024;

std::string errnoText(int number) {
    return readableErrorText(std::error_code(number, std::generic_category()));
}

} // namespace

PropertyListFile::Contents PropertyListFile::read(const std::filesystem::path& file, bool followFinalLink,
                                                  std::size_t limit) {
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followFinalLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(file.c_str(), flags);
    if (fd < 0) return {std::nullopt, errnoText(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {std::nullopt, errnoText(errno)};
    if (S_ISDIR(info.st_mode)) return {std::nullopt, errnoText(EISDIR)};
    if (!S_ISREG(info.st_mode)) return {std::nullopt, "Das Objekt ist keine gewöhnliche Datei."};
    if (static_cast<std::uint64_t>(info.st_size) > limit) return {std::nullopt, errnoText(EFBIG)};
    // The file may grow after fstat: reading up to one byte past the limit notices it.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
    char buffer[65536];
    while (bytes.size() <= limit) {
        const std::size_t wanted = std::min(sizeof buffer, limit + 1 - bytes.size());
        const ssize_t n = ::read(fd, buffer, wanted);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {std::nullopt, errnoText(errno)};
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (bytes.size() > limit) return {std::nullopt, errnoText(EFBIG)};
    return {std::move(bytes), {}};
}

std::optional<std::string> PropertyListFile::string(const std::string& file, const char* key) {
    const Contents data = read(file, false, largestInfoFile);
    if (!data.bytes) return std::nullopt;
    return stringIn(*data.bytes, key);
}

std::optional<std::string> PropertyListFile::stringIn(std::string_view bytes, const char* key) {
    if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    const std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    const plist_t value = plist_dict_get_item(root, key);
    if (!value || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(value, &text);
    if (!text) return std::nullopt;
    std::string result(text);
    std::free(text);
    return result;
}

} // namespace kestrane
