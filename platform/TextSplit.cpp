/*
 * Cuts text in a single pass without copying characters; `lines` only trims the final end byte and
 * leaves the cutting to `pieces`.
 */
#include "platform/TextSplit.h"

namespace kestrane::TextSplit {

std::vector<std::string_view> pieces(std::string_view text, char separator, Empty empty) {
    std::vector<std::string_view> found;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        const std::string_view piece = text.substr(start, at == std::string_view::npos ? at : at - start);
        if (empty == Empty::kept || !piece.empty()) found.push_back(piece);
        if (at == std::string_view::npos) return found;
        start = at + 1;
    }
}

std::vector<std::string_view> lines(std::string_view text, char end) {
    // Only one end byte goes: "a\n\n" gives "a" and an empty line, "\n" one empty line.
    if (text.ends_with(end))
        text.remove_suffix(1);
    else if (text.empty())
        return {};
    return pieces(text, end);
}

} // namespace kestrane::TextSplit
