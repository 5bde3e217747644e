#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kestrane {

// The strict readers the privileged wire records share. An enumeration with associated values is
// an object with exactly one key, the case name, whose value is an object with the payload (an
// unlabelled payload under "_0"). Every failure is a nlohmann::json::exception, so a reader that
// catches the library's errors catches these too.
class JsonCoding {
public:
    // A type mismatch (id 302) whose what() is exactly its description, without the library's prefix.
    class Mismatch : public nlohmann::json::exception {
    public:
        explicit Mismatch(const std::string& description);
    };

    // The description of a case object with no known case key or more than one.
    static const std::string& caseCountDescription(); // "Invalid number of keys found, expected one."

    // The one key of `object` that names a case: keys naming no case are ignored. Throws Mismatch
    // when `object` is not an object or not exactly one case key remains.
    static std::string caseKey(const nlohmann::json& object, std::initializer_list<std::string_view> cases);

    // The payload object of case `key` in `object`; throws when it is not an object.
    static const nlohmann::json& payload(const nlohmann::json& object, const std::string& key);

    // {key: payload}
    static nlohmann::json caseObject(std::string_view key, nlohmann::json payload);

    // Required members: a missing key fails as the library's key-not-found error, a value of
    // another type as a type error. Integers must be written as integers within range: negative,
    // fractional and too large numbers fail rather than wrap around or lose their fraction.
    static const nlohmann::json& member(const nlohmann::json& object, const char* key);
    static std::string string(const nlohmann::json& object, const char* key);
    static bool boolean(const nlohmann::json& object, const char* key);
    static std::uint32_t uint32(const nlohmann::json& object, const char* key);
    static std::int32_t int32(const nlohmann::json& object, const char* key);
};

} // namespace kestrane
