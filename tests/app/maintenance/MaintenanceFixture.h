/*
 * Stands in for the developer clean-up in the maintenance tests. A test sets the actions, the
 * model reads them, measures and runs them through ScriptedTools, and the test then compares the
 * recorded ids. One mutex guards the action list and the record, so these calls may come from
 * different threads. No process is started: a measurement sleeps and returns a text built from the
 * title, and a run reports exit code 0.
 */
#pragma once

#include "app/maintenance/DeveloperTools.h"
#include "app/maintenance/MaintenanceModel.h"
#include "engine/maintenance/MaintenanceProbes.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/TempDir.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrane::ui::maintenancetest {

// The developer clean-up as a test scripts it: a list of actions that may change between loads,
// measurements that may take their time, and every run recorded.
class ScriptedTools final : public DeveloperTools {
public:
    std::vector<CommandAction> commandActions(const ScanContext&) override {
        std::lock_guard guard(lock_);
        return actions_;
    }
    Preview preview(const ScanContext&, const CommandAction& action) override {
        // Sleeps without holding lock_, so a test can swap the actions while a measurement is
        // under way.
        std::this_thread::sleep_for(previewDelay);
        return {"12 MB von " + action.title, false, std::nullopt};
    }
    CommandResult run(const ScanContext&, const CommandAction& action) override {
        std::lock_guard guard(lock_);
        ran_.push_back(action.id);
        return CommandResult(0, "");
    }
    std::optional<CommandAction> emptyTrash() const override { return emptyAction; }

    void setActions(std::vector<CommandAction> actions) {
        std::lock_guard guard(lock_);
        actions_ = std::move(actions);
    }
    std::vector<std::string> ran() const {
        std::lock_guard guard(lock_);
        return ran_;
    }

    // Not guarded by lock_, so change it while no measurement is running.
    std::chrono::milliseconds previewDelay{0};
    std::optional<CommandAction> emptyAction;

private:
    mutable std::mutex lock_;
    std::vector<CommandAction> actions_;
    std::vector<std::string> ran_;
};

inline CommandAction action(const std::string& id, const std::string& title,
                            std::vector<std::string> arguments = {}) {
    CommandAction made;
    made.id = id;
    made.title = title;
    made.detail = "Test";
    // Shows up in confirmation texts; run() here records the id and does not start it.
    made.executable = "/usr/bin/true";
    made.arguments = std::move(arguments);
    return made;
}

// Mail never runs, no tunnel, mains power, indexing on.
inline MaintenanceProbes quietProbes() {
    return MaintenanceProbes::demo();
}

} // namespace kestrane::ui::maintenancetest
