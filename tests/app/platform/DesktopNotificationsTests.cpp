#include "app/core/alerts/AlertSchedule.h"
#include "app/core/settings/UserDefaults.h"
#include "app/platform/DesktopNotifications.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/PrivateBus.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

namespace kestrane {
namespace {

using namespace std::chrono_literals;

// A small notification server on its own thread: records what Notify receives and emits the
// signals a test asks for.
class NotificationServer {
public:
    struct Notification {
        std::uint32_t id = 0;
        std::string summary, body;
        std::vector<std::string> actions;
        std::map<std::string, std::string> hints;
    };

    NotificationServer(const std::string& address, bool accepts) : accepts_(accepts) {
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        EXPECT_GE(sd_bus_start(bus_), 0);
        EXPECT_GE(sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications",
                                           "org.freedesktop.Notifications", vtable, this),
                  0);
        EXPECT_GE(sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0), 0);
        thread_ = std::jthread([this](std::stop_token stop) { loop(stop); });
    }
    ~NotificationServer() {
        thread_.request_stop();
        thread_.join();
        sd_bus_flush_close_unref(bus_);
    }

    std::vector<Notification> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    void invoke(std::uint32_t id, std::string action) {
        std::lock_guard lock(mutex_);
        signals_.emplace_back(id, std::move(action));
    }

private:
    void loop(std::stop_token stop) {
        while (!stop.stop_requested()) {
            {
                std::lock_guard lock(mutex_);
                for (const auto& [id, action] : signals_) {
                    sd_bus_emit_signal(bus_, "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "ActionInvoked", "us", id,
                                       action.c_str());
                }
                signals_.clear();
            }
            if (sd_bus_process(bus_, nullptr) > 0) continue;
            sd_bus_wait(bus_, 20'000);
        }
    }

    static int notify(sd_bus_message* m, void* self, sd_bus_error* /*error*/) {
        auto& server = *static_cast<NotificationServer*>(self);
        Notification n;
        const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        std::uint32_t replaces = 0;
        sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
        n.summary = summary;
        n.body = body;
        char** actions = nullptr;
        sd_bus_message_read_strv(m, &actions);
        for (char** a = actions; a && *a; ++a) {
            n.actions.emplace_back(*a);
            free(*a);
        }
        free(actions);
        sd_bus_message_enter_container(m, 'a', "{sv}");
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(m, "s", &key);
            const std::string name = key;
            char type = 0;
            const char* contents = nullptr;
            sd_bus_message_peek_type(m, &type, &contents);
            if (contents && std::strcmp(contents, "s") == 0) {
                const char* value = nullptr;
                sd_bus_message_read(m, "v", "s", &value);
                n.hints[name] = value;
            } else {
                sd_bus_message_skip(m, "v");
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        if (!server.accepts_) {
            return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.Failed", "Nicht angenommen");
        }
        std::lock_guard lock(server.mutex_);
        n.id = ++server.lastID_;
        server.received_.push_back(n);
        return sd_bus_reply_method_return(m, "u", n.id);
    }

    static int capabilities(sd_bus_message* m, void* /*self*/, sd_bus_error* /*error*/) {
        return sd_bus_reply_method_return(m, "as", 2, "actions", "body");
    }

    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetCapabilities", "", "as", capabilities, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("ActionInvoked", "us", 0),
        SD_BUS_VTABLE_END,
    };

    bool accepts_;
    sd_bus* bus_ = nullptr;
    std::mutex mutex_;
    std::vector<Notification> received_;
    std::vector<std::pair<std::uint32_t, std::string>> signals_;
    std::uint32_t lastID_ = 40;
    std::jthread thread_;
};

// Dispatches until an area arrives or two seconds pass.
std::vector<AppArea> clicks(DesktopNotifications& notifications, std::size_t expected) {
    std::vector<AppArea> opened;
    notifications.onActivation([&](AppArea area) { opened.push_back(area); });
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (opened.size() < expected && std::chrono::steady_clock::now() < deadline) {
        notifications.waitAndDispatch(50ms);
    }
    // Anything unexpected arriving late would show here.
    notifications.waitAndDispatch(100ms);
    return opened;
}

TEST(NotificationsTest, PostedNotificationCarriesItsAreaAndAClickResolvesToIt) {
    testing::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    NotificationServer server(bus.address(), true);
    DesktopNotifications notifications(bus.address());
    ASSERT_TRUE(notifications.isAvailable());
    EXPECT_GE(notifications.fileDescriptor(), 0);
    EXPECT_TRUE(notifications.mayPost());

    const DueAlert trash = DueAlert::fullTrash(3'000'000'000);
    ASSERT_TRUE(notifications.post(trash));
    ASSERT_TRUE(notifications.post(DueAlert::heavyChrome()));
    const auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].summary, trash.title());
    EXPECT_EQ(received[0].body, trash.body());
    EXPECT_EQ(received[0].hints.at("x-kestrane-module"), "performance");
    EXPECT_EQ(received[0].actions, (std::vector<std::string>{"default", "Wartung öffnen"}));
    EXPECT_EQ(received[1].actions, (std::vector<std::string>{"default", "Werkzeuge öffnen"}));

