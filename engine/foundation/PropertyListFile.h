#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// Reads single values out of a property-list file (XML or binary) without following a link at the
// file itself and without blocking on anything that is not a regular file.
class PropertyListFile {
public:
    // The top-level dictionary's string entry `key`; nothing when the file cannot be read, does not
    // parse, is not a dictionary, or the entry is missing or not a string.
    static std::optional<std::string> string(const std::string& file, const char* key);
    // The same for property-list bytes already in memory.
    static std::optional<std::string> stringIn(std::string_view bytes, const char* key);
    // Every key of the top-level dictionary, with its value when that is a string; empty when the
    // file cannot be read, does not parse or is not a dictionary.
    static std::map<std::string, std::optional<std::string>> entries(const std::string& file);
};

} // namespace kestrane
