#pragma once

#include "shared/widgets/JsonText.h"

#include <string>
#include <string_view>

namespace kestrane {

// Unicode rules the engine needs, independent of the user's locale.
namespace UnicodeText {

// Full Unicode lower-case mapping (root locale). Invalid UTF-8 is returned unchanged.
std::string lower(std::string_view text);
// Full Unicode upper-case mapping (root locale). Invalid UTF-8 is returned unchanged.
std::string upper(std::string_view text);
// Case folding for caseless comparison.
std::string fold(std::string_view text);
bool equalIgnoringCase(std::string_view a, std::string_view b);
// The suite's one UTF-8 check, that of its JSON writer (files and the wire must agree with it).
inline bool isValidUtf8(std::string_view text) noexcept {
    return JsonText::isValidUtf8(text);
}
// Trims Unicode white space and line breaks from both ends.
std::string trimmed(std::string_view text);
// The canonical decomposition (NFD), so a name typed precomposed and one stored decomposed
// compare alike. Invalid UTF-8 is returned unchanged.
std::string canonical(std::string_view text);
// The display order of names: canonical forms in code-point order (upper case before lower case,
// no locale rules).
bool canonicallyBefore(std::string_view a, std::string_view b);

} // namespace UnicodeText

} // namespace kestrane
