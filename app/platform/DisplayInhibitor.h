#pragma once

#include <QString>
#include <memory>

namespace kestrane::ui {

class DesktopInput;

// Keeps the display from blanking: the desktop portal's idle inhibition (a Wayland desktop offers
// little else), else the desktop's screen-saver service (org.freedesktop.ScreenSaver.Inhibit), else
// the X server's screen-saver suspension. Released when destroyed.
class DisplayInhibitor {
public:
    // Nothing when neither way is available. An empty address means the session bus.
    static std::unique_ptr<DisplayInhibitor> take(const QString& why, const QString& busAddress = {});
    ~DisplayInhibitor();
    DisplayInhibitor(const DisplayInhibitor&) = delete;
    DisplayInhibitor& operator=(const DisplayInhibitor&) = delete;

private:
    DisplayInhibitor() = default;
    QString busAddress_;
    // The portal's request handle; closing it ends the inhibition.
    QString request_;
    unsigned cookie_ = 0;
    bool byService_ = false;
    std::unique_ptr<DesktopInput> suspended_;
};

} // namespace kestrane::ui
