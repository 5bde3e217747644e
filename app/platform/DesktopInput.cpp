#include "app/platform/DesktopInput.h"

#include <X11/XF86keysym.h>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace kestrane::ui {

namespace {

constexpr unsigned escapeSym = 0xff1b;
constexpr unsigned superLeftSym = 0xffeb;
constexpr unsigned superRightSym = 0xffec;

// The keys the lock leaves to the desktop, so the person can still set the sound and the
// brightness, steer the music and switch the machine off while the screens are black.
constexpr auto sparedSyms = std::to_array<unsigned>(
    {XF86XK_AudioLowerVolume,
     XF86XK_AudioMute,
     XF86XK_AudioRaiseVolume,
     XF86XK_AudioPlay,
     XF86XK_AudioStop,
     XF86XK_AudioPrev,
     XF86XK_AudioNext,
     XF86XK_AudioRecord,
     XF86XK_AudioPause,
     XF86XK_AudioMedia,
     XF86XK_AudioRewind,
     XF86XK_AudioForward,
     XF86XK_AudioRepeat,
     XF86XK_AudioRandomPlay,
     XF86XK_AudioCycleTrack,
     XF86XK_AudioMicMute,
     XF86XK_AudioPreset,
     XF86XK_MonBrightnessUp,
     XF86XK_MonBrightnessDown,
     XF86XK_MonBrightnessCycle,
     0x100810f4, // XF86XK_BrightnessAuto, which the header spells with a macro it takes back
     XF86XK_KbdLightOnOff,
     XF86XK_KbdBrightnessUp,
     XF86XK_KbdBrightnessDown,
     XF86XK_PowerOff,
     XF86XK_PowerDown,
     XF86XK_Sleep,
     XF86XK_Suspend,
     XF86XK_Hibernate,
     XF86XK_Standby,
     XF86XK_WakeUp});

// Shift, Lock, Control and Mod1 to Mod5: every combination of them is one value below this.
constexpr unsigned modifierCombinations = 0x100;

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
    if (probe_ != 0) xcb_destroy_window(connection_, probe_);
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

std::vector<unsigned char> DesktopInput::keycodes(const std::function<bool(unsigned keysym)>& matches) {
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
            if (matches(syms[code * perCode + i])) {
                found.push_back(static_cast<unsigned char>(setup->min_keycode + code));
                break;
            }
    std::free(reply);
    return found;
}

std::vector<unsigned char> DesktopInput::keycodes(unsigned keysym) {
    return keycodes([keysym](unsigned sym) { return sym == keysym; });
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

void DesktopInput::learnChordKeys() {
    if (knowsChordKeys_) return;
    knowsChordKeys_ = true;
    escapeCodes_ = keycodes(escapeSym);
    superCodes_ = keycodes([](unsigned sym) { return sym == superLeftSym || sym == superRightSym; });
    auto* reply = xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
    if (reply == nullptr) return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i)
            if (std::ranges::find(superCodes_, codes[modifier * perModifier + i]) != superCodes_.end())
                superModifiers_ |= 1u << modifier;
    std::free(reply);
}

std::vector<DesktopInput::Keys> DesktopInput::keyChanges() {
    learnChordKeys();
    std::vector<xcb_generic_event_t*> events;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
        events.push_back(event);
    std::vector<Keys> changes;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto type = events[i]->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) continue;
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(events[i]);
        // A repeat is a release and a press of the same key at the same moment: neither counts.
        if (type == XCB_KEY_RELEASE && i + 1 < events.size() &&
            (events[i + 1]->response_type & 0x7f) == XCB_KEY_PRESS) {
            const auto* next = reinterpret_cast<const xcb_key_press_event_t*>(events[i + 1]);
            if (next->detail == key->detail && next->time == key->time) {
                ++i;
                continue;
            }
        }
        const bool pressed = type == XCB_KEY_PRESS;
        if (std::ranges::find(escapeCodes_, key->detail) != escapeCodes_.end()) {
            escapeDown_ = pressed;
            // The state is the modifiers' before the event.
            changes.push_back(Keys{escapeDown_, (key->state & superModifiers_) != 0});
        } else if (std::ranges::find(superCodes_, key->detail) != superCodes_.end()) {
            changes.push_back(Keys{escapeDown_, pressed});
        }
    }
    for (xcb_generic_event_t* event : events)
        std::free(event);
    return changes;
}

