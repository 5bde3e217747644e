#pragma once

#include "platform/Error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

// The one JSON text form of every file the suite writes: compact, keys in ascending order,
// "/" written as "\/", other non-ASCII characters as UTF-8, dates as whole-second ISO 8601 in UTC.
// Readers accept both forms of the slash. Also the field readers every decoder shares: those of
// the suite's files and, under Wire, those of the privileged wire records.
namespace kestrane::JsonText {

using Clock = std::chrono::system_clock;

// Why a document does not decode; the message names the key or value that failed.
class DecodeError : public Error {
public:
    using Error::Error;
};

// Compact text of a value whose objects are nlohmann's sorted maps. Bytes that are not
// valid UTF-8 are written as U+FFFD rather than failing the whole document.
std::string encode(const nlohmann::json& value);
// Writers that append to a text directly, in the same form as encode(), for documents too
// large to build as a tree first.
void appendString(std::string& out, std::string_view text);
// The most bytes writeString() writes for a text of `size` bytes: the quotes, and six for a byte.
constexpr std::size_t stringBound(std::size_t size) {
    return 6 * size + 2;
}
// Writes `text` as appendString() does at `out`, which has room for stringBound(text.size())
// bytes, and returns the end of what was written: for writers that fill a buffer of their own.
char* writeString(char* out, std::string_view text);
// Appends what `write(at)` writes at `at` (returning its end), with room for `bound` bytes. Most
// texts are short: written on the stack and appended, rather than zeroing their bound in `out`
// first.
template <std::size_t Stack, class Write>
void appendWritten(std::string& out, std::size_t bound, Write write) {
    if (bound <= Stack) {
        char small[Stack];
        out.append(small, write(small));
        return;
    }
    const std::size_t start = out.size();
    out.resize(start + bound);
    out.resize(static_cast<std::size_t>(write(out.data() + start) - out.data()));
}
void appendInteger(std::string& out, std::int64_t value);
void appendUnsigned(std::string& out, std::uint64_t value);
void appendDate(std::string& out, Clock::time_point date);
// Well-formed UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool isValidUtf8(std::string_view text) noexcept;

// Parses a document; throws DecodeError when the text is not JSON.
nlohmann::json parse(std::string_view text);

// "2025-03-01T09:30:00Z"; any fraction of a second is dropped.
std::string isoDate(Clock::time_point date);
// The internet date-time form without a fraction, with "Z" or a "+hh:mm"/"-hh:mm" offset.
std::optional<Clock::time_point> parseIsoDate(std::string_view text);
// The date as a file stores it: whole seconds, rounded towards the past.
Clock::time_point wholeSeconds(Clock::time_point date);

// Field readers for decoding. A key holding null counts as absent. Each throws DecodeError
// for a missing required key, a value of the wrong type or a number outside the range.
const nlohmann::json& object(const nlohmann::json& value, std::string_view what);
const nlohmann::json* optionalField(const nlohmann::json& object, std::string_view key);
const nlohmann::json& requiredField(const nlohmann::json& object, std::string_view key);
std::int64_t int64(const nlohmann::json& value, std::string_view key);
std::uint64_t uint64(const nlohmann::json& value, std::string_view key);
std::int32_t int32(const nlohmann::json& value, std::string_view key);
bool boolean(const nlohmann::json& value, std::string_view key);
const std::string& text(const nlohmann::json& value, std::string_view key);
Clock::time_point date(const nlohmann::json& value, std::string_view key);

// The strict readers of the privileged wire records. An enumeration with associated values is
// an object with exactly one key, the case name, whose value is an object with the payload (an
// unlabelled payload under "_0"). Every failure is a nlohmann::json::exception, so a reader that
// catches the library's errors catches these too; a case object with no known case key or more
// than one fails with "Invalid number of keys found, expected one."
namespace Wire {

// The one key of `object` that names a case: keys naming no case are ignored. Throws when
// `object` is not an object or not exactly one case key remains.
std::string caseKey(const nlohmann::json& object, std::initializer_list<std::string_view> cases);
// The payload object of case `key` in `object`; throws when it is not an object.
const nlohmann::json& payload(const nlohmann::json& object, const std::string& key);
// {key: payload}
nlohmann::json caseObject(std::string_view key, nlohmann::json payload);

// Required members: a missing key fails as the library's key-not-found error, a value of
// another type as a type error. Integers must be written as integers within range: negative,
// fractional and too large numbers fail rather than wrap around or lose their fraction.
const nlohmann::json& member(const nlohmann::json& object, const char* key);
std::string string(const nlohmann::json& object, const char* key);
bool boolean(const nlohmann::json& object, const char* key);
std::uint32_t uint32(const nlohmann::json& object, const char* key);
std::int32_t int32(const nlohmann::json& object, const char* key);
std::uint64_t uint64(const nlohmann::json& object, const char* key);
std::int64_t int64(const nlohmann::json& object, const char* key);

} // namespace Wire

} // namespace kestrane::JsonText
