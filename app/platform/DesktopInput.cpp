#include "app/platform/DesktopInput.h"

#include <cstdlib>
#include <cstring>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace kestrane::ui {

namespace {

constexpr unsigned escapeSym = 0xff1b;
constexpr unsigned superLeftSym = 0xffeb;
constexpr unsigned superRightSym = 0xffec;

bool onWayland() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (wayland != nullptr && *wayland != '\0') || (type != nullptr && std::strcmp(type, "wayland") == 0);
}

} // namespace

std::unique_ptr<DesktopInput> DesktopInput::connect() {
    if (onWayland()) return nullptr;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return nullptr;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display, &screen);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<DesktopInput>(new DesktopInput(connection, screen));
}

bool DesktopInput::isTrusted() {
    return connect() != nullptr;
}

DesktopInput::DesktopInput(xcb_connection_t* connection, int screen) : connection_(connection) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem > 0) root_ = it.data->root;
}

DesktopInput::~DesktopInput() {
    if (grabbed_) setGrabbed(false);
    if (cursor_ != 0) xcb_free_cursor(connection_, cursor_);
    xcb_disconnect(connection_);
}

int DesktopInput::fileDescriptor() const {
    return xcb_get_file_descriptor(connection_);
}

double DesktopInput::idleSeconds() {
    auto* reply = xcb_screensaver_query_info_reply(connection_,
                                                   xcb_screensaver_query_info(connection_, root_), nullptr);
    if (reply == nullptr) return 0;
    const double seconds = reply->ms_since_user_input / 1000.0;
    std::free(reply);
    return seconds;
}

void DesktopInput::nudgePointer() {
    // Relative moves (detail 1): where the pointer is matters not, and it ends where it began.
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, 1, 0, 0);
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, -1, 0, 0);
    xcb_flush(connection_);
}

bool DesktopInput::suspendScreenSaver(bool suspended) {
    auto* error =
        xcb_request_check(connection_, xcb_screensaver_suspend_checked(connection_, suspended ? 1 : 0));
    const bool ok = error == nullptr;
    std::free(error);
    return ok;
}

std::vector<unsigned char> DesktopInput::keycodes(unsigned keysym) {
    std::vector<unsigned char> found;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<uint8_t>(count)),
        nullptr);
    if (reply == nullptr) return found;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    for (int code = 0; code < count; ++code)
        for (int i = 0; i < perCode; ++i)
            if (syms[code * perCode + i] == keysym) {
                found.push_back(static_cast<unsigned char>(setup->min_keycode + code));
                break;
            }
    std::free(reply);
    return found;
}

std::optional<DesktopInput::Keys> DesktopInput::keys() {
    auto* reply = xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr);
    if (reply == nullptr) return std::nullopt;
    const auto down = [&](unsigned keysym) {
        for (const unsigned char code : keycodes(keysym))
            if ((reply->keys[code / 8] & (1u << (code % 8))) != 0) return true;
        return false;
    };
    Keys keys{down(escapeSym), down(superLeftSym) || down(superRightSym)};
    std::free(reply);
    return keys;
}

bool DesktopInput::setGrabbed(bool grabbed) {
    if (!grabbed) {
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(connection_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        grabbed_ = false;
        return true;
    }
    if (cursor_ == 0) {
        // An empty cursor: a 1×1 pixmap with nothing set in its mask.
        const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
        xcb_create_pixmap(connection_, 1, pixmap, root_, 1, 1);
        cursor_ = xcb_generate_id(connection_);
        xcb_create_cursor(connection_, cursor_, pixmap, pixmap, 0, 0, 0, 0, 0, 0, 0, 0);
        xcb_free_pixmap(connection_, pixmap);
    }
    auto* keyboard = xcb_grab_keyboard_reply(
        connection_,
        xcb_grab_keyboard(connection_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    const bool keyboardTaken = keyboard != nullptr && keyboard->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(keyboard);
    constexpr uint16_t mask =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    auto* pointer =
        xcb_grab_pointer_reply(connection_,
                               xcb_grab_pointer(connection_, 0, root_, mask, XCB_GRAB_MODE_ASYNC,
                                                XCB_GRAB_MODE_ASYNC, root_, cursor_, XCB_CURRENT_TIME),
                               nullptr);
    const bool pointerTaken = pointer != nullptr && pointer->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(pointer);
    grabbed_ = keyboardTaken && pointerTaken;
    if (!grabbed_) setGrabbed(false);
    return grabbed_;
}

bool DesktopInput::holdsGrabs() {
    if (!grabbed_) return false;
    // A second grab by the same client succeeds while the grab is ours; another client's grab
    // answers "already grabbed".
    return setGrabbed(true);
}

} // namespace kestrane::ui
