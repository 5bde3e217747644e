/*
 * Turns small text files into values in layers: number() parses what line() returns, and line()
 * trims what text() read, so a file that cannot be read comes out absent at each level.
 * leadingNumber() and keyedNumber() work on text already read, and take a number even when a unit
 * follows it.
 */
#include "platform/KernelFiles.h"

#include "platform/BoundedRead.h"
#include "platform/TextSplit.h"

#include <algorithm>
#include <charconv>

namespace kestrane {

std::optional<std::string> KernelFiles::text(const std::filesystem::path& file, std::size_t limit) {
    return BoundedRead::ofFile(file, false, limit).bytes;
}

std::optional<std::string> KernelFiles::line(const std::filesystem::path& file) {
    auto whole = text(file, 64 * 1024);
    if (!whole) return std::nullopt;
    // Without a newline, find() gives npos, the largest size, so min() keeps the whole text.
    whole->resize(std::min(whole->size(), whole->find('\n')));
    return whole;
}

std::optional<std::int64_t> KernelFiles::number(const std::filesystem::path& file) {
    const auto first = line(file);
    if (!first) return std::nullopt;
    std::string_view digits = *first;
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
        digits.remove_suffix(1);
    int base = 10;
    if (digits.starts_with("0x")) {
        digits.remove_prefix(2);
        base = 16;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The whole line must be consumed: "0x1f" gives 31, while "12 kB" stops at the blank and is
    // refused.
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> KernelFiles::leadingNumber(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data() + start) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> KernelFiles::keyedNumber(std::string_view text, std::string_view key) {
    // The colon test keeps the key "Mem" from matching "MemFree:". The first line with the key
    // decides, even when no number follows.
    for (const std::string_view line : TextSplit::lines(text))
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':')
            return leadingNumber(line.substr(key.size() + 1));
    return std::nullopt;
}

} // namespace kestrane
