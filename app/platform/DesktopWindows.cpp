#include "app/platform/DesktopWindows.h"

#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace kestrane::ui {

DesktopWindows::DesktopWindows(QObject* parent) : QObject(parent) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return;
    int screen = 0;
    connection_ = xcb_connect(display, &screen);
    if (xcb_connection_has_error(connection_) != 0) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem == 0) return;
    root_ = it.data->root;
    activeAtom_ = atom("_NET_ACTIVE_WINDOW");
    clientsAtom_ = atom("_NET_CLIENT_LIST");
    pidAtom_ = atom("_NET_WM_PID");
    // Property changes of the root window tell of a new active window or client list.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    notifier_ =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &DesktopWindows::readEvents);
}

DesktopWindows::~DesktopWindows() {
    notifier_.reset();
    if (connection_ != nullptr) xcb_disconnect(connection_);
}

unsigned DesktopWindows::atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    if (reply == nullptr) return 0;
    const unsigned found = reply->atom;
    std::free(reply);
    return found;
}

void DesktopWindows::readEvents() {
    bool front = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notice = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notice->atom == activeAtom_ || notice->atom == clientsAtom_) front = true;
        }
        std::free(event);
    }
    if (front) emit frontChanged();
}

std::optional<pid_t> DesktopWindows::activeProcess() {
    if (connection_ == nullptr || root_ == 0) return std::nullopt;
    auto* active = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, activeAtom_, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (active == nullptr) return std::nullopt;
    xcb_window_t window = 0;
    if (xcb_get_property_value_length(active) >= 4)
        std::memcpy(&window, xcb_get_property_value(active), sizeof window);
    std::free(active);
    if (window == 0) return std::nullopt;
    auto* pid = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (pid == nullptr) return std::nullopt;
    std::optional<pid_t> found;
    if (xcb_get_property_value_length(pid) >= 4) {
        uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(pid), sizeof value);
        if (value > 0) found = static_cast<pid_t>(value);
    }
    std::free(pid);
    return found;
}

} // namespace kestrane::ui
