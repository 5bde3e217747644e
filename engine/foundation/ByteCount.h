#pragma once

#include <cstdint>
#include <string>

namespace kestrane {

// Byte counts as German text, written like the platform's byte-count formatter in German:
// decimal comma, "." groups thousands, the unit chosen automatically, zero written as a number.
//  - Fraction digits adapt to the unit: none for bytes and kB/KB, one for MB, two for GB and
//    above; trailing zeros are dropped ("1 MB", "1,5 MB", "1,23 GB"). Rounding is half up.
//  - A value that rounds up to a whole next unit is written in that unit ("1 MB", not "1.000 kB").
//  - Bytes: the unit stays singular after the number, as German writes it ("0 Byte", "999 Byte").
//  - Negative counts carry a leading "-".

// File style, units of 1000: "kB", "MB", "GB", "TB", "PB", "EB". For file, folder, storage and
// freed sizes and transfer rates.
std::string formattedBytes(std::int64_t count);

// Memory style, units of 1024: "KB", "MB", "GB", "TB", "PB", "EB". For memory and swap figures.
std::string formattedMemory(std::int64_t count);

} // namespace kestrane
