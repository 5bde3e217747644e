/*
 * Makes random UUIDs as upper-case text and brings UUID text from elsewhere into the same form.
 * The batch version cuts one block of random bytes into 16 bytes per id and falls back to the
 * single version when that block cannot be filled. Ids that went through canonical can be compared
 * as plain strings.
 */
#include "engine/cleanup/HistoryId.h"

#include "engine/foundation/CleanupResult.h"

#include <cerrno>
#include <cstdint>
#include <sys/random.h>

namespace kestrane {

std::string HistoryId::make() {
    return CleanupResult::makeId();
}

std::vector<std::string> HistoryId::make(std::size_t count) {
    std::vector<std::uint8_t> bytes(count * 16);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may deliver fewer bytes than asked for, so each round continues after what is
        // already filled. An interrupted call is repeated; any other failure ends the loop.
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    std::vector<std::string> ids;
    ids.reserve(count);
    // A partly filled block is dropped whole, as its tail would still be zeros and give equal ids.
    if (filled < bytes.size()) {
        for (std::size_t i = 0; i < count; ++i)
            ids.push_back(make());
        return ids;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* b = bytes.data() + i * 16;
        // The upper bits are overwritten and the rest stays random: 0xAB becomes 0x4B here, and
        // 0xFF in byte 8 becomes 0xBF.
        b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40); // version 4
        b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
        std::string id;
        id.reserve(36);
        for (int k = 0; k < 16; ++k) {
            // Hyphens before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, the
            // ones canonical checks.
            if (k == 4 || k == 6 || k == 8 || k == 10) id += '-';
            id += hex[b[k] >> 4];
            id += hex[b[k] & 0x0F];
        }
        ids.push_back(std::move(id));
    }
    return ids;
}

std::optional<std::string> HistoryId::canonical(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        char& c = out[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
        } else if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace kestrane