bool DesktopInput::setGrabbed(bool grabbed) {
    if (!grabbed) {
        xcb_ungrab_key(connection_, XCB_GRAB_ANY, root_, XCB_MOD_MASK_ANY);
        // A key grab that a press made active outlives the grab itself.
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
    grabbed_ = !keyboardHeldElsewhere() && grabKeys() && grabPointer();
    if (!grabbed_) setGrabbed(false);
    return grabbed_;
}

bool DesktopInput::holdsGrabs() {
    if (!grabbed_) return false;
    // The key grabs on the root window cannot be taken by anyone; a grab of the whole keyboard or
    // of the pointer by another client can.
    if (!keyboardHeldElsewhere() && grabPointer()) return true;
    setGrabbed(false);
    return false;
}

// The keyboard is taken key by key on the root window rather than as a whole: a grab of the whole
// keyboard also takes the keys left to the desktop, and keys sent on under it come back to it.
bool DesktopInput::grabKeys() {
    const auto spared =
        keycodes([](unsigned sym) { return std::ranges::find(sparedSyms, sym) != sparedSyms.end(); });
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    std::vector<std::pair<xcb_keycode_t, xcb_void_cookie_t>> sent;
    for (unsigned code = setup->min_keycode; code <= setup->max_keycode; ++code) {
        const auto keycode = static_cast<xcb_keycode_t>(code);
        if (std::ranges::find(spared, keycode) != spared.end()) continue;
        sent.emplace_back(keycode, xcb_grab_key_checked(connection_, 0, root_, XCB_MOD_MASK_ANY, keycode,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool refused = false;
    std::vector<xcb_keycode_t> contested;
    for (const auto& [keycode, cookie] : sent) {
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        if (error == nullptr) continue;
        if (error->error_code == XCB_ACCESS)
            contested.push_back(keycode);
        else
            refused = true;
        std::free(error);
    }
    // A key another client grabbed with some modifiers (a desktop shortcut) refuses "any
    // modifiers" as a whole: it is taken with every other combination, and the shortcut stays theirs.
    std::vector<xcb_void_cookie_t> combinations;
    for (const xcb_keycode_t keycode : contested)
        for (unsigned modifiers = 0; modifiers < modifierCombinations; ++modifiers)
            combinations.push_back(xcb_grab_key_checked(connection_, 0, root_,
                                                        static_cast<uint16_t>(modifiers), keycode,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    for (const xcb_void_cookie_t cookie : combinations) {
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        if (error != nullptr && error->error_code != XCB_ACCESS) refused = true;
        std::free(error);
    }
    return !refused;
}

bool DesktopInput::grabPointer() {
    constexpr uint16_t mask =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    auto* pointer =
        xcb_grab_pointer_reply(connection_,
                               xcb_grab_pointer(connection_, 0, root_, mask, XCB_GRAB_MODE_ASYNC,
                                                XCB_GRAB_MODE_ASYNC, root_, cursor_, XCB_CURRENT_TIME),
                               nullptr);
    const bool taken = pointer != nullptr && pointer->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(pointer);
    return taken;
}

// Asked without taking anything: a keyboard grab on a window that is never shown is answered
// "already grabbed" while another client holds the keyboard and "not viewable" otherwise, ours
// included, and grants nothing either way.
bool DesktopInput::keyboardHeldElsewhere() {
    if (probe_ == 0) {
        probe_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe_, root_, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    auto* reply = xcb_grab_keyboard_reply(
        connection_,
        xcb_grab_keyboard(connection_, 0, probe_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    const int status = reply != nullptr ? int(reply->status) : int(XCB_GRAB_STATUS_ALREADY_GRABBED);
    std::free(reply);
    // A server that grants it after all gets it back at once.
    if (status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
    return status == XCB_GRAB_STATUS_ALREADY_GRABBED || status == XCB_GRAB_STATUS_FROZEN;
}

} // namespace kestrane::ui
