#include "engine/history/HistoryId.h"

#include "engine/foundation/CleanupResult.h"

#include <cerrno>
#include <cstdint>
#include <sys/random.h>

namespace kestrane {

std::string HistoryId::make() {
    return CleanupResult::makeId();
}

std::string_view HistoryId::Batch::next() {
    if (used_ == perRead) {
        std::size_t filled = 0;
        while (filled < bytes_.size()) {
            const ssize_t got = ::getrandom(bytes_.data() + filled, bytes_.size() - filled, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            filled += static_cast<std::size_t>(got);
        }
        fromSource_ = filled == bytes_.size();
        used_ = 0;
    }
    const std::uint8_t* b = bytes_.data() + 16 * used_++;
    if (!fromSource_) {
        text_ = make(); // the random source failed: the one-at-a-time way
        return text_;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    text_.resize(36);
    char* out = text_.data();
    for (int k = 0; k < 16; ++k) {
        std::uint8_t byte = b[k];
        if (k == 6) byte = static_cast<std::uint8_t>((byte & 0x0F) | 0x40); // version 4
        if (k == 8) byte = static_cast<std::uint8_t>((byte & 0x3F) | 0x80); // RFC 4122 variant
        if (k == 4 || k == 6 || k == 8 || k == 10) *out++ = '-';
        *out++ = hex[byte >> 4];
        *out++ = hex[byte & 0x0F];
    }
    return text_;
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
