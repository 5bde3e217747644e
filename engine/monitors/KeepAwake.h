#pragma once

#include "engine/monitors/PowerState.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <variant>

namespace kestrane {

// The values a keep-awake session and its conditions are described in, the presets the screens
// offer, and the small time arithmetic and label the controller, its views, the menu-bar label
// and the notch island share. Plain values and pure functions: nothing here holds state.
struct KeepAwake {
    using Date = std::chrono::system_clock::time_point;

    static constexpr std::array<int, 10> durations{15, 30, 60, 120, 180, 240, 360, 480, 540, 720}; // minutes
    static constexpr std::array<int, 3> extensions{30, 60, 120};                                   // minutes
    static constexpr int defaultDuration = 120;                                                    // minutes
    // 23 h 59 min: a stored default outside 1 … longestDuration counts as invalid.
    static constexpr int longestDuration = 1439;

    // A timed session, over at the date.
    struct Until {
        Date end;
        bool operator==(const Until&) const = default;
    };
    // Lasts while the app runs; with frontmostOnly only while it is the frontmost app.
    struct WhileAppRuns {
        std::string bundleID;
        std::string name;
        bool frontmostOnly = false;
        bool operator==(const WhileAppRuns&) const = default;
    };
    // Lasts until the person ends it.
    struct Indefinite {
        bool operator==(const Indefinite&) const = default;
    };
    using Kind = std::variant<Until, WhileAppRuns, Indefinite>;

    struct Session {
        Kind kind;
        Date started;
        bool keepsDisplayAwake = false;
        bool operator==(const Session&) const = default;

        std::optional<Date> end() const;
        // Seconds left of a timed session, never below 0; absent for the other kinds.
        std::optional<double> remaining(Date at) const;
        bool isOver(Date at) const;
        // A timed session lengthened from the later of its end and `at`; other kinds unchanged.
        Session extended(int minutes, Date at) const;
    };

    enum class EndReason { byPerson, timeUp, lowBattery, unplugged, appQuit };
    // Whether the person is told about an ending of this kind.
    static bool notifies(EndReason reason);

    // Small pointer moves that keep the machine from counting the person as away.
    struct PointerNudge {
        static constexpr std::array<double, 4> intervals{5, 10, 30, 60};     // seconds
        static constexpr std::array<double, 4> idleDelays{30, 60, 120, 300}; // seconds

        double interval = 10;  // seconds between two nudges while the person stays away
        double idleDelay = 60; // seconds without input before a nudge
        bool operator==(const PointerNudge&) const = default;

        // Whether a nudge is due after `idle` seconds without input and `sinceLastNudge` seconds
        // since this session's last nudge (absent before the first).
        bool isDue(double idle, std::optional<double> sinceLastNudge) const;
    };

    // The battery conditions of a session. The defaults are the standard setting.
    struct BatteryLimit {
        static constexpr std::array<int, 8> percents{5, 10, 15, 20, 25, 30, 40, 50};

        bool isOn = false;
        int percent = 10;
        bool ignoresOnAdapter = true;
        bool endsOnUnplug = false;
        bool operator==(const BatteryLimit&) const = default;

        // Why the session must end on this reading, absent when it may go on. `wasOnAdapter` is
        // the adapter state kept from the previous reading of the session.
        std::optional<EndReason> endReason(const PowerState& power, std::optional<bool> wasOnAdapter) const;
    };

    static Date end(int afterMinutes, Date from);
    // The next local wall-clock time hour:minute:00 after `after` (in the process's time zone);
    // a time skipped by a clock change gives the next one that exists.
    static Date next(int hour, int minute, Date after);
    // "h:mm" of the minutes left, rounded up; negative or no number gives 0:00, and a count too
    // large for the clock (infinity included) stops at the largest label.
    static std::string label(double remaining);
    // Seconds until label(remaining) shows another text.
    static double untilNextLabelChange(double remaining);
};

} // namespace kestrane
