#pragma once

#include "shared/suitefiles/JsonText.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Unicode rules the engine needs, independent of the user's locale.
namespace UnicodeText {

// Full Unicode lower-case mapping (root locale). Invalid UTF-8 is returned unchanged.
std::string lower(std::string_view text);
// Whether lower(text) is `lowered`, without building the lower case of plain ASCII text.
bool lowersTo(std::string_view text, std::string_view lowered);
// Full Unicode upper-case mapping (root locale). Invalid UTF-8 is returned unchanged.
std::string upper(std::string_view text);
// Case folding for caseless comparison.
std::string fold(std::string_view text);
bool equalIgnoringCase(std::string_view a, std::string_view b);
// The suite's one UTF-8 check, that of its JSON writer (files and the wire must agree with it).
inline bool isValidUtf8(std::string_view text) noexcept {
    return JsonText::isValidUtf8(text);
}
// The text with each invalid UTF-8 sequence replaced by U+FFFD, for showing bytes of unknown
// encoding (a tool's output, a file name).
std::string withReplacements(std::string_view bytes);
// Trims Unicode white space and line breaks from both ends.
std::string trimmed(std::string_view text);
// Trims spaces and tabs only, as the columns of a tool's output are padded; other white space
// stays part of the text.
inline std::string_view trimmedBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}
// The lines of a text, split at every line break Unicode knows (LF, VT, FF, CR, CR LF, NEL, LS,
// PS); empty lines left out.
std::vector<std::string_view> lines(std::string_view text);
// The canonical decomposition (NFD), so a name typed precomposed and one stored decomposed
// compare alike. Invalid UTF-8 is returned unchanged.
std::string canonical(std::string_view text);
// The display order of names: canonical forms in code-point order (upper case before lower case,
// no locale rules).
bool canonicallyBefore(std::string_view a, std::string_view b);
// The canonical composition (NFC). Invalid UTF-8 is returned unchanged.
std::string composed(std::string_view text);
// Code-point order of the composed forms (the order of paths where copies are ranked).
bool composedBefore(std::string_view a, std::string_view b);

// User-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view text);
// Whether the text holds a decimal digit of any script (general category Nd).
bool hasDecimalDigit(std::string_view text);
// Whether the first code point is numeric in any script (a digit, a numeral, a fraction).
bool startsWithNumber(std::string_view text);
// Lower-cased, keeping only letters, marks and numbers of all scripts.
std::string compact(std::string_view text);
// The text without invisible format characters (general category Cf: joiners, direction marks).
std::string withoutFormatCharacters(std::string_view text);
// A name from outside (an app's, a file's, a volume's) set apart from the text it is shown in: put
// between U+2068 and U+2069 when it holds anything that turns text (right-to-left letters, direction
// marks), so that it turns nothing but itself around; else returned as it is. Marks in it that would
// end the isolation early (a closing mark without its opening one) or keep it open (an opening mark
// without its close) are balanced inside it. Invalid UTF-8 sequences count as neutral bytes.
std::string isolated(std::string_view name);
// Collation in German, the suite's language, ignoring case: negative, zero or positive.
int compareIgnoringCase(std::string_view a, std::string_view b);
// The order of file names in a file manager: ignoring case, digit runs compared as numbers.
int compareAsFileNames(std::string_view a, std::string_view b);

} // namespace UnicodeText

} // namespace kestrane
