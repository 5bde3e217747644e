#pragma once

#include "engine/monitors/NetworkQuality.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>

namespace kestrane::ui {

// The panel's number texts, in the user's current locale (read afresh on every call).
struct MenuBarTexts {
    // A share with no fraction digits: 0.42 → "42 %".
    static QString percent(double fraction);
    // An app's processor share, given in percent, with one fraction digit.
    static QString cpuAmount(double cpuPercent);
    // A power in watts with one fraction digit: "1,5 W".
    static QString watts(double watts);
    // A temperature in degrees Celsius, no fraction digits: "52 °C".
    static QString celsius(double degrees);
    // The time since the start in its largest whole unit, in full words; at least one minute.
    static QString uptime(std::chrono::seconds since);
    // Bits per second in megabits: one fraction digit below 10, none from 10 on.
    static QString megabits(double bitsPerSecond);
    // Milliseconds rounded half away from zero; none for a value no whole number holds.
    static std::optional<QString> latency(double milliseconds);
    static QString verdict(NetworkQualityResult::Verdict verdict);
    // Bytes of memory in memory units (1024): "1,5 GB".
    static QString memory(std::uint64_t bytes);
    // "A, B und C".
    static QString joined(const QStringList& names);
};

} // namespace kestrane::ui
