#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// UUIDs of history entries and items, in their canonical 36-character upper-case text.
namespace HistoryId {

std::string make();
// `count` fresh ids from one read of the system's random source.
std::vector<std::string> make(std::size_t count);
// The canonical form of a UUID text in either letter case; nothing for anything else.
std::optional<std::string> canonical(std::string_view text);

} // namespace HistoryId

} // namespace kestrane
