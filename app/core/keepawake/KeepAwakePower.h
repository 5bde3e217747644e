#pragma once

#include "engine/monitors/PowerState.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrane {

// A running app a session can wait for.
struct KeepAwakeApp {
    std::string bundleID;
    std::string name;
    bool operator==(const KeepAwakeApp&) const = default;
};

// Everything a keep-awake session needs of the system: the hold that keeps the machine (and
// optionally the display) awake, the idle time and the pointer nudge, the power source, the
// running apps, and the watches that tell a session about changes. The controller makes one per
// session and calls it on the main thread only.
class KeepAwakePower {
public:
    // A watch in force; destroying it ends the watching.
    class Watch {
    public:
        virtual ~Watch() = default;
    };

    virtual ~KeepAwakePower() = default;

    // Takes the system hold (once) and the display hold while `display`, dropping a display hold
    // when not. False when the hold is not in force; a display hold refused at once releases both.
    // A display hold may also be asked for without waiting for the answer: one that is refused or
    // lost later is told through watchDisplayHold.
    virtual bool hold(bool display) = 0;
    // Releases whatever is held.
    virtual void release() = 0;
    // Seconds since the person's last input.
    virtual double idleSeconds() = 0;
    // Whether the pointer may be moved on the person's behalf.
    virtual bool mayMovePointer() = 0;
    // Moves the pointer one point right and back.
    virtual void nudgePointer() = 0;
    virtual PowerState readPower() = 0;
    // The regular apps other than this one, each once, sorted by name.
    virtual std::vector<KeepAwakeApp> runningApps() = 0;
    // Whether an instance of the app runs other than the process `excluding`.
    virtual bool isRunning(const std::string& bundleID, std::optional<pid_t> excluding) = 0;
    virtual std::optional<std::string> frontmostBundleID() = 0;
    virtual bool isDemo() const = 0;

    // Calls `ended` with the process id as each instance of the app ends. Nothing when it cannot
    // be watched.
    virtual std::unique_ptr<Watch> watchQuit(const std::string& bundleID,
                                             std::function<void(pid_t)> ended) = 0;
    // Calls `changed` when another app may have come to the front.
    virtual std::unique_ptr<Watch> watchFront(std::function<void()> changed) = 0;
    // Calls `changed` when the power source may have changed; nothing without a source of
    // such notices.
    virtual std::unique_ptr<Watch> watchPowerSource(std::function<void()> changed) = 0;
    // Calls `ended` from the event loop when a display hold that hold() accepted ends later:
    // `lost` when it had been in force (its service went away and no other took over), otherwise
    // it was refused. The system hold stays. Nothing where display holds are answered at once.
    virtual std::unique_ptr<Watch> watchDisplayHold(std::function<void(bool lost)> ended) = 0;
};

// The power object of demonstrations and tests: everything in memory, every hold succeeds and
// nothing is watched.
class DemoKeepAwakePower final : public KeepAwakePower {
public:
    static const std::vector<KeepAwakeApp>& apps();

    // Absent: nothing held; otherwise the display argument of the last hold.
    std::optional<bool> heldDisplay;
    long long nudges = 0;
    double idle = 0;
    bool mayMove = true;
    PowerState power{0.82, false};

    bool hold(bool display) override;
    void release() override { heldDisplay.reset(); }
    double idleSeconds() override { return idle; }
    bool mayMovePointer() override { return mayMove; }
    void nudgePointer() override { ++nudges; }
    PowerState readPower() override { return power; }
    std::vector<KeepAwakeApp> runningApps() override { return apps(); }
    bool isRunning(const std::string& bundleID, std::optional<pid_t> excluding) override;
    std::optional<std::string> frontmostBundleID() override { return std::nullopt; }
    bool isDemo() const override { return true; }
    std::unique_ptr<Watch> watchQuit(const std::string&, std::function<void(pid_t)>) override {
        return nullptr;
    }
    std::unique_ptr<Watch> watchFront(std::function<void()>) override { return nullptr; }
    std::unique_ptr<Watch> watchPowerSource(std::function<void()>) override { return nullptr; }
    std::unique_ptr<Watch> watchDisplayHold(std::function<void(bool)>) override { return nullptr; }
};

} // namespace kestrane
