#include "engine/cleanup/HistoryFileCache.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Bytes are hashed in chunks of this size from the start, so a file read piece by piece and a
// text in memory give the same key.
constexpr std::size_t chunkSize = 1 << 20;

class Hasher {
public:
    void add(std::string_view chunk) {
        const std::uint64_t part = std::hash<std::string_view>{}(chunk);
        hash_ = (hash_ ^ part) * 0x9E3779B97F4A7C15ull + (hash_ >> 29);
        size_ += chunk.size();
    }
    HistoryFileCache::Key key() const { return {size_, hash_}; }

private:
    std::uint64_t hash_ = 0x84222325CBF29CE4ull;
    std::uint64_t size_ = 0;
};

struct Kept {
    HistoryFileCache::Key key;
    std::vector<HistoryEntry> entries;
};

struct Files {
    std::mutex lock;
    std::map<std::string, Kept> kept;
};

Files& files() {
    static Files shared;
    return shared;
}

// The key of the file's current bytes, read in chunks without holding them all; nothing when the
// file cannot be read or does not have `size` bytes.
std::optional<HistoryFileCache::Key> keyOfFile(const fs::path& file, std::uint64_t size) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != size) {
        ::close(fd);
        return std::nullopt;
    }
    Hasher hasher;
    std::string chunk(chunkSize, '\0');
    bool failed = false;
    for (bool atEnd = false; !atEnd && !failed;) {
        std::size_t filled = 0;
        while (filled < chunk.size()) {
            const ssize_t got = ::read(fd, chunk.data() + filled, chunk.size() - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failed = true;
            if (got <= 0) {
                atEnd = true;
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        if (filled > 0) hasher.add(std::string_view(chunk.data(), filled));
    }
    ::close(fd);
    if (failed) return std::nullopt;
    return hasher.key();
}

} // namespace

HistoryFileCache::Key HistoryFileCache::keyOf(std::string_view bytes) {
    Hasher hasher;
    for (std::size_t at = 0; at < bytes.size(); at += chunkSize)
        hasher.add(bytes.substr(at, chunkSize));
    return hasher.key();
}

std::optional<std::vector<HistoryEntry>> HistoryFileCache::entries(const fs::path& file, bool take) {
    auto& shared = files();
    std::lock_guard guard(shared.lock);
    const auto found = shared.kept.find(file.string());
    if (found == shared.kept.end()) return std::nullopt;
    if (keyOfFile(file, found->second.key.size) != found->second.key) {
        shared.kept.erase(found);
        return std::nullopt;
    }
    if (!take) return found->second.entries;
    auto entries = std::move(found->second.entries);
    shared.kept.erase(found);
    return entries;
}

void HistoryFileCache::keep(const fs::path& file, Key key, std::vector<HistoryEntry> entries) {
    auto& shared = files();
    std::lock_guard guard(shared.lock);
    shared.kept.insert_or_assign(file.string(), Kept{key, std::move(entries)});
}

void HistoryFileCache::forget(const fs::path& file) {
    auto& shared = files();
    std::lock_guard guard(shared.lock);
    shared.kept.erase(file.string());
}

} // namespace kestrane
