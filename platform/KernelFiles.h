#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// The small text files of the kernel's /proc and /sys, or of fixture folders laid out like them.
// Each is read bounded, only when it is a regular file, without blocking and without following a
// link at the file itself: a fixture may be hostile as well as the kernel's tree.
namespace KernelFiles {

// The whole text; absent when it cannot be read or is larger than `limit`.
std::optional<std::string> text(const std::filesystem::path& file, std::size_t limit = std::size_t{1} << 20);
// The first line without its line end; absent when the file cannot be read.
std::optional<std::string> line(const std::filesystem::path& file);
// The first line as a whole decimal number (a leading "0x" reads hexadecimal); absent when it is
// none or does not fit.
std::optional<std::int64_t> number(const std::filesystem::path& file);
// A decimal number at the start of `text` after blanks; absent when there is none or it does not fit.
std::optional<std::uint64_t> leadingNumber(std::string_view text);
// The number after "key:" on a line of a "Key: value" file such as meminfo or status; absent
// when no line has the key.
std::optional<std::uint64_t> keyedNumber(std::string_view text, std::string_view key);

} // namespace KernelFiles

} // namespace kestrane
