#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrane {

// The one JSON text form of every file the suite writes: compact, keys in ascending order,
// "/" written as "\/", other non-ASCII characters as UTF-8, dates as whole-second ISO 8601 in UTC.
// Readers accept both forms of the slash.
class JsonText {
public:
    using Clock = std::chrono::system_clock;

    // Why a document does not decode; the message names the key or value that failed.
    class DecodeError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Compact text of a value whose objects are nlohmann's sorted maps. Bytes that are not
    // valid UTF-8 are written as U+FFFD rather than failing the whole document.
    static std::string encode(const nlohmann::json& value);
    // Writers that append to a text directly, in the same form as encode(), for documents too
    // large to build as a tree first.
    static void appendString(std::string& out, std::string_view text);
    static void appendInteger(std::string& out, std::int64_t value);
    static void appendUnsigned(std::string& out, std::uint64_t value);
    static void appendDate(std::string& out, Clock::time_point date);
    static bool isValidUtf8(std::string_view text);

    // Parses a document; throws DecodeError when the text is not JSON.
    static nlohmann::json parse(std::string_view text);

    // "2025-03-01T09:30:00Z"; any fraction of a second is dropped.
    static std::string isoDate(Clock::time_point date);
    // The internet date-time form without a fraction, with "Z" or a "+hh:mm"/"-hh:mm" offset.
    static std::optional<Clock::time_point> parseIsoDate(std::string_view text);
    // The date as a file stores it: whole seconds, rounded towards the past.
    static Clock::time_point wholeSeconds(Clock::time_point date);

    // Field readers for decoding. A key holding null counts as absent. Each throws DecodeError
    // for a missing required key, a value of the wrong type or a number outside the range.
    static const nlohmann::json& object(const nlohmann::json& value, std::string_view what);
    static const nlohmann::json* optionalField(const nlohmann::json& object, std::string_view key);
    static const nlohmann::json& requiredField(const nlohmann::json& object, std::string_view key);
    static std::int64_t int64(const nlohmann::json& value, std::string_view key);
    static std::uint64_t uint64(const nlohmann::json& value, std::string_view key);
    static std::int32_t int32(const nlohmann::json& value, std::string_view key);
    static bool boolean(const nlohmann::json& value, std::string_view key);
    static const std::string& text(const nlohmann::json& value, std::string_view key);
    static Clock::time_point date(const nlohmann::json& value, std::string_view key);
};

} // namespace kestrane
