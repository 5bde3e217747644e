/*
 * Checks the numbers of a purge request without touching the system: each function returns the
 * value, or nothing when the input breaks a rule.
 */
#include "shared/purge/PurgeRequest.h"

#include <charconv>
#include <limits>

namespace kestrane::PurgeRequest {

std::optional<Exit> exitFrom(std::int32_t raw) {
    // The bounds mirror the first and last value of Exit; a new exit code needs them widened,
    // since the cast checks nothing.
    if (raw < 1 || raw > 7) return std::nullopt;
    return static_cast<Exit>(raw);
}

std::optional<std::int64_t> amount(const std::vector<std::string>& arguments) {
    if (arguments.size() != 3) return std::nullopt;
    const std::string& text = arguments[2];
    std::size_t digits = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) digits = 1;
    // Catches the empty text and a lone sign.
    if (digits == text.size()) return std::nullopt;
    for (std::size_t i = digits; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    // from_chars takes a "-" but not a "+".
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    // Overflow is reported through error: 9223372036854775808 is refused, and so are 0 and -5.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

std::optional<std::int64_t> target(std::int64_t available, std::int64_t amount) {
    std::int64_t sum = 0;
    if (available < 0 || __builtin_add_overflow(available, amount, &sum)) return std::nullopt;
    return sum;
}

} // namespace kestrane::PurgeRequest