    server.invoke(received[0].id, "default");
    server.invoke(received[1].id, "tools");
    server.invoke(received[1].id, "performance"); // not that notification's area
    server.invoke(999, "default");                // not ours
    EXPECT_EQ(clicks(notifications, 2), (std::vector<AppArea>{AppArea::performance, AppArea::tools}));
}

TEST(NotificationsTest, RefusedPostLeavesTheAlertDue) {
    testing::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    testing::TempDir dir("alerts");
    UserDefaults store(dir / "defaults.json");
    AlertSettings settings{.lowSpaceThreshold = 10'000'000'000, .remindsVezodEdav = false};
    AlertSchedule schedule([&] { return settings; }, store, "UTC");
    const AlertReadings low{.freeSpace = 1'000'000'000, .now = std::chrono::system_clock::now()};

    DesktopNotifications notifications(bus.address());
    const auto dueNow = [&] {
        return schedule.due(
            low, [&] { return notifications.mayPost(); },
            [&](const DueAlert& alert) { return notifications.post(alert); });
    };
    // No server at all: nothing can be posted, nothing fails, nothing is recorded.
    EXPECT_TRUE(notifications.isAvailable());
    EXPECT_FALSE(notifications.mayPost());
    EXPECT_FALSE(notifications.post(DueAlert::vezodEdav()));
    EXPECT_TRUE(dueNow().empty());
    {
        NotificationServer refusing(bus.address(), false);
        EXPECT_TRUE(notifications.mayPost());
        EXPECT_TRUE(dueNow().empty());
        EXPECT_FALSE(store.object(AlertSchedule::lowSpaceSentKey).value_or(false).boolean().value_or(false));
    }
    NotificationServer accepting(bus.address(), true);
    EXPECT_EQ(dueNow(), std::vector<DueAlert>{DueAlert::lowSpace(1'000'000'000)});
    EXPECT_EQ(store.object(AlertSchedule::lowSpaceSentKey)->boolean(), true);
    EXPECT_TRUE(dueNow().empty());
}

TEST(NotificationsTest, WithoutABusNothingIsAvailable) {
    DesktopNotifications notifications("unix:path=/nonexistent/bus");
    EXPECT_FALSE(notifications.isAvailable());
    EXPECT_FALSE(notifications.mayPost());
    EXPECT_FALSE(notifications.post(DueAlert::vezodEdav()));
    EXPECT_EQ(notifications.fileDescriptor(), -1);
    notifications.dispatch();
}

TEST(NotificationsTest, ActionKeysNameAreasExactly) {
    EXPECT_EQ(DesktopNotifications::areaFromAction("tools"), AppArea::tools);
    EXPECT_FALSE(DesktopNotifications::areaFromAction("Tools"));
    EXPECT_FALSE(DesktopNotifications::areaFromAction("default"));
}

} // namespace
} // namespace kestrane
