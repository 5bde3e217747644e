#pragma once

#include "app/core/keepawake/KeepAwakePower.h"
#include "app/kit/RunningApplication.h"
#include "app/platform/DisplayInhibitor.h"
#include "app/platform/SleepInhibitor.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestrane::ui {

// The keep-awake power of this desktop: logind's inhibitor for the system, the desktop portal or
// the screen-saver service (or the X server's suspension) for the display, asked without waiting, X11 for
// input and the front window, UPower for the power source, pidfds for an app's end.
class LiveKeepAwakePower final : public KeepAwakePower {
public:
    static constexpr const char* systemReason = "Kestrane hält den Rechner wach";
    static constexpr const char* displayReason = "Kestrane hält den Bildschirm wach";

    // Where the services are reached; each default is the live one.
    struct Services {
        QString systemBus;  // empty: the system bus
        QString sessionBus; // empty: the session bus
        std::function<std::vector<RunningApplication>()> applications;
        std::function<PowerState()> readPower = [] { return PowerState::read(); };
        std::function<std::optional<pid_t>()> activeProcess;
        // How long the display hold waits for one service before it asks the next.
        std::chrono::milliseconds displayPatience = std::chrono::seconds(3);
    };

    LiveKeepAwakePower();
    explicit LiveKeepAwakePower(Services services);
    ~LiveKeepAwakePower() override;

    bool hold(bool display) override;
    void release() override;
    // Whether a display hold is in force now: granted, not only asked for.
    bool holdsDisplay() const;
    double idleSeconds() override;
    bool mayMovePointer() override;
    void nudgePointer() override;
    PowerState readPower() override { return services_.readPower(); }
    std::vector<KeepAwakeApp> runningApps() override;
    bool isRunning(const std::string& bundleID, std::optional<pid_t> excluding) override;
    std::optional<std::string> frontmostBundleID() override;
    bool isDemo() const override { return false; }
    std::unique_ptr<Watch> watchQuit(const std::string& bundleID, std::function<void(pid_t)> ended) override;
    std::unique_ptr<Watch> watchFront(std::function<void()> changed) override;
    std::unique_ptr<Watch> watchPowerSource(std::function<void()> changed) override;
    std::unique_ptr<Watch> watchDisplayHold(std::function<void(bool lost)> ended) override;

    // The regular apps, each once, without this app, sorted by name the way people read names
    // (case ignored, numbers by value).
    static std::vector<KeepAwakeApp> regularApps(const std::vector<RunningApplication>& running,
                                                 const std::optional<std::string>& ownBundleID);

private:
    Services services_;
    std::optional<SleepInhibitor> system_;
    std::unique_ptr<DisplayInhibitor> display_;
    std::function<void(bool)> displayEnded_;
};

} // namespace kestrane::ui
