/*
 * Decodes JSON records strictly, turning a shape that does not match into an exception of the
 * nlohmann::json family. A reader of a case object calls caseKey to learn which case is present,
 * then payload with that key, then the typed readers on the payload. The typed readers all fetch
 * their value through member, which checks that it was given an object before it looks up the key.
 * Nothing is kept between calls, but member and payload return references into the caller's json,
 * which must outlive them.
 */
#include "engine/foundation/JsonCoding.h"

#include <limits>

namespace kestrane {

using nlohmann::json;

JsonCoding::Mismatch::Mismatch(const std::string& description) : json::exception(302, description.c_str()) {}

const std::string& JsonCoding::caseCountDescription() {
    static const std::string description = "Invalid number of keys found, expected one.";
    return description;
}

namespace {

[[noreturn]] void notAnObject(const json& value) {
    throw JsonCoding::Mismatch("Expected to decode a keyed object but found " +
                               std::string(value.type_name()) + ".");
}

} // namespace

// With the cases gui and system, {"gui":{},"note":1} gives "gui", while {} and an object holding
// both keys throw the same Mismatch.
std::string JsonCoding::caseKey(const json& object, std::initializer_list<std::string_view> cases) {
    if (!object.is_object()) notAnObject(object);
    const std::string* found = nullptr;
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        bool named = false;
        for (const auto name : cases)
            named = named || entry.key() == name;
        if (!named) continue;
        if (found != nullptr) throw Mismatch(caseCountDescription());
        found = &entry.key();
    }
    if (found == nullptr) throw Mismatch(caseCountDescription());
    return *found;
}

const json& JsonCoding::payload(const json& object, const std::string& key) {
    const json& value = member(object, key.c_str());
    if (!value.is_object()) notAnObject(value);
    return value;
}

json JsonCoding::caseObject(std::string_view key, json payload) {
    json object = json::object();
    object[std::string(key)] = std::move(payload);
    return object;
}

const json& JsonCoding::member(const json& object, const char* key) {
    if (!object.is_object()) notAnObject(object);
    return object.at(key); // the library's key-not-found error when missing
}

std::string JsonCoding::string(const json& object, const char* key) {
    return member(object, key).get<std::string>();
}

bool JsonCoding::boolean(const json& object, const char* key) {
    return member(object, key).get<bool>();
}

namespace {

// Only integer tokens count: the library would truncate a fraction and wrap a negative number.
template <class Integer> Integer checkedInteger(const json& value, const char* key) {
    const auto fail = [&]() -> Integer {
        throw JsonCoding::Mismatch("Parsed JSON number <" + value.dump() + "> for \"" + std::string(key) +
                                   "\" does not fit in the expected integer type.");
    };
    // Must come before the signed test: is_number_integer is true for unsigned values too, and a
    // number above the int64 maximum would wrap when read as signed.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // For uint32 the largest accepted value is 4294967295; 4294967296 fails instead of
        // becoming 0.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())) return fail();
        return static_cast<Integer>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        // Both 32-bit types fit in int64, so these limits convert exactly. A value of -1 is below
        // the uint32 minimum of 0 and fails, while int32 accepts it.
        if (number < static_cast<std::int64_t>(std::numeric_limits<Integer>::min()) ||
            number > static_cast<std::int64_t>(std::numeric_limits<Integer>::max()))
            return fail();
        return static_cast<Integer>(number);
    }
    // Refuses 3.0 as well as 3.5, since the stored type decides and not the value.
    if (value.is_number_float()) return fail();
    throw JsonCoding::Mismatch("Expected to decode a number for \"" + std::string(key) + "\" but found " +
                               std::string(value.type_name()) + ".");
}

} // namespace

std::uint32_t JsonCoding::uint32(const json& object, const char* key) {
    return checkedInteger<std::uint32_t>(member(object, key), key);
}

std::int32_t JsonCoding::int32(const json& object, const char* key) {
    return checkedInteger<std::int32_t>(member(object, key), key);
}

} // namespace kestrane
