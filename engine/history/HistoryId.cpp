/*
 * Makes ids singly or by cutting 16-byte pieces from a block of random bytes, and brings a given
 * UUID text to upper case.
 */
#include "engine/history/HistoryId.h"

#include "platform/RandomBytes.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <span>

namespace kestrane {

std::string HistoryId::make() {
    return Uuid::make();
}

std::string_view HistoryId::Batch::next() {
    if (used_ == perRead) {
        fromSource_ = randomBytes(bytes_);
        used_ = 0;
    }
    const std::span<const std::uint8_t, 16> b(bytes_.data() + 16 * used_++, 16);
    // A failed read holds for its whole block: 256 ids come from make() before the source is tried
    // again.
    if (!fromSource_) {
        text_ = make(); // the random source failed: the one-at-a-time way
        return text_;
    }
    Uuid::writeText(b, text_);
    return text_;
}

std::optional<std::string> HistoryId::canonical(std::string_view text) {
    if (!Uuid::isText(text)) return std::nullopt;
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace kestrane
