#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrane {

// One value of the settings store, as a property list holds it: the kinds stay apart, so a
// Boolean never reads back as a number, nor a text of digits as a number.
class PreferenceValue {
public:
    // Microseconds in 64 bits reach some 290,000 years either way, well past what the system
    // clock's nanoseconds hold (1677 to 2262), so every date a stored file carries fits.
    using Date = std::chrono::sys_time<std::chrono::microseconds>;
    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<PreferenceValue>;
    using Dictionary = std::map<std::string, PreferenceValue, std::less<>>;

    enum class Kind { boolean, integer, real, text, date, data, array, dictionary };

    PreferenceValue(bool value);
    // Integers of any width; unsigned values above the signed 64-bit range are kept at its maximum.
    template <std::integral Integer>
    requires(!std::same_as<Integer, bool>) PreferenceValue(Integer value) : value_(narrow(value)) {}
    PreferenceValue(double value);
    PreferenceValue(std::string value);
    PreferenceValue(const char* value);
    // Kept to the microsecond, the precision the stored file holds; a clock reading of any
    // precision is taken.
    template <class Duration>
    PreferenceValue(std::chrono::sys_time<Duration> value)
        : value_(std::chrono::floor<std::chrono::microseconds>(value)) {}
    PreferenceValue(Data value);
    PreferenceValue(Array value);
    PreferenceValue(Dictionary value);

    Kind kind() const;
    bool isNumber() const { return kind() == Kind::integer || kind() == Kind::real; }

    // Each answers only for its own kind; nothing for a value of another kind.
    std::optional<bool> boolean() const;
    std::optional<std::int64_t> integer() const;
    std::optional<double> real() const;
    const std::string* text() const;
    std::optional<Date> date() const;
    const Data* data() const;
    const Array* array() const;
    const Dictionary* dictionary() const;

    // An integer or a real as a floating-point number (the way numbers of a property list read).
    std::optional<double> number() const;

    bool operator==(const PreferenceValue& other) const;

private:
    template <std::integral Integer> static std::int64_t narrow(Integer value) {
        if constexpr (std::unsigned_integral<Integer> && sizeof(Integer) >= sizeof(std::int64_t)) {
            if (value > static_cast<Integer>(INT64_MAX)) return INT64_MAX;
        }
        return static_cast<std::int64_t>(value);
    }

    std::variant<bool, std::int64_t, double, std::string, Date, Data, Array, Dictionary> value_;
};

} // namespace kestrane
