/*
 * Judges from plain lists, without reading the desktop itself, whether a window at the notch makes
 * the island yield. The answer first finds the screen under the notch's centre, then indexes the
 * running applications by process and sets other suite copies apart with their start times. The
 * windows are then tested in turn until one requires yielding. A cheaper check tells beforehand
 * whether a change of applications is worth a new answer. Nothing is kept between calls.
 */
#include "app/notch/NotchOccupancy.h"

#include <map>

namespace kestrane::ui::NotchOccupancy {

namespace {

// An application without an identifier does not count as the system's, so it can still make the
// island yield.
bool systemApp(const std::optional<std::string>& bundleID) {
    return bundleID && bundleID->starts_with("com.apple.");
}

// Half-open, as a point on the far edge belongs to the next rectangle.
bool covers(const QRectF& frame, QPointF point) {
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top() &&
           point.y() < frame.bottom();
}

} // namespace

bool isSuite(const std::optional<std::string>& bundleID) {
    static const char* const own[] = {"app.kestrane.Kestrane", "app.kestrane.Kestrane.mas",
                                      "app.kestrane.Kestrane.dev", "app.kestrane.Kestrane.mas.dev"};
    if (!bundleID) return false;
    for (const char* id : own)
        if (*bundleID == id) return true;
    return false;
}

bool changeMatters(const std::vector<std::pair<std::int32_t, std::optional<std::string>>>& apps,
                   std::int32_t ownPID) {
    if (apps.empty()) return true;
    for (const auto& [pid, bundleID] : apps)
        if (pid != ownPID && !systemApp(bundleID)) return true;
    return false;
}

bool answer(const std::optional<QRectF>& notch, std::vector<NotchWindow> windows,
            const std::vector<QRect>& screens, const std::vector<RunningApp>& running, std::int32_t ownPID,
            std::optional<Date> ownLaunch) {
    if (!notch || screens.empty()) return false;
    const QPointF centre = notch->center();
    const QRect* notchScreen = nullptr;
    for (const QRect& screen : screens)
        if (covers(QRectF(screen), centre)) {
            notchScreen = &screen;
            break;
        }
    if (notchScreen == nullptr) return false;
    std::map<std::int32_t, const RunningApp*> apps;
    std::map<std::int32_t, Date> copies;
    for (const RunningApp& app : running) {
        apps.emplace(app.pid, &app);
        if (app.pid != ownPID && isSuite(app.bundleID))
            copies.emplace(app.pid, app.launched.value_or(Date::min()));
    }
    // An unknown start counts as the earliest possible one. If both are unknown they tie, and the
    // process ids decide.
    const Date own = ownLaunch.value_or(Date::min());
    for (NotchWindow& window : windows) {
        const auto app = apps.find(window.pid);
        window.isApp = app != apps.end();
        window.bundleID = window.isApp ? app->second->bundleID : std::nullopt;
        if (window.pid == ownPID || window.layer <= 24 || window.alpha <= 0 ||
            !covers(window.frame, centre) || window.frame.width() >= notchScreen->width() || !window.isApp ||
            systemApp(window.bundleID))
            continue;
        const auto copy = copies.find(window.pid);
        if (copy == copies.end()) return true;
        // With our start at 100 and pid 50, a copy started at 90 wins, and so does one started at
        // 100 with pid 40. One started at 100 with pid 60 does not, and the search goes on.
        if (copy->second < own || (copy->second == own && window.pid < ownPID)) return true;
    }
    return false;
}

} // namespace kestrane::ui::NotchOccupancy
