/*
 * Makes random version 4 UUIDs as text and checks the form of such text. make draws 16 bytes and
 * hands them to writeText, which sets the version and variant bits itself, so callers may pass raw
 * random bytes.
 */
#include "platform/Uuid.h"

#include "platform/RandomBytes.h"

#include <array>
#include <random>

namespace kestrane::Uuid {

void writeText(std::span<const std::uint8_t, 16> bytes, std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // 32 hex digits and 4 dashes; the earlier contents of `text` are overwritten.
    text.resize(36);
    char* out = text.data();
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        std::uint8_t byte = bytes[k];
        // 0xAB becomes 0x4B here, and in byte 8 0xFF becomes 0xBF.
        if (k == 6) byte = static_cast<std::uint8_t>((byte & 0x0F) | 0x40); // version 4
        if (k == 8) byte = static_cast<std::uint8_t>((byte & 0x3F) | 0x80); // RFC 4122 variant
        if (k == 4 || k == 6 || k == 8 || k == 10) *out++ = '-';
        *out++ = hex[byte >> 4];
        *out++ = hex[byte & 0x0F];
    }
}

// Checks the form only: both letter cases pass, and the version and variant digits are not
// examined.
bool isText(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex) return false;
    }
    return true;
}

std::string make() {
    std::array<std::uint8_t, 16> bytes{};
    if (!randomBytes(bytes)) {
        std::random_device device;
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(device());
    }
    std::string text;
    writeText(bytes, text);
    return text;
}

} // namespace kestrane::Uuid
