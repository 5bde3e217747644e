#pragma once

#include <string_view>
#include <vector>

// A text cut at a separator or into lines, as views into the text (which must outlive them).
namespace kestrane::TextSplit {

// Whether the empty pieces (between two separators in a row, before the first or after the last)
// are kept.
enum class Empty { kept, dropped };

// The pieces between the separator. Kept empty pieces: n separators give n + 1 pieces, so an empty
// text gives one empty piece and a final separator an empty last piece. Dropped: the non-empty
// pieces only, none for a text of separators.
std::vector<std::string_view> pieces(std::string_view text, char separator, Empty empty = Empty::kept);

// The lines of a text: the pieces between '\n', an empty line among them, but none after a final
// '\n' and none in an empty text. A '\r' before the '\n' stays part of its line. Records ended by
// another byte (the '\0' after each argument of a command line) are read alike with that `end`.
std::vector<std::string_view> lines(std::string_view text, char end = '\n');

} // namespace kestrane::TextSplit
