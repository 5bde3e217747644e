#pragma once

#include <QString>
#include <chrono>
#include <cstdint>

namespace kestrane::widgets {

// The widgets' numbers, dates and durations in the user's locale (QLocale's default, also for
// ICU's formatters). Every call follows the locale in force at that moment.
class WidgetFormats {
public:
    using Clock = std::chrono::system_clock;

    WidgetFormats() = delete;

    // "h:mm:ss" of the time left, whole seconds rounded up, never below 0:00:00.
    static QString countdown(Clock::time_point end, Clock::time_point now);
    // The clock time in the locale's short form ("14:30").
    static QString timeOfDay(Clock::time_point time);
    // A fraction 0…1 as a whole percent ("78 %").
    static QString percent(double fraction);
    // How long ago (or ahead) `date` lies, in the largest fitting unit, with the named forms where
    // the language has one ("gestern", "vor 3 Tagen").
    static QString relative(Clock::time_point date, Clock::time_point now);
    // Time since `boot` in short units, the two largest that apply ("3 Tg., 4 Std.").
    static QString uptime(Clock::time_point boot, Clock::time_point now);
    // Byte counts: files and volumes in units of 1000, memory in units of 1024.
    static QString fileBytes(std::int64_t count);
    static QString memoryBytes(std::uint64_t count);
};

} // namespace kestrane::widgets
