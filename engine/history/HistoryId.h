#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// UUIDs of history entries and items, in their canonical 36-character upper-case text.
namespace HistoryId {

std::string make();

// Fresh ids for many items, read from the system's random source 256 at a time rather than one
// read per id.
class Batch {
public:
    // The next id; the text stays valid until the next call.
    std::string_view next();

private:
    static constexpr std::size_t perRead = 256;
    std::array<std::uint8_t, perRead * 16> bytes_{};
    std::size_t used_ = perRead;
    bool fromSource_ = false; // the last read filled every byte
    std::string text_;
};
// The canonical form of a UUID text in either letter case; nothing for anything else.
std::optional<std::string> canonical(std::string_view text);

} // namespace HistoryId

} // namespace kestrane
