#pragma once

#include <QRect>
#include <QRectF>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::ui {

// One window on screen, as the occupancy watch judges it.
struct NotchWindow {
    std::int32_t pid = 0;
    int layer = 0;
    QRectF frame;
    double alpha = 1.0;
    bool isApp = false;
    std::optional<std::string> bundleID;
    bool operator==(const NotchWindow&) const = default;
};

// Whether the island must give way to another window at the notch: a window of another running
// application at layer 25 or above, visible, narrower than the notch screen and over the notch's
// centre; or an older running copy of the suite that shows its own island there (of two copies the
// older keeps the notch, on a tie the lower process id).
namespace NotchOccupancy {

using Date = std::chrono::system_clock::time_point;

struct RunningApp {
    std::int32_t pid = 0;
    std::optional<std::string> bundleID;
    std::optional<Date> launched;
};

// The suite's own bundle identifiers, by which other running copies are known.
bool isSuite(const std::optional<std::string>& bundleID);

// Whether a change of the running applications (pid, bundle identifier) can matter: an empty
// change does, and one with another process than ours that is not the system's own.
bool changeMatters(const std::vector<std::pair<std::int32_t, std::optional<std::string>>>& apps,
                   std::int32_t ownPID);

bool answer(const std::optional<QRectF>& notch, std::vector<NotchWindow> windows,
            const std::vector<QRect>& screens, const std::vector<RunningApp>& running, std::int32_t ownPID,
            std::optional<Date> ownLaunch);

} // namespace NotchOccupancy

} // namespace kestrane::ui
