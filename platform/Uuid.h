#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrane::Uuid {

// The canonical 36-character upper-case text of the random (version 4, RFC 4122 variant) UUID made
// of 16 random bytes (platform/RandomBytes.h): the version and variant bits are set here, over the given
// ones.
void writeText(std::span<const std::uint8_t, 16> bytes, std::string& text);

// Whether `text` is a UUID's 36-character text: 8-4-4-4-12 hexadecimal digits in either case.
bool isText(std::string_view text);

// A fresh random UUID's text; from the standard library's random device should the kernel's source
// fail, so that ids stay random.
std::string make();

} // namespace kestrane::Uuid
