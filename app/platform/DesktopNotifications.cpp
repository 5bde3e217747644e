/*
 * Posts alerts to the desktop's notification server over the session bus and reports which app
 * area a clicked one belongs to. A successful post keeps the server's id with its area; signals
 * are matched against those ids, and clicked areas queue up until dispatch hands them to the
 * handler. The bus, the ids, the queue and the handler are shared under one mutex, which is
 * released before the handler runs. Clicks arrive only while dispatch or waitAndDispatch is
 * called, typically when the file descriptor becomes readable.
 */
#include "app/platform/DesktopNotifications.h"

#include "app/core/AreaInfo.h"
#include "app/platform/BusReferences.h"
#include "platform/BusClient.h"

#include <systemd/sd-bus.h>

namespace kestrane {

namespace {

constexpr const char* serviceName = "org.freedesktop.Notifications";
constexpr const char* objectPath = "/org/freedesktop/Notifications";
constexpr const char* interfaceName = "org.freedesktop.Notifications";
constexpr const char* appName = "Kestrane";
constexpr const char* desktopEntry = "app.kestrane.Kestrane";
constexpr const char* defaultAction = "default";
// A server that does not answer within this time did not accept the notification.
constexpr std::uint64_t callTimeoutMicroseconds = 5'000'000;

} // namespace

// Gives sd-bus a plain function to call and passes the signal on to the object registered with the
// match. Returning 0 lets other handlers see the message too.
struct DesktopNotificationsSignals {
    static int onSignal(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
        static_cast<DesktopNotifications*>(self)->handleSignal(message);
        return 0;
    }
};

DesktopNotifications::DesktopNotifications() {
    connect(nullptr);
}

DesktopNotifications::DesktopNotifications(const std::string& busAddress) {
    connect(&busAddress);
}

DesktopNotifications::~DesktopNotifications() {
    // The slots go before the bus, so no match that still points to this object is left when the
    // connection closes.
    sd_bus_slot_unref(actionSlot_);
    sd_bus_slot_unref(closedSlot_);
    sd_bus_flush_close_unref(bus_);
}

void DesktopNotifications::connect(const std::string* address) {
    sd_bus* bus = nullptr;
    if (address == nullptr) {
        if (sd_bus_open_user(&bus) < 0) return;
    } else {
        bus = busClientAt(*address);
        if (bus == nullptr) return;
    }
    // Any sender: the server's unique name changes when it restarts, and the ids we keep tell
    // our notifications from others'.
    if (sd_bus_match_signal(bus, &actionSlot_, nullptr, objectPath, interfaceName, "ActionInvoked",
                            DesktopNotificationsSignals::onSignal, this) < 0 ||
        sd_bus_match_signal(bus, &closedSlot_, nullptr, objectPath, interfaceName, "NotificationClosed",
                            DesktopNotificationsSignals::onSignal, this) < 0) {
        // The unref returns null, which clears the member and keeps the destructor from releasing
        // the slot a second time.
        actionSlot_ = sd_bus_slot_unref(actionSlot_);
        closedSlot_ = sd_bus_slot_unref(closedSlot_);
        sd_bus_flush_close_unref(bus);
        return;
    }
    // Set last: a bus that is not null means both matches are in place, and the other methods test
    // for just that.
    bus_ = bus;
}

bool DesktopNotifications::isAvailable() const {
    std::lock_guard lock(mutex_);
    return bus_ != nullptr && sd_bus_is_open(bus_) > 0;
}

bool DesktopNotifications::mayPost() {
    std::lock_guard lock(mutex_);
    if (bus_ == nullptr) return false;
    MessageRef call;
    MessageRef reply;
    ErrorRef error;
    if (sd_bus_message_new_method_call(bus_, &call.message, serviceName, objectPath, interfaceName,
                                       "GetCapabilities") < 0) {
        return false;
    }
    // The list of capabilities is not read; that a reply came at all is the answer. An error reply
    // or a timeout gives a negative result.
    return sd_bus_call(bus_, call.message, callTimeoutMicroseconds, &error.error, &reply.message) >= 0;
}

bool DesktopNotifications::post(const DueAlert& alert) {
    const std::string title = alert.title();
    const std::string body = alert.body();
    const std::string area(toString(alert.area()));

    std::lock_guard lock(mutex_);
    if (bus_ == nullptr) return false;
    MessageRef call;
    MessageRef reply;
    ErrorRef error;
    int r =
        sd_bus_message_new_method_call(bus_, &call.message, serviceName, objectPath, interfaceName, "Notify");
    // The appends follow the order of Notify's arguments, and after a failed one the rest are
    // skipped. The 0 asks for a new notification instead of replacing an earlier one.
    if (r >= 0)
        r = sd_bus_message_append(call.message, "susss", appName, 0u, "", title.c_str(), body.c_str());
    if (r >= 0) {
        // One target, one action: a server that shows the click as a button as well would
        // otherwise offer two alike, and a name tells where it leads.
        const std::string label = std::string(AreaInfo::title(alert.area())) + " öffnen";
        // The 2 counts strings, not actions: a key and its label make one action.
        r = sd_bus_message_append(call.message, "as", 2, defaultAction, label.c_str());
    }
    if (r >= 0) {
        // Here the 2 counts entries, each given as key, type and value.
        r = sd_bus_message_append(call.message, "a{sv}", 2, std::string(moduleHint).c_str(), "s",
                                  area.c_str(), "desktop-entry", "s", desktopEntry);
    }
    // -1 leaves it to the server how long the notification stays.
    if (r >= 0) r = sd_bus_message_append(call.message, "i", -1);
    if (r < 0) return false;
    if (sd_bus_call(bus_, call.message, callTimeoutMicroseconds, &error.error, &reply.message) < 0)
        return false;
    std::uint32_t id = 0;
    if (sd_bus_message_read(reply.message, "u", &id) < 0) return false;
    // Stored under the same lock as the call. Signals are handled under that lock too, so even a
    // very quick click finds its id here.
    posted_[id] = alert.area();
    return true;
}

void DesktopNotifications::onActivation(std::function<void(AppArea)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

int DesktopNotifications::fileDescriptor() const {
    std::lock_guard lock(mutex_);
    return bus_ == nullptr ? -1 : sd_bus_get_fd(bus_);
}

// The caller holds the mutex and passes an empty vector; the swap then empties the queue, so each
// click is handed out once.
void DesktopNotifications::dispatchLocked(std::vector<AppArea>& opened) {
    if (bus_ != nullptr) {
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
    }
    opened.swap(opened_);
}

void DesktopNotifications::dispatch() {
    std::vector<AppArea> opened;
    std::function<void(AppArea)> handler;
    {
        std::lock_guard lock(mutex_);
        dispatchLocked(opened);
        // A copy, so onActivation can replace the handler while the old one runs. With no handler
        // set, the clicks just taken out are dropped.
        handler = handler_;
    }
    // Outside the lock: the handler may post again.
    if (handler) {
        for (AppArea area : opened)
            handler(area);
    }
}

void DesktopNotifications::waitAndDispatch(std::chrono::milliseconds timeout) {
    {
        std::lock_guard lock(mutex_);
        if (bus_ == nullptr) return;
        // Messages already read into the queue would not wake the wait.
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        // A click found while draining is delivered at once instead of after the wait. The mutex
        // stays held during the wait, so calls from other threads block until it ends.
        if (opened_.empty()) {
            sd_bus_wait(bus_, static_cast<std::uint64_t>(
                                  std::chrono::duration_cast<std::chrono::microseconds>(timeout).count()));
        }
    }
    dispatch();
}

std::optional<AppArea> DesktopNotifications::areaFromAction(std::string_view actionKey) {
    return appAreaFromString(actionKey);
}

// Runs inside sd_bus_process, with the mutex held.
void DesktopNotifications::handleSignal(sd_bus_message* message) {
    std::uint32_t id = 0;
    if (sd_bus_message_is_signal(message, interfaceName, "NotificationClosed")) {
        // Forgetting the id keeps the map from growing; a later action for it is ignored.
        if (sd_bus_message_read(message, "u", &id) >= 0) posted_.erase(id);
        return;
    }
    const char* key = nullptr;
    if (sd_bus_message_read(message, "us", &id, &key) < 0 || key == nullptr) return;
    const auto found = posted_.find(id);
    if (found == posted_.end()) return;
    const std::string_view action(key);
    if (action == defaultAction) {
        // The area itself is queued, not the id, so a close signal right after the click does not
        // lose it.
        opened_.push_back(found->second);
    } else if (const auto area = areaFromAction(action); area && *area == found->second) {
        opened_.push_back(*area);
    }
}

} // namespace kestrane
