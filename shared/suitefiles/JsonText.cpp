/*
 * Writes JSON text and reads typed values out of parsed JSON. Strings are written either by the
 * library through encode or by a one-pass writer that gives the same form, with slashes escaped,
 * and falls back to encode when the text is not valid UTF-8. On the reading side the plain
 * functions throw DecodeError with the key in front, while those in Wire throw the library's own
 * errors; both take their integers through fitInteger. Dates pass through isoDate and
 * parseIsoDate, in whole seconds.
 */
#include "shared/suitefiles/JsonText.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

namespace kestrane::JsonText {

namespace {

using namespace std::chrono;

// Reads exactly count ASCII digits, so signs and spaces are refused and "07" gives 7. On failure
// out keeps its old value. The fields read here have at most four digits, so the sum cannot
// overflow.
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

[[noreturn]] void fail(std::string_view key, std::string_view problem) {
    throw DecodeError(std::string(key) + ": " + std::string(problem));
}

// Separate outcomes let each caller group them its own way: fileInteger reports a fraction like a
// non-number, wireInteger reports it like a number out of range.
enum class Fit { fits, outOfRange, fraction, notNumber };

// Only integer tokens count, and only within the type's range: the library itself would
// truncate a fraction and wrap a negative or too large number.
template <class Integer> Fit fitInteger(const nlohmann::json& value, Integer& out) {
    // Tested first because the library's is_number_integer is also true for unsigned values, and
    // reading a large one as int64 would wrap. The parser stores non-negative integers as
    // unsigned: 3000000000 read as int32 is above 2147483647 and comes back as outOfRange.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())) return Fit::outOfRange;
        out = static_cast<Integer>(number);
        return Fit::fits;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < 0 && !std::numeric_limits<Integer>::is_signed) return Fit::outOfRange;
        // The lower bound matters here: -2147483649 is refused for int32, while -2147483648 fits.
        if (std::numeric_limits<Integer>::is_signed &&
            (number < static_cast<std::int64_t>(std::numeric_limits<Integer>::min()) ||
             number > static_cast<std::int64_t>(std::numeric_limits<Integer>::max())))
            return Fit::outOfRange;
        out = static_cast<Integer>(number);
        return Fit::fits;
    }
    // The token's form decides, not its value: 1.0 and 1e3 are floating-point to the library and
    // count as fractions. So does an integer too large for 64 bits, which the parser turns into a
    // float.
    return value.is_number_float() ? Fit::fraction : Fit::notNumber;
}

template <class Integer> Integer fileInteger(const nlohmann::json& value, std::string_view key) {
    Integer number{};
    switch (fitInteger(value, number)) {
    case Fit::fits:
        return number;
    case Fit::outOfRange:
        fail(key, "Zahl außerhalb des Bereichs");
    default:
        fail(key, "keine ganze Zahl");
    }
}

} // namespace

