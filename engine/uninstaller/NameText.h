#pragma once

#include "engine/foundation/UnicodeText.h"
#include "platform/TextSplit.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::NameText {

// The small text pieces the uninstaller's name rules share.

inline bool startsWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}

inline bool endsWith(std::string_view text, std::string_view suffix) {
    return text.ends_with(suffix);
}

// The extension after the last dot of the last component, lower-cased, without the dot.
inline std::string loweredExtension(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    return extension.empty() ? std::string() : UnicodeText::lower(extension.substr(1));
}

// The stem of one listed name (no separators), as a path of that name gives it, without
// building the path: everything before the last dot, unless that dot leads the name.
inline std::string_view stemOfName(std::string_view name) {
    if (name == "." || name == "..") return name;
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// The non-empty pieces between any of the separators, as views into the text.
inline void addPieces(std::string_view text, std::string_view separators,
                      std::vector<std::string_view>& out) {
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The separators between the parts of a name.
inline constexpr std::string_view namePartSeparators = "._ ";

// The pieces between the separator, empty ones kept or dropped, as texts of their own.
inline std::vector<std::string> split(std::string_view text, char separator, bool keepEmpty) {
    const auto pieces =
        TextSplit::pieces(text, separator, keepEmpty ? TextSplit::Empty::kept : TextSplit::Empty::dropped);
    return {pieces.begin(), pieces.end()};
}

// The non-empty pieces between dots.
inline std::vector<std::string> dotParts(std::string_view text) {
    return split(text, '.', false);
}

} // namespace kestrane::NameText
