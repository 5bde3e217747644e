#pragma once

#include "app/core/alerts/NotificationPoster.h"
#include "engine/foundation/AppArea.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sd_bus;
struct sd_bus_slot;
struct sd_bus_message;

namespace kestrane {

// Alerts as freedesktop notifications on the user's session bus. Each notification offers one
// action, the "default" one (a click on it), named for the area it opens ("Wartung öffnen"), and
// carries the area's raw value in the hint "x-kestrane-module"; an ActionInvoked signal for one of
// our notifications (its default action, or the area's raw value as a key) resolves to its area. With no
// session bus or no notification server nothing can be posted and nothing fails. Thread-safe; the activation
// handler runs on the thread that dispatches.
class DesktopNotifications final : public NotificationPoster {
public:
    static constexpr std::string_view moduleHint = "x-kestrane-module";

    // The session bus of the current user ($DBUS_SESSION_BUS_ADDRESS or the runtime folder's bus).
    DesktopNotifications();
    // A bus at the given D-Bus address.
    explicit DesktopNotifications(const std::string& busAddress);
    ~DesktopNotifications() override;
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    bool isAvailable() const override;
    // The server answers GetCapabilities (starting it when the bus can activate one).
    bool mayPost() override;
    bool post(const DueAlert& alert) override;

    // Called with the area to open when the user clicks one of our notifications.
    void onActivation(std::function<void(AppArea)> handler);
    // The bus connection's file descriptor for an event loop to watch (-1 when unavailable);
    // call dispatch() when it becomes readable.
    int fileDescriptor() const;
    void dispatch();
    // Waits up to `timeout` for bus traffic, then dispatches; for loops without an event source.
    void waitAndDispatch(std::chrono::milliseconds timeout);

    // The area an action key of ours names: the exact raw value of an area, else none.
    static std::optional<AppArea> areaFromAction(std::string_view actionKey);

private:
    void connect(const std::string* address);
    friend struct DesktopNotificationsSignals;
    void handleSignal(sd_bus_message* message);
    void dispatchLocked(std::vector<AppArea>& opened);

    mutable std::mutex mutex_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* actionSlot_ = nullptr;
    sd_bus_slot* closedSlot_ = nullptr;
    std::map<std::uint32_t, AppArea> posted_; // notification id -> area, until closed
    std::vector<AppArea> opened_;             // clicks seen while processing, handed out after unlocking
    std::function<void(AppArea)> handler_;
};

} // namespace kestrane
