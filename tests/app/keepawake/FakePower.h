/*
 * Lets a test play the machine behind the keep-awake code without touching the real one. The test
 * sets the input fields of a shared FakeMachine; FakePower answers queries from them and writes
 * back which calls came in and what is held. Watches run the other way: FakePower stores the
 * callback in the machine, the test fires it by hand, and destroying the returned watch empties it
 * again. FakePower and its watches refer to the machine without owning it, so it must outlive
 * them.
 */
#pragma once

#include "app/core/keepawake/KeepAwakePower.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestrane::ui::keepawaketest {

// What the fake power objects of one test share: the machine they pretend to be, and what the
// controller asked of it.
struct FakeMachine {
    bool refusesSystem = false;
    bool refusesDisplay = false;
    double idle = 0;
    bool mayMove = true;
    PowerState power{0.5, false};
    std::optional<std::string> front;
    // bundle identifier -> pids of its instances
    std::map<std::string, std::set<pid_t>> running;

    std::vector<std::string> calls; // "hold:1", "release", "nudge"
    bool systemHeld = false;
    bool displayHeld = false;
    // These four are empty while no watch of their kind is live, and calling an empty one throws.
    // Each kind has a single slot, which a second watch would overwrite.
    std::function<void(pid_t)> quit;
    std::function<void()> frontChanged;
    std::function<void()> powerChanged;
    std::function<void(bool lost)> displayEnded;
    // Watches alive right now; back at 0 once their owners have dropped them.
    int watches = 0;
};

class FakePower final : public KeepAwakePower {
public:
    explicit FakePower(FakeMachine& machine) : machine_(machine) {}

    class CountedWatch final : public Watch {
    public:
        explicit CountedWatch(FakeMachine& machine, std::function<void()> clear)
            : machine_(machine), clear_(std::move(clear)) {
            ++machine_.watches;
        }
        ~CountedWatch() override {
            --machine_.watches;
            clear_();
        }

    private:
        FakeMachine& machine_;
        std::function<void()> clear_;
    };

    bool hold(bool display) override {
        // Recorded before anything can refuse, so failed attempts appear in `calls` too.
        machine_.calls.push_back(display ? "hold:1" : "hold:0");
        // A system hold already in place is kept, so `refusesSystem` matters only when it has to
        // be taken anew.
        if (!machine_.systemHeld) {
            if (machine_.refusesSystem) return false;
            machine_.systemHeld = true;
        }
        if (!display) {
            machine_.displayHeld = false;
            return true;
        }
        // A refused display gives up the system hold as well: after a successful `hold(false)`, a
        // refused `hold(true)` leaves nothing held.
        if (machine_.refusesDisplay) {
            machine_.systemHeld = machine_.displayHeld = false;
            return false;
        }
        machine_.displayHeld = true;
        return true;
    }
    void release() override {
        machine_.calls.push_back("release");
        machine_.systemHeld = machine_.displayHeld = false;
    }
    double idleSeconds() override { return machine_.idle; }
    bool mayMovePointer() override { return machine_.mayMove; }
    void nudgePointer() override { machine_.calls.push_back("nudge"); }
    PowerState readPower() override { return machine_.power; }
    std::vector<KeepAwakeApp> runningApps() override {
        std::vector<KeepAwakeApp> apps;
        // An identifier with no pids left counts as not running. The identifier also serves as the
        // app's name.
        for (const auto& [id, pids] : machine_.running)
            if (!pids.empty()) apps.push_back({id, id});
        return apps;
    }
    // With pids 7 and 8, excluding 7 still gives true; with 7 alone it gives false.
    bool isRunning(const std::string& bundleID, std::optional<pid_t> excluding) override {
        const auto found = machine_.running.find(bundleID);
        if (found == machine_.running.end()) return false;
        for (const pid_t pid : found->second)
            if (!excluding || pid != *excluding) return true;
        return false;
    }
    std::optional<std::string> frontmostBundleID() override { return machine_.front; }
    bool isDemo() const override { return false; }
    std::unique_ptr<Watch> watchQuit(const std::string&, std::function<void(pid_t)> ended) override {
        machine_.quit = std::move(ended);
        // The cleanup captures the machine and not `this`, so a watch may outlive the FakePower
        // that made it.
        return std::make_unique<CountedWatch>(machine_, [&machine = machine_] { machine.quit = nullptr; });
    }
    std::unique_ptr<Watch> watchFront(std::function<void()> changed) override {
        machine_.frontChanged = std::move(changed);
        return std::make_unique<CountedWatch>(machine_,
                                              [&machine = machine_] { machine.frontChanged = nullptr; });
    }
    std::unique_ptr<Watch> watchPowerSource(std::function<void()> changed) override {
        machine_.powerChanged = std::move(changed);
        return std::make_unique<CountedWatch>(machine_,
                                              [&machine = machine_] { machine.powerChanged = nullptr; });
    }
    std::unique_ptr<Watch> watchDisplayHold(std::function<void(bool)> ended) override {
        machine_.displayEnded = std::move(ended);
        return std::make_unique<CountedWatch>(machine_,
                                              [&machine = machine_] { machine.displayEnded = nullptr; });
    }

private:
    FakeMachine& machine_;
};

} // namespace kestrane::ui::keepawaketest
