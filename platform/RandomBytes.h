#pragma once

#include <cstdint>
#include <span>

namespace kestrane {

// Fills `bytes` from the kernel's random source (getrandom, continued when interrupted or short);
// false when it could not fill them all.
bool randomBytes(std::span<std::uint8_t> bytes);

} // namespace kestrane
