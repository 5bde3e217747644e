/*
 * Converts values to JSON text and back for the suite's files. Text is produced either by encoding
 * a whole nlohmann tree or by the append functions, and both routes have to give the same bytes
 * for the same value. Decoding starts with parse, after which the field readers take typed values
 * out of the tree. Syntax errors and unsuitable fields alike surface as DecodeError, so a caller
 * has one exception type to catch. No state is kept between calls.
 */
#include "shared/widgets/JsonText.h"

#include <charconv>
#include <cstdio>
#include <limits>

namespace kestrane {

namespace {

using namespace std::chrono;

// Reads exactly count ASCII digits and sets out only on success. Signs and spaces are refused, and
// the bounds check comes before the first character is read, so a short text gives false.
bool digits(std::string_view text, std::size_t from, std::size_t count, int& out) {
    if (from + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// Being noreturn, it lets the readers below end in a call to it without returning a value.
[[noreturn]] void fail(std::string_view key, std::string_view problem) {
    throw JsonText::DecodeError(std::string(key) + ": " + std::string(problem));
}

} // namespace

std::string JsonText::encode(const nlohmann::json& value) {
    const std::string plain = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A "/" byte can only stand inside a string here (never in a number, a keyword or a UTF-8
    // continuation), so every one of them is escaped.
    std::string out;
    // Room for one slash in every eight bytes; a text with more of them merely makes the string
    // grow.
    out.reserve(plain.size() + plain.size() / 8);
    for (const char c : plain) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

// Takes one sequence per round: the lead byte fixes the length and the first bits, and the
// following bytes add six bits each. An empty text is valid.
bool JsonText::isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        std::uint32_t codepoint = 0;
        // C0 and C1 could only begin overlong forms of ASCII, and F5 upwards would pass U+10FFFF,
        // so no branch accepts them. A stray continuation byte (80 to BF) falls through to the
        // refusal too.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            codepoint = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            codepoint = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            codepoint = c & 0x07u;
        } else {
            return false;
        }
        // Has to come before the loop, which would otherwise read past the end when the text stops
        // in mid-sequence.
        if (end - p < length) return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0u) != 0x80u) return false;
            // For the bytes C3 A9 the lead leaves 0x03, and shifting it by six and adding 0x29
            // gives U+00E9.
            codepoint = (codepoint << 6) | (p[i] & 0x3Fu);
        }
        // No overlong forms, no surrogates, nothing beyond U+10FFFF.
        if ((length == 3 && codepoint < 0x800) || (length == 4 && codepoint < 0x10000) ||
            (codepoint >= 0xD800 && codepoint <= 0xDFFF) || codepoint > 0x10FFFF)
            return false;
        p += length;
    }
    return true;
}

// The escapes chosen here must stay those that dump and the slash step in encode produce, or the
// same text would be written differently depending on the route.
void JsonText::appendString(std::string& out, std::string_view text) {
    if (!isValidUtf8(text)) {
        // Rare: let the library write its replacement characters, then escape the slashes.
        out += encode(nlohmann::json(std::string(text)));
        return;
    }
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Without the cast, UTF-8 bytes would be negative where char is signed and would be
            // taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void JsonText::appendInteger(std::string& out, std::int64_t value) {
    // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room and its error code needs no check. It writes no terminator, hence the append up to
    // result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void JsonText::appendUnsigned(std::string& out, std::uint64_t value) {
    // The largest unsigned value has 20 digits and fits as well.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Needs no escaping, since isoDate yields only digits, "-", ":", "T" and "Z".
void JsonText::appendDate(std::string& out, Clock::time_point date) {
    out += '"';
    out += isoDate(date);
    out += '"';
}

nlohmann::json JsonText::parse(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        // Rethrown as DecodeError so that the decode functions, which catch only that type, also
        // cover text that is not JSON.
        throw DecodeError(error.what());
    }
}

JsonText::Clock::time_point JsonText::wholeSeconds(Clock::time_point date) {
    // floor also rounds down before 1970, where a plain cast would cut towards zero: half a second
    // before the epoch becomes -1 s, not 0.
    return floor<seconds>(date);
}

