#include "engine/foundation/ByteCount.h"

#include <array>
#include <string_view>

namespace kestrane {

namespace {

__extension__ typedef unsigned __int128 Wide;

// Built by appending, not by inserting into the digits: an insert into a string that holds its own
// source is what the optimiser cannot prove free of overlap.
std::string groupedThousands(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back('.');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

int fractionDigits(int exponent) {
    return exponent <= 1 ? 0 : exponent == 2 ? 1 : 2;
}

std::string format(std::int64_t count, std::uint64_t base, std::string_view kiloName) {
    const std::array<std::string_view, 7> units{"", kiloName, "MB", "GB", "TB", "PB", "EB"};
    const std::string sign = count < 0 ? "-" : "";
    // Magnitude without overflow, also for the lowest value.
    const std::uint64_t magnitude =
        count < 0 ? static_cast<std::uint64_t>(-(count + 1)) + 1 : static_cast<std::uint64_t>(count);

    // German writes the unit after a number in the singular: "0 Byte", "1 Byte", "999 Byte".
    if (magnitude < base) return sign + groupedThousands(magnitude) + " Byte";

    int exponent = 0;
    Wide unit = 1;
    while (exponent + 1 < static_cast<int>(units.size()) && unit * base <= magnitude) {
        unit *= base;
        ++exponent;
    }

    std::uint64_t scale = 1;
    Wide rounded = 0;
    for (;;) {
        const int digits = fractionDigits(exponent);
        scale = 1;
        for (int i = 0; i < digits; ++i)
            scale *= 10;
        rounded = (Wide(magnitude) * scale + unit / 2) / unit;
        if (rounded < Wide(base) * scale || exponent + 1 == static_cast<int>(units.size())) break;
        unit *= base;
        ++exponent;
    }

    const auto whole = static_cast<std::uint64_t>(rounded / scale);
    const auto fraction = static_cast<std::uint64_t>(rounded % scale);
    std::string text = sign + groupedThousands(whole);
    if (fraction != 0) {
        const std::string digitsOnly = std::to_string(fraction);
        std::string fractionText(std::to_string(scale).size() - 1 - digitsOnly.size(), '0');
        fractionText += digitsOnly;
        while (fractionText.back() == '0')
            fractionText.pop_back();
        text += "," + fractionText;
    }
    return text + " " + std::string(units[static_cast<size_t>(exponent)]);
}

} // namespace

std::string formattedBytes(std::int64_t count) {
    return format(count, 1000, "kB");
}

std::string formattedMemory(std::int64_t count) {
    return format(count, 1024, "KB");
}

} // namespace kestrane