std::string encode(const nlohmann::json& value) {
    // Compact output with non-ASCII characters left as UTF-8. Invalid bytes become U+FFFD; with
    // the default handler the library would throw on them.
    const std::string plain = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A "/" byte can only stand inside a string here (never in a number, a keyword or a UTF-8
    // continuation), so every one of them is escaped.
    std::string out;
    out.reserve(plain.size() + plain.size() / 8);
    for (const char c : plain) {
        // The text a/b comes out as a\/b, which a JSON parser reads back as a/b.
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

namespace {

// The length of the well-formed UTF-8 sequence that starts with the non-ASCII byte at `p`, or 0:
// no overlong forms, no surrogates, nothing beyond U+10FFFF.
int sequenceLength(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char c = *p;
    int length = 0;
    std::uint32_t codepoint = 0;
    // C0 and C1 could begin only overlong forms, and F5 upwards only values beyond U+10FFFF, so
    // none of them is accepted as a first byte. This is why the overlong test below needs no case
    // for length 2.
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
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; the test also keeps the loop from
    // reading past it.
    if (end - p < length) return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC, the euro sign.
        codepoint = (codepoint << 6) | (p[i] & 0x3Fu);
    }
    // E0 80 AF, for example, decodes to 0x2F, which fits in one byte, and is refused as overlong.
    if ((length == 3 && codepoint < 0x800) || (length == 4 && codepoint < 0x10000) ||
        (codepoint >= 0xD800 && codepoint <= 0xDFFF) || codepoint > 0x10FFFF)
        return 0;
    return length;
}

} // namespace

bool isValidUtf8(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        // Plain ASCII eight bytes at a time: most texts are mostly or wholly ASCII.
        std::uint64_t word = 0;
        // The mask tests the high bits of all eight bytes at once. The memcpy avoids an unaligned
        // read. A word with a non-ASCII byte, or a tail shorter than eight, goes on byte by byte
        // below.
        if (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ull) == 0)) {
            p += 8;
            continue;
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int length = sequenceLength(p, end);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

namespace {

bool needsEscape(unsigned char c) {
    // The byte 0x7F is not escaped, just as in the library's output with ASCII-only mode off.
    return c < 0x20 || c == '"' || c == '\\' || c == '/';
}

// Writes the escape of `c` at `out`; its length (at most 6).
std::size_t writeEscaped(char* out, unsigned char c) {
    char letter = 0;
    switch (c) {
    case '"':
    case '\\':
    case '/':
        letter = static_cast<char>(c);
        break;
    case '\b':
        letter = 'b';
        break;
    case '\f':
        letter = 'f';
        break;
    case '\n':
        letter = 'n';
        break;
    case '\r':
        letter = 'r';
        break;
    case '\t':
        letter = 't';
        break;
    default: {
        static constexpr char hex[] = "0123456789abcdef";
        const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0x0F]};
        std::memcpy(out, escaped, 6);
        return 6;
    }
    }
    out[0] = '\\';
    out[1] = letter;
    return 2;
}

// On such a machine the first byte of the text is the lowest of the loaded word, so counting
// trailing zeros finds the first special byte, and borrows in the subtractions run towards later
// bytes.
static_assert(std::endian::native == std::endian::little, "the word scan reads the first byte lowest");

constexpr std::uint64_t everyByte(unsigned char c) {
    // The product repeats the byte in all eight places: 0x22 gives 0x2222222222222222.
    return 0x0101010101010101ull * c;
}

// A mark in the high bit of each byte of `word` that must not be copied as it is (non-ASCII, a
// control character, '"', '\\' or '/'). The lowest mark is exact; marks above it may be stray.
std::uint64_t specialBytes(std::uint64_t word) {
    constexpr std::uint64_t high = everyByte(0x80);
    // Marks zero bytes: subtracting 1 from 0 sets the high bit, and ~v drops bytes that had it
    // already. The XORs below turn the sought character into zero. A borrow causes the stray
    // marks: in a quote followed by #, the # leaves 0x01 after the XOR and is marked too.
    const auto zeroIn = [](std::uint64_t v) { return (v - everyByte(1)) & ~v & high; };
    // A byte below 0x20 underflows and gets its high bit: 0x0A minus 0x20 gives 0xEA. Bytes from
    // 0x80 up are masked out here and marked by the first term of the result.
    const std::uint64_t control = (word - everyByte(0x20)) & ~word & high;
    return (word & high) | control | zeroIn(word ^ everyByte('"')) | zeroIn(word ^ everyByte('\\')) |
           zeroIn(word ^ everyByte('/'));
}

// Writes `text` as a JSON string without its quotes in one pass, runs of plain bytes copied eight at
// a time; nullptr when the text is not valid UTF-8. `out` has room for six bytes a byte, so the
// eight-byte stores never pass it while eight bytes of the text remain.
char* writeValidBody(char* out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, p, 8);
            // Stores all eight bytes before knowing whether they are plain. Since out advances
            // only past the plain ones, the next write covers the surplus.
            std::memcpy(out, p, 8);
            const std::uint64_t marks = specialBytes(word);
            if (marks == 0) {
                out += 8;
                p += 8;
                continue;
            }
            // Each mark sits in bit 7 of its byte, so dividing by 8 gives the index. For ab/cdefg
            // the lowest mark is bit 23, which gives 2: a and b are kept and the slash is handled
            // below.
            const auto plain = static_cast<std::size_t>(__builtin_ctzll(marks) / 8);
            out += plain;
            p += plain;
        }
        // Reached with the special byte just found, or with any byte of a tail shorter than eight.
        const unsigned char c = *p;
        if (c >= 0x80) {
            const int length = sequenceLength(p, end);
            // Leaves a partly written body behind; writeString starts over from the opening quote.
            if (length == 0) return nullptr;
            std::memcpy(out, p, static_cast<std::size_t>(length));
            out += length;
            p += length;
        } else if (needsEscape(c)) {
            out += writeEscaped(out, c);
            ++p;
        } else {
            *out++ = static_cast<char>(c);
            ++p;
        }
    }
    return out;
}

} // namespace

