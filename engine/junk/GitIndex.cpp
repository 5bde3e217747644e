#include "engine/junk/GitIndex.h"

#include "engine/foundation/Digest.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/TextSplit.h"

#include <algorithm>
#include <cstring>

namespace kestrane {

namespace {

// Index names are mostly ASCII; ICU is only needed for the rest.
std::string lowered(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string result(text);
        for (char& c : result)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return result;
    }
    return UnicodeText::lower(text);
}

// Bounds-checked big-endian reads over the index bytes.
struct Reader {
    std::span<const std::uint8_t> data;

    std::optional<std::uint32_t> u32(std::size_t at) const {
        if (at > data.size() || data.size() - at < 4) return std::nullopt;
        return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
               (std::uint32_t{data[at + 2]} << 8) | std::uint32_t{data[at + 3]};
    }
    std::optional<std::size_t> nul(std::size_t from) const {
        for (std::size_t i = from; i < data.size(); ++i)
            if (data[i] == 0) return i;
        return std::nullopt;
    }
    std::string_view text(std::size_t from, std::size_t to) const {
        return {reinterpret_cast<const char*>(data.data()) + from, to - from};
    }
};

// The index ends in the digest of everything before it, SHA-1 or SHA-256 by the repository's
// object format. An all-zero digest stands for "not computed" (git's index.skipHash), which git
// itself accepts; the extension walk still has to land exactly on it.
bool hasValidChecksum(std::span<const std::uint8_t> data, std::size_t hashLength) {
    const std::size_t length = data.size() - hashLength;
    const auto stored = data.subspan(length);
    if (std::all_of(stored.begin(), stored.end(), [](std::uint8_t byte) { return byte == 0; })) return true;
    const auto digest =
        Digest::of(hashLength == 32 ? Digest::Kind::sha256 : Digest::Kind::sha1, data.data(), length);
    return digest && digest->size == hashLength &&
           std::memcmp(digest->data(), stored.data(), hashLength) == 0;
}

} // namespace

GitIndex::GitIndex(std::vector<std::string> paths_, std::set<std::string> sparseFolders_)
    : paths(std::move(paths_)), sparseFolders(std::move(sparseFolders_)) {
    foldedPaths.reserve(paths.size());
    for (const std::string& path : paths)
        foldedPaths.push_back(lowered(path));
    std::sort(foldedPaths.begin(), foldedPaths.end());
    for (const std::string& folder : sparseFolders)
        foldedSparseFolders.insert(lowered(folder));
}

std::optional<GitIndex> GitIndex::parse(std::span<const std::uint8_t> data, std::size_t hashLength) {
    const Reader read{data};
    if (hashLength != 20 && hashLength != 32) return std::nullopt;
    if (data.size() < 12 + hashLength || std::memcmp(data.data(), "DIRC", 4) != 0) return std::nullopt;
    const auto version = read.u32(4);
    const auto count = read.u32(8);
    if (!version || !count || *version < 2 || *version > 4) return std::nullopt;

    std::vector<std::string> paths;
    std::set<std::string> sparse;
    std::string previous;
    std::size_t at = 12;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto mode = read.u32(at + 24);
        const std::size_t flags = at + 40 + hashLength;
        std::size_t name = flags + 2;
        if (!mode || name > data.size()) return std::nullopt;
        if (data[flags] & 0x40) { // extended flags follow
            if (*version == 2) return std::nullopt;
            name += 2;
        }
        std::string entryName;
        std::size_t next = 0;
        if (*version == 4) {
            // The name repeats the previous one minus its last N bytes, then adds its own bytes.
            if (name >= data.size()) return std::nullopt;
            std::uint8_t byte = data[name++];
            std::uint64_t strip = byte & 0x7F;
            while (byte & 0x80) {
                if (name >= data.size() || strip > data.size()) return std::nullopt;
                byte = data[name++];
                strip = ((strip + 1) << 7) | (byte & 0x7F);
            }
            if (name >= data.size() || strip > previous.size()) return std::nullopt;
            const auto end = read.nul(name);
            if (!end) return std::nullopt;
            entryName = previous.substr(0, previous.size() - strip);
            entryName += read.text(name, *end);
            next = *end + 1;
        } else {
            if (name >= data.size()) return std::nullopt;
            const auto end = read.nul(name);
            if (!end) return std::nullopt;
            entryName = std::string(read.text(name, *end));
            // 1 to 8 NUL bytes pad the entry to a multiple of 8 bytes.
            next = at + ((*end - at + 8) / 8 * 8);
        }
        if (next > data.size() || !UnicodeText::isValidUtf8(entryName)) return std::nullopt;
        if ((*mode & 0xF000) == 0x4000) {
            std::string folder = entryName;
            if (folder.empty() || folder.back() != '/') folder += '/';
            sparse.insert(std::move(folder));
        } else {
            paths.push_back(entryName);
        }
        previous = std::move(entryName);
        at = next;
    }

    // The extensions fill the rest exactly up to the trailing checksum; an entry count that was
    // lowered leaves entry bytes there, which do not walk as extensions.
    const std::size_t end = data.size() - hashLength;
    if (at > end) return std::nullopt;
    while (at < end) {
        if (end - at < 8) return std::nullopt;
        // A split index keeps its entries in another file: what was read here is not the whole index.
        if (std::memcmp(data.data() + at, "link", 4) == 0) return std::nullopt;
        const std::size_t size = *read.u32(at + 4);
        if (size > end - at - 8) return std::nullopt;
        at += 8 + size;
    }
    if (!hasValidChecksum(data, hashLength)) return std::nullopt;

    std::sort(paths.begin(), paths.end());
    return GitIndex(std::move(paths), std::move(sparse));
}

bool GitIndex::tracks(std::string_view folder) const {
    const std::string folded = lowered(folder);
    const std::string below = folded + "/";

    std::string prefix;
    for (const std::string_view name : TextSplit::pieces(folded, '/', TextSplit::Empty::dropped)) {
        prefix.append(name);
        prefix += '/';
        if (foldedSparseFolders.count(prefix)) return true;
    }

    for (auto it = std::lower_bound(foldedPaths.begin(), foldedPaths.end(), folded);
         it != foldedPaths.end() && it->starts_with(folded); ++it)
        if (*it == folded || it->starts_with(below)) return true;
    return false;
}

} // namespace kestrane
