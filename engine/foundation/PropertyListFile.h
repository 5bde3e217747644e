#pragma once

#include <optional>
#include <string>

namespace kestrane {

// Reads single values out of a property-list file (XML or binary) without following a link at the
// file itself and without blocking on anything that is not a regular file.
class PropertyListFile {
public:
    // The top-level dictionary's string entry `key`; nothing when the file cannot be read, does not
    // parse, is not a dictionary, or the entry is missing or not a string.
    static std::optional<std::string> string(const std::string& file, const char* key);
};

} // namespace kestrane
