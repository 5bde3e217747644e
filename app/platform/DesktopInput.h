#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace kestrane::ui {

// The person's input on the X11 desktop, over a connection of its own: the idle time (screen-saver
// extension), the pointer nudge (two XTest moves), the screen saver's suspension, the key state
// and the grabs of the screen-cleaning lock. Being allowed to act on input means having an X11
// display; a Wayland session allows none of it. One thread at a time; `setGrabbed(false)` and
// `flush` may be called from another thread while the owner does not use the object.
class DesktopInput {
public:
    // The desktop's X11 display; nothing without one (or on Wayland).
    static std::unique_ptr<DesktopInput> connect();
    // Whether input may be read and sent on the person's behalf.
    static bool isTrusted();

    ~DesktopInput();
    DesktopInput(const DesktopInput&) = delete;
    DesktopInput& operator=(const DesktopInput&) = delete;

    // Seconds since the last input; 0 when unknown.
    double idleSeconds();
    // One point right, then back.
    void nudgePointer();
    // Keeps the screen saver (and display blanking) off while suspended and this connection lives.
    bool suspendScreenSaver(bool suspended);

    // Whether the keys are down now, from the server's key map.
    struct Keys {
        bool escape = false;
        bool super = false;
    };
    std::optional<Keys> keys();
    // The keys' state after each press and release of Escape or Super that the grabs delivered
    // since the last call, in order, so that a chord pressed and let go between two looks at the
    // key map still counts; a key's automatic repeats are left out. At an Escape event Super is
    // down when the event's modifiers say so, a Super held since before the grabs included.
    std::vector<Keys> keyChanges();
    // Takes (or gives back) the keyboard and the pointer for the whole screen, the pointer shown
    // as an empty cursor. Every key is taken but those of sound, media, brightness and power, which
    // keep reaching whoever listens for them. False when the keyboard is held by another client or
    // a grab is refused; a half-taken grab is given back.
    bool setGrabbed(bool grabbed);
    // Whether the grabs are still in force (another client may take the pointer or the whole
    // keyboard when it maps a grab); when not, they are given back.
    bool holdsGrabs();
    int fileDescriptor() const;

private:
    DesktopInput(xcb_connection_t* connection, int screen);
    std::vector<unsigned char> keycodes(const std::function<bool(unsigned keysym)>& matches);
    std::vector<unsigned char> keycodes(unsigned keysym);
    bool grabKeys();
    bool grabPointer();
    bool keyboardHeldElsewhere();
    void learnChordKeys();

    xcb_connection_t* connection_;
    unsigned root_ = 0;
    unsigned cursor_ = 0;
    unsigned probe_ = 0;
    bool grabbed_ = false;
    bool knowsChordKeys_ = false;
    std::vector<unsigned char> escapeCodes_;
    std::vector<unsigned char> superCodes_;
    // The modifier bits Super sets in an event's state.
    unsigned superModifiers_ = 0;
    bool escapeDown_ = false;
};

} // namespace kestrane::ui
