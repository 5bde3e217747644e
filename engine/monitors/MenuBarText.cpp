/*
 * Turns the used and total byte counts of a memory reading into display text, first capping each
 * at the largest signed 64-bit value, since a plain cast would turn a larger count negative.
 */
#include "engine/monitors/MenuBarText.h"

#include "engine/foundation/ByteCount.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kestrane {

namespace {

std::string memoryText(std::uint64_t bytes) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return formattedMemory(static_cast<std::int64_t>(std::min(bytes, largest)));
}

} // namespace

std::string MenuBarText::memoryUsed(const MemoryUsage& memory) {
    return memoryText(memory.used);
}

std::string MenuBarText::memoryTotal(const MemoryUsage& memory) {
    return memoryText(memory.total);
}

} // namespace kestrane
