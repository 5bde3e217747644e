#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace kestrane::ui::healthfigures {

// The figures of the health page, written by ICU in the process's current locale (looked up at
// every call, so a changed locale shows with the next reading). Any thread.

// A whole percentage: 87 → "87 %".
QString percent(std::int64_t value);
// A whole number with the locale's grouping: 12345 → "12.345".
QString integer(std::int64_t value);
// Degrees Celsius in the locale's scale for weather, without fraction digits: "41 °C" or "106 °F".
QString temperature(double celsius);
// Bytes per second in decimal units and German like every byte count, whole below a gigabyte and
// with one decimal from there: "850 MB/s", "1,4 GB/s", "2,0 GB/s"; "–" for a figure that is not
// finite or lies beyond the 64-bit range.
QString rate(double bytesPerSecond);
// A fan's speed rounded to whole revolutions, halves away from zero, followed by " U/min"; "–" as
// for a rate.
QString fanSpeed(double rpm);
// The whole number nearest to `value`, halves away from zero; absent when it is not finite or lies
// beyond the 64-bit range.
std::optional<std::int64_t> rounded(double value);

} // namespace kestrane::ui::healthfigures
