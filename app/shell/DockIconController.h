#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <vector>

class QWindow;

// Kept out of the header: the meta-object compiler cannot read the store's value type.
namespace kestrane {
class PreferenceStore;
}

namespace kestrane::ui {

// Whether the app shows itself in the task bar: regular (task-bar entry) or
// accessory (none).
enum class ActivationPolicy { regular, accessory };

// What the rule needs to know of one window.
struct WindowState {
    // Identifies the window, so a closing one can be left out.
    const void* identity = nullptr;
    // A main-capable window (the main window, the settings); panels are not.
    bool canBecomeMain = false;
    bool isMinimized = false;
    bool isVisible = false;
};

// The toggle "Im Hintergrund ohne Dock-Symbol" and the test for an open window.
struct DockIconSetting {
    static constexpr std::string_view hidesKey = "HidesDockIconInBackground";
    // The stored choice; off when never chosen.
    static bool stored(const PreferenceStore& defaults);
    // The toggle reads on only while the monitor is shown; writing stores the
    // value unchanged.
    static bool shownValue(bool stored, bool showsMenuBar);
    // Whether a main-capable (or minimized) window other than `closing` is
    // visible or minimized.
    static bool hasOpenWindow(const std::vector<WindowState>& windows, const void* closing);
};

// Lets the app run without a task-bar presence while no main window is open,
// when the user asked for that and the tray monitor is shown. Applied when a
// main-capable window gets the focus or closes, and when the settings change
// after a window was seen. Main thread only.
class DockIconController : public QObject {
    Q_OBJECT

public:
    using Windows = std::function<std::vector<WindowState>()>;
    using IsAppHidden = std::function<bool()>;
    using Apply = std::function<void(ActivationPolicy)>;

    // The defaults list the application's top-level windows, never call the app
    // hidden and only record the policy: the desktops here have no dock, and a
    // task-bar entry exists only for a window that is shown.
    explicit DockIconController(PreferenceStore& defaults, Windows windows = {}, IsAppHidden isAppHidden = {},
                                Apply apply = {}, QObject* parent = nullptr);

    // Watches focus changes and closing windows; idempotent.
    void start();
    // Computes the policy, leaving out the closing window, and applies it.
    void update(const void* closing = nullptr);
    // The rule itself.
    static ActivationPolicy policy(bool hides, bool showsMenuBar, bool hasOpenWindow, bool isAppHidden);

    bool hasSeenWindow() const { return hasSeenWindow_; }
    void setHasSeenWindow(bool value) { hasSeenWindow_ = hasSeenWindow_ || value; }
    // The settings changed: applied again once a window was seen.
    void defaultsChanged();

    // The policy last applied (regular from launch).
    ActivationPolicy current() const { return current_; }

    static std::vector<WindowState> applicationWindows();
    static WindowState stateOf(const QWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowEvent(const QWindow* window, bool closing);

    PreferenceStore& defaults_;
    Windows windows_;
    IsAppHidden isAppHidden_;
    Apply apply_;
    bool started_ = false;
    bool hasSeenWindow_ = false;
    ActivationPolicy current_ = ActivationPolicy::regular;
};

} // namespace kestrane::ui
