/*
 * Holds one value in a variant and hands it out by its active kind. Small kinds come back as
 * optional copies; text, data, arrays and dictionaries as pointers into this object, null for
 * another kind and usable only while the value lives unchanged.
 */
#include "app/core/settings/PreferenceValue.h"

namespace kestrane {

PreferenceValue::PreferenceValue(bool value) : value_(value) {}
PreferenceValue::PreferenceValue(double value) : value_(value) {}
PreferenceValue::PreferenceValue(std::string value) : value_(std::move(value)) {}
// Without this overload a string literal would become a Boolean, since pointer to bool beats the
// conversion to std::string. The pointer must not be null.
PreferenceValue::PreferenceValue(const char* value) : value_(std::string(value)) {}
PreferenceValue::PreferenceValue(Data value) : value_(std::move(value)) {}
PreferenceValue::PreferenceValue(Array value) : value_(std::move(value)) {}
PreferenceValue::PreferenceValue(Dictionary value) : value_(std::move(value)) {}

PreferenceValue::Kind PreferenceValue::kind() const {
    // Relies on Kind listing its cases in the order of the variant's alternatives: index 3 is
    // std::string and Kind::text is 3.
    return static_cast<Kind>(value_.index());
}

std::optional<bool> PreferenceValue::boolean() const {
    if (const auto* value = std::get_if<bool>(&value_)) return *value;
    return std::nullopt;
}

std::optional<std::int64_t> PreferenceValue::integer() const {
    if (const auto* value = std::get_if<std::int64_t>(&value_)) return *value;
    return std::nullopt;
}

std::optional<double> PreferenceValue::real() const {
    if (const auto* value = std::get_if<double>(&value_)) return *value;
    return std::nullopt;
}

const std::string* PreferenceValue::text() const {
    return std::get_if<std::string>(&value_);
}

std::optional<PreferenceValue::Date> PreferenceValue::date() const {
    if (const auto* value = std::get_if<Date>(&value_)) return *value;
    return std::nullopt;
}

const PreferenceValue::Data* PreferenceValue::data() const {
    return std::get_if<Data>(&value_);
}
const PreferenceValue::Array* PreferenceValue::array() const {
    return std::get_if<Array>(&value_);
}
const PreferenceValue::Dictionary* PreferenceValue::dictionary() const {
    return std::get_if<Dictionary>(&value_);
}

std::optional<double> PreferenceValue::number() const {
    // Beyond 2^53 a double cannot hold every integer: 9007199254740993 reads as 9007199254740992.
    if (const auto* value = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*value);
    return real();
}

bool PreferenceValue::operator==(const PreferenceValue& other) const {
    // Kinds must match as well: integer 1 differs from real 1.0.
    return value_ == other.value_;
}

} // namespace kestrane
