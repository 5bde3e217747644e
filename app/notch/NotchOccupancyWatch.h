#pragma once

#include "app/notch/IslandScheduling.h"
#include "app/notch/NotchOccupancy.h"

#include <QRect>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestrane::ui {

// The watch's answer: whether the island must give way. `generation` counts the controller's own
// writes; a read begun before one is dropped.
struct NotchOccupancyState {
    bool yields = false;
    std::int64_t generation = 0;
};

// Keeps the occupancy answer up to date: it looks again after the events that can change it (an
// application launching or quitting, one coming to the front, a desktop switch, another copy of the
// suite showing or removing its island), lists the windows off the main thread and tells `changed`
// when the answer changed. Triggers within the horizon of pending looks replace them, and reads
// never overlap: requests during one collapse into one follow-up read. Main thread only.
class NotchOccupancyWatch {
public:
    using Apps = std::vector<std::pair<std::int32_t, std::optional<std::string>>>;

    // What the watch reads of the desktop, each with its live default.
    struct Desktop {
        // The windows on screen, topmost first; callable from any thread.
        std::function<std::vector<NotchWindow>()> windows;
        // Lists the windows off the main thread and hands them back on it.
        std::function<void(std::function<void(std::vector<NotchWindow>)>)> windowsLater;
        // The screens, the primary one first.
        std::function<std::vector<QRect>()> screens;
        std::function<std::vector<NotchOccupancy::RunningApp>()> running;
        // When a process started (absent when it cannot be read).
        std::function<std::optional<NotchOccupancy::Date>(std::int32_t)> launched;
        // Starts the desktop's and the other copies' notices, delivered to the watch on the main
        // thread; the returned object keeps them alive.
        std::function<std::shared_ptr<void>(NotchOccupancyWatch&)> listen;
        // Tells the other running copies that this one's island came or went.
        std::function<void(const QString& sender)> announce;
        // Seconds of system uptime.
        std::function<double()> uptime;

        static Desktop live();
    };

    static constexpr double afterChange[] = {0.3, 1.5, 3.0};

    NotchOccupancyWatch(IslandScheduling& scheduler, std::function<std::optional<QRectF>()> notch,
                        std::function<bool()> wanted, Desktop desktop = Desktop::live());
    ~NotchOccupancyWatch();

    std::function<void()> changed;
    NotchOccupancyState state;
    std::int32_t ownPID;
    QString ownSender;

    void start();
    bool isStarted() const { return static_cast<bool>(listening_); }

    // The windows now, on the calling thread.
    std::vector<NotchWindow> windows() const { return desktop_.windows(); }
    // Whether the island must yield to one of these windows.
    bool answer(const std::optional<QRectF>& notch, const std::vector<NotchWindow>& windows) const;
    // Tells the other copies that the island came or went.
    void islandChanged() const { desktop_.announce(ownSender); }

    // Notices, as the desktop delivers them.
    void noticed(const Apps& started, const Apps& ended);
    void activated() { look({0}); }
    void desktopSwitched() { look({0.3}); }
    void islandChangedBy(const std::optional<QString>& sender);

    void look(const std::vector<double>& delays);
    std::size_t pendingLooks() const { return waiting_.size(); }
    bool isReading() const { return reading_; }

private:
    struct Look {
        std::int64_t id;
        double due;
        std::shared_ptr<IslandScheduled> handle;
    };
    void due(std::int64_t id);
    void read();

    IslandScheduling& scheduler_;
    std::function<std::optional<QRectF>()> notch_;
    std::function<bool()> wanted_;
    Desktop desktop_;
    std::shared_ptr<void> listening_;
    bool reading_ = false;
    bool readAgain_ = false;
    std::vector<Look> waiting_;
    std::int64_t serial_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kestrane::ui