// The caller provides room for six bytes per byte of text plus two quotes. Returns the position
// after the closing quote and writes no terminating zero.
char* writeString(char* out, std::string_view text) {
    *out = '"';
    if (char* end = writeValidBody(out + 1, text)) {
        *end = '"';
        return end + 1;
    }
    // Rare: let the library write its replacement characters, then escape the slashes. A
    // replacement takes three bytes for a byte, an escape at most six: the bound holds.
    const std::string replaced = encode(nlohmann::json(std::string(text)));
    // The library's text brings its own quotes, so it goes to out itself and replaces the quote
    // and partial body already there.
    std::memcpy(out, replaced.data(), replaced.size());
    return out + replaced.size();
}

void appendString(std::string& out, std::string_view text) {
    appendWritten<512>(out, stringBound(text.size()), [text](char* at) { return writeString(at, text); });
}

void appendInteger(std::string& out, std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room. It writes no terminating zero; result.ptr marks the end.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendUnsigned(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendDate(std::string& out, Clock::time_point date) {
    out += '"';
    // Needs no escaping: the date consists of digits, hyphens, colons, T and Z.
    out += isoDate(date);
    out += '"';
}

nlohmann::json parse(std::string_view text) {
    try {
        // A syntax error leaves as DecodeError with the library's message, so its exception type
        // does not escape from here.
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw DecodeError(error.what());
    }
}

Clock::time_point wholeSeconds(Clock::time_point date) {
    // Rounds towards the past on both sides of 1970: half a second before it becomes -1 s, where a
    // plain cast would give 0.
    return floor<seconds>(date);
}

std::string isoDate(Clock::time_point date) {
    const auto secs = floor<seconds>(date);
    // Rounding down keeps the time of day between 0 and 86399 seconds even before 1970: -1 s falls
    // on day -1 with 86399 s left and prints as 1969-12-31T23:59:59Z.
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

std::optional<Clock::time_point> parseIsoDate(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The length test stands before the first direct index. The shortest accepted form, such as
    // 2024-01-01T00:00:00Z, has 20 characters.
    if (!digits(text, 0, 4, y) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, mo) ||
        text[7] != '-' || !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) ||
        text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
        return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // The calendar check refuses days such as 30 February. Hour 24 and the leap second 60 are
    // refused as well.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;

    // The rest must be Z or an offset such as +02:00. Fractions of a second start here too, so a
    // text ending in .5Z is refused.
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
    // Local time is ahead of UTC by the offset, so it is subtracted: 12:00:00+02:00 gives
    // 10:00:00Z.
    const sys_seconds instant = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} - offset;
    // The clock counts nanoseconds and reaches only a few centuries around 1970: a date it cannot hold
    // is no date (converting it would overflow).
    const sys_seconds earliest = ceil<seconds>(Clock::time_point::min());
    // Both limits are rounded inwards to whole seconds, so an instant that passes can be converted
    // back to the clock's finer unit.
    const sys_seconds latest = floor<seconds>(Clock::time_point::max());
    if (instant < earliest || instant > latest) return std::nullopt;
    return time_point_cast<Clock::duration>(instant);
}

const nlohmann::json& object(const nlohmann::json& value, std::string_view what) {
    if (!value.is_object()) fail(what, "kein Objekt");
    return value;
}

const nlohmann::json* optionalField(const nlohmann::json& object, std::string_view key) {
    const auto it = object.find(key);
    // A missing key and an explicit null mean the same here. The pointer refers into object and is
    // valid only as long as that is unchanged.
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const nlohmann::json& requiredField(const nlohmann::json& object, std::string_view key) {
    const auto it = object.find(key);
    // Unlike optionalField this lets null through; the typed reader then refuses it, for instance
    // with "kein Text".
    if (it == object.end()) fail(key, "fehlt");
    return *it;
}

std::int64_t int64(const nlohmann::json& value, std::string_view key) {
    return fileInteger<std::int64_t>(value, key);
}

std::uint64_t uint64(const nlohmann::json& value, std::string_view key) {
    return fileInteger<std::uint64_t>(value, key);
}

std::int32_t int32(const nlohmann::json& value, std::string_view key) {
    return fileInteger<std::int32_t>(value, key);
}

bool boolean(const nlohmann::json& value, std::string_view key) {
    // The numbers 0 and 1 are not taken as truth values.
    if (!value.is_boolean()) fail(key, "kein Wahrheitswert");
    return value.get<bool>();
}

const std::string& text(const nlohmann::json& value, std::string_view key) {
    if (!value.is_string()) fail(key, "kein Text");
    // A reference into value, not a copy, so it must not outlive it.
    return value.get_ref<const std::string&>();
}

Clock::time_point date(const nlohmann::json& value, std::string_view key) {
    // A value that is no string already fails inside text, so the message below concerns strings
    // that are not a date.
    const auto parsed = parseIsoDate(text(value, key));
    if (!parsed) fail(key, "kein Datum im Format ISO 8601");
    return *parsed;
}

namespace Wire {

namespace {

using nlohmann::json;

// A type mismatch (id 302) of the library, as its own decoders report one.
[[noreturn]] void mismatch(const std::string& description) {
    // The null pointer means that no JSON value is attached to the error as its context.
    throw json::type_error::create(302, description, static_cast<const json*>(nullptr));
}

[[noreturn]] void notAnObject(const json& value) {
    mismatch("Expected to decode a keyed object but found " + std::string(value.type_name()) + ".");
}

const std::string caseCountDescription = "Invalid number of keys found, expected one.";

template <class Integer> Integer wireInteger(const json& value, const char* key) {
    Integer number{};
    switch (fitInteger(value, number)) {
    case Fit::fits:
        return number;
    case Fit::notNumber:
        mismatch("Expected to decode a number for \"" + std::string(key) + "\" but found " +
                 std::string(value.type_name()) + ".");
    // Covers outOfRange and fraction: both 4294967296 and 1.5 end here when a uint32 is wanted.
    default:
        mismatch("Parsed JSON number <" + value.dump() + "> for \"" + std::string(key) +
                 "\" does not fit in the expected integer type.");
    }
}

} // namespace

// Finds which one of the given cases an object names. Other keys are ignored: with cases a and b,
// an object with a and x gives a, while one with both a and b, or with neither, throws.
std::string caseKey(const json& object, std::initializer_list<std::string_view> cases) {
    if (!object.is_object()) notAnObject(object);
    const std::string* found = nullptr;
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        bool named = false;
        for (const auto name : cases)
            named = named || entry.key() == name;
        if (!named) continue;
        if (found != nullptr) mismatch(caseCountDescription);
        // Points at the key inside the object, which does not change during the loop. The loop
        // runs on to the end so that a second match is noticed.
        found = &entry.key();
    }
    if (found == nullptr) mismatch(caseCountDescription);
    return *found;
}

// Reads what belongs to the key found by caseKey; it has to be an object itself, so null is
// refused.
const json& payload(const json& object, const std::string& key) {
    const json& value = member(object, key.c_str());
    if (!value.is_object()) notAnObject(value);
    return value;
}

json caseObject(std::string_view key, json payload) {
    // Builds the form that caseKey and payload take apart: an object with the case as its single
    // key.
    json object = json::object();
    object[std::string(key)] = std::move(payload);
    return object;
}

const json& member(const json& object, const char* key) {
    // Tested first so that a non-object gets the message worded above; the library's at would
    // report it in its own words.
    if (!object.is_object()) notAnObject(object);
    return object.at(key); // the library's key-not-found error when missing
}

std::string string(const json& object, const char* key) {
    // A value of another type, null included, makes the library throw its type error; nothing is
    // converted to text.
    return member(object, key).get<std::string>();
}

bool boolean(const json& object, const char* key) {
    return member(object, key).get<bool>();
}

std::uint32_t uint32(const json& object, const char* key) {
    // Goes through wireInteger because a plain get would convert silently: 4294967297 would become
    // 1, where this throws.
    return wireInteger<std::uint32_t>(member(object, key), key);
}

std::int32_t int32(const json& object, const char* key) {
    return wireInteger<std::int32_t>(member(object, key), key);
}

std::uint64_t uint64(const json& object, const char* key) {
    return wireInteger<std::uint64_t>(member(object, key), key);
}

std::int64_t int64(const json& object, const char* key) {
    return wireInteger<std::int64_t>(member(object, key), key);
}

} // namespace Wire

} // namespace kestrane::JsonText