std::string JsonText::isoDate(Clock::time_point date) {
    const auto secs = floor<seconds>(date);
    // Taking the day with floor keeps the time of day non-negative. One second before 1970 is day
    // -1 plus 86399 s, which prints as 1969-12-31T23:59:59Z.
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> time{secs - day};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
}

std::optional<JsonText::Clock::time_point> JsonText::parseIsoDate(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // digits checks its own bounds but the direct indexing does not, so the length test must
    // precede text[4]. The minimum of 20 is 19 characters of date and time plus at least one for
    // the zone.
    if (!digits(text, 0, 4, y) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, mo) ||
        text[7] != '-' || !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) ||
        text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
        return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() refuses days the month lacks, such as 2025-02-30. A leap second written as 60 is
    // refused too.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;

    const std::string_view zone = text.substr(19);
    seconds offset{0};
    if (zone == "Z") {
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh = 0, om = 0;
        if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
        offset = hours{oh} + minutes{om};
        if (zone[0] == '-') offset = -offset;
    } else {
        return std::nullopt;
    }
    // The offset is subtracted because the text gives local time: 09:30:00+02:00 is the instant
    // 07:30:00Z.
    const sys_seconds instant = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} - offset;
    // The clock counts nanoseconds and reaches only a few centuries around 1970: a date it cannot hold
    // is no date (converting it would overflow).
    const sys_seconds earliest = ceil<seconds>(Clock::time_point::min());
    // Both limits are rounded inwards, so every whole second between them converts without
    // overflow.
    const sys_seconds latest = floor<seconds>(Clock::time_point::max());
    if (instant < earliest || instant > latest) return std::nullopt;
    return time_point_cast<Clock::duration>(instant);
}

const nlohmann::json& JsonText::object(const nlohmann::json& value, std::string_view what) {
    if (!value.is_object()) fail(what, "kein Objekt");
    return value;
}

// The pointer leads into the given object and holds only as long as that object lives unchanged.
const nlohmann::json* JsonText::optionalField(const nlohmann::json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// A key that is present but null passes here and is then refused by the typed reader as the wrong
// type.
const nlohmann::json& JsonText::requiredField(const nlohmann::json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end()) fail(key, "fehlt");
    return *it;
}

std::int64_t JsonText::int64(const nlohmann::json& value, std::string_view key) {
    // is_number_integer is also true for unsigned numbers, and the parser stores non-negative
    // integers as unsigned. So a parsed -5 returns here and a parsed 5 takes the next branch.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto raw = value.get<std::uint64_t>();
        // Compared as unsigned before the cast, so 9223372036854775808 is refused instead of
        // wrapping to a negative number.
        if (raw <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(raw);
        fail(key, "Zahl außerhalb des Bereichs");
    }
    fail(key, "keine ganze Zahl");
}

std::uint64_t JsonText::uint64(const nlohmann::json& value, std::string_view key) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // In parsed text this can only be a negative number. A tree built in code from a signed
    // integer ends here as well, even when the value is positive.
    if (value.is_number_integer()) fail(key, "Zahl außerhalb des Bereichs");
    fail(key, "keine ganze Zahl");
}

std::int32_t JsonText::int32(const nlohmann::json& value, std::string_view key) {
    const std::int64_t wide = int64(value, key);
    // Checked at full width, since narrowing first would hide the overflow.
    if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max())
        fail(key, "Zahl außerhalb des Bereichs");
    return static_cast<std::int32_t>(wide);
}

bool JsonText::boolean(const nlohmann::json& value, std::string_view key) {
    if (!value.is_boolean()) fail(key, "kein Wahrheitswert");
    return value.get<bool>();
}

const std::string& JsonText::text(const nlohmann::json& value, std::string_view key) {
    if (!value.is_string()) fail(key, "kein Text");
    // Returns a reference into the tree, so the tree must outlive its use.
    return value.get_ref<const std::string&>();
}

JsonText::Clock::time_point JsonText::date(const nlohmann::json& value, std::string_view key) {
    const auto parsed = parseIsoDate(text(value, key));
    if (!parsed) fail(key, "kein Datum im Format ISO 8601");
    return *parsed;
}

} // namespace kestrane
