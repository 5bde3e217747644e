#pragma once

#include <string_view>

namespace kestrane::EntryName {

// Whether `name` names one entry inside a folder: not empty, not "." or "..", and without a
// slash, so that a lookup relative to a held folder can never leave it.
inline bool isSingle(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

} // namespace kestrane::EntryName
