#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// UUIDs of history entries and items, in their canonical 36-character upper-case text.
class HistoryId {
public:
    static std::string make();
    // `count` fresh ids from one read of the system's random source.
    static std::vector<std::string> make(std::size_t count);
    // The canonical form of a UUID text in either letter case; nothing for anything else.
    static std::optional<std::string> canonical(std::string_view text);
    // Reads a UUID field; throws HistoryCodingError.
    static std::string decode(const nlohmann::json& value, std::string_view key);
};

} // namespace kestrane
