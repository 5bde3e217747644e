#include "engine/monitors/KeepAwake.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <fmt/format.h>

namespace kestrane {

namespace {

using Seconds = std::chrono::duration<double>;

// The local wall-clock time hour:minute:00 on the day `dayOffset` days after the day of `from`.
std::optional<std::time_t> wallClock(std::time_t from, int dayOffset, int hour, int minute) {
    std::tm local{};
    if (::localtime_r(&from, &local) == nullptr) return std::nullopt;
    local.tm_mday += dayOffset;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    const std::time_t found = std::mktime(&local);
    if (found == static_cast<std::time_t>(-1)) return std::nullopt;
    return found;
}

} // namespace

std::optional<KeepAwake::Date> KeepAwake::Session::end() const {
    if (const auto* until = std::get_if<Until>(&kind)) return until->end;
    return std::nullopt;
}

std::optional<double> KeepAwake::Session::remaining(Date at) const {
    const auto ends = end();
    if (!ends) return std::nullopt;
    return std::max(0.0, Seconds(*ends - at).count());
}

bool KeepAwake::Session::isOver(Date at) const {
    const auto ends = end();
    return ends && at >= *ends;
}

KeepAwake::Session KeepAwake::Session::extended(int minutes, Date at) const {
    Session longer = *this;
    if (auto* until = std::get_if<Until>(&longer.kind))
        until->end = KeepAwake::end(minutes, std::max(until->end, at));
    return longer;
}

bool KeepAwake::notifies(EndReason reason) {
    return reason == EndReason::lowBattery || reason == EndReason::unplugged || reason == EndReason::appQuit;
}

bool KeepAwake::PointerNudge::isDue(double idle, std::optional<double> sinceLastNudge) const {
    constexpr double slack = 0.5;
    // Untouched since the last nudge: nudges follow each other at the interval.
    if (sinceLastNudge && idle >= *sinceLastNudge - slack) return *sinceLastNudge >= interval - slack;
    return idle >= idleDelay - slack;
}

std::optional<KeepAwake::EndReason>
KeepAwake::BatteryLimit::endReason(const PowerState& power, std::optional<bool> wasOnAdapter) const {
    if (!isOn || !power.batteryLevel) return std::nullopt;
    if (endsOnUnplug && wasOnAdapter == true && !power.isOnAdapter) return EndReason::unplugged;
    if (ignoresOnAdapter && power.isOnAdapter) return std::nullopt;
    if (static_cast<double>(percent) > *power.batteryLevel * 100) return EndReason::lowBattery;
    return std::nullopt;
}

KeepAwake::Date KeepAwake::end(int afterMinutes, Date from) {
    return from + std::chrono::minutes(afterMinutes);
}

KeepAwake::Date KeepAwake::next(int hour, int minute, Date after) {
    const std::time_t from = std::chrono::system_clock::to_time_t(after);
    // Today's time if it is still ahead, else tomorrow's; two days cover a day that a clock
    // change shortened.
    for (int day = 0; day <= 2; ++day) {
        const auto found = wallClock(from, day, hour, minute);
        if (!found) break;
        const Date candidate = std::chrono::system_clock::from_time_t(*found);
        if (candidate > after) return candidate;
    }
    return after + std::chrono::seconds(86400);
}

std::string KeepAwake::label(double remaining) {
    // Beyond this the count is shown as this: a double of that size, or infinity, has no whole
    // number of minutes to convert to.
    constexpr double mostMinutes = 2147483647.0;
    double minutes = std::ceil(remaining / 60);
    if (std::isnan(minutes) || minutes < 0) minutes = 0;
    if (minutes > mostMinutes) minutes = mostMinutes;
    const auto whole = static_cast<std::int64_t>(minutes);
    return fmt::format("{}:{:02d}", whole / 60, whole % 60);
}

double KeepAwake::untilNextLabelChange(double remaining) {
    const double rest = std::fmod(remaining, 60.0);
    return rest > 0.5 ? rest : 60.0;
}

} // namespace kestrane
