#pragma once

#include <QObject>
#include <QRect>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct xcb_connection_t;
class QSocketNotifier;

namespace kestrane::ui {

// The X11 desktop's windows as the window manager announces them: the process of the active
// window (_NET_ACTIVE_WINDOW, then its _NET_WM_PID), the windows on screen in stacking order, and
// notices whenever the active window, the client list or the current desktop changes. Without a
// display there is no front process, no window and no notice.
class DesktopWindows : public QObject {
    Q_OBJECT

public:
    // One window on screen as the stacking list holds it.
    struct Stacked {
        std::uint32_t id = 0;
        // _NET_WM_PID; 0 when the window names none.
        std::int32_t pid = 0;
        // In root coordinates.
        QRect frame;
        bool viewable = false;
        // _NET_WM_WINDOW_OPACITY as a share; 1 when absent.
        double opacity = 1.0;
        // Override-redirect, tooltip, menu and notification windows 101, docks 25, windows kept
        // above 3, others 0.
        int layer = 0;
        // The suite's bundle identifier the window carries (_KESTRANE_BUNDLE_ID).
        std::optional<std::string> bundleID;
        bool operator==(const Stacked&) const = default;
    };

    explicit DesktopWindows(QObject* parent = nullptr);
    ~DesktopWindows() override;

    bool isConnected() const { return connection_ != nullptr && root_ != 0; }
    std::optional<pid_t> activeProcess();
    // The viewable windows, topmost first: the root's override-redirect children, then the managed
    // windows of _NET_CLIENT_LIST_STACKING; desktop windows are left out. The requests of all
    // windows are sent before the first answer is awaited. Callable from any thread.
    std::vector<Stacked> stacking() const;
    // The processes of the managed windows (_NET_CLIENT_LIST), ascending, repeats left out.
    std::vector<std::int32_t> clientProcesses() const;

signals:
    // The active window or the client list changed.
    void frontChanged();
    void activeChanged();
    void clientsChanged();
    void desktopChanged();

private:
    void readEvents();
    // Every wait for an answer reads the socket, and with it the notices that came meanwhile: they
    // wait in the connection's queue, where the socket's watch no longer sees them, until the next
    // byte arrives. After each reading (on any thread) they are fetched on the object's own thread.
    void readEventsLater() const;
    unsigned atom(const char* name);

    xcb_connection_t* connection_ = nullptr;
    unsigned root_ = 0;
    unsigned activeAtom_ = 0;
    unsigned clientsAtom_ = 0;
    unsigned stackingAtom_ = 0;
    unsigned desktopAtom_ = 0;
    unsigned pidAtom_ = 0;
    unsigned opacityAtom_ = 0;
    unsigned typeAtom_ = 0;
    unsigned stateAtom_ = 0;
    unsigned aboveAtom_ = 0;
    unsigned bundleAtom_ = 0;
    // Window types by their layer.
    std::vector<unsigned> topTypes_;
    unsigned dockType_ = 0;
    unsigned desktopType_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace kestrane::ui
