#pragma once

#include <string>
#include <string_view>

namespace kestrane {

// Unicode rules the engine needs, independent of the user's locale.
class UnicodeText {
public:
    // Full Unicode lower-case mapping (root locale). Invalid UTF-8 is returned unchanged.
    static std::string lower(std::string_view text);
    // Full Unicode upper-case mapping (root locale). Invalid UTF-8 is returned unchanged.
    static std::string upper(std::string_view text);
    // Case folding for caseless comparison.
    static std::string fold(std::string_view text);
    static bool equalIgnoringCase(std::string_view a, std::string_view b);
    static bool isValidUtf8(std::string_view text) noexcept;
    // Trims Unicode white space and line breaks from both ends.
    static std::string trimmed(std::string_view text);
};

} // namespace kestrane
