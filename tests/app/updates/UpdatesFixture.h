#pragma once

#include "app/core/IgnoreList.h"
#include "app/core/settings/UserDefaults.h"
#include "app/updates/UpdatesModel.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/TempDir.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::ui::updatestest {

// An upgrade through Homebrew as the checker offers it.
inline CommandAction upgrade(const std::string& cask) {
    CommandAction command;
    command.id = "brew-upgrade-" + cask;
    command.title = cask + " aktualisieren";
    command.detail = "Homebrew lädt die neue Version.";
    command.executable = "/opt/homebrew/bin/brew";
    command.arguments = {"upgrade", "--cask", cask};
    return command;
}

// Without an identifier the name is appended to "com.example." with its case kept, so "Player"
// becomes com.example.Player. The path is made up; no folder is created.
inline InstalledApp app(const std::string& name, const std::string& bundleID = {}) {
    InstalledApp made;
    made.url = "/Applications/" + name + ".app";
    made.name = name;
    made.bundleID = bundleID.empty() ? "com.example." + name : bundleID;
    made.version = "1.0";
    return made;
}

inline UpdateCheckResult available(InstalledApp of, std::vector<UpdateAction> actions,
                                   UpdateSource source = UpdateSource::homebrew) {
    AppUpdate update;
    update.source = source;
    update.installedVersion = of.version;
    update.latestVersion = "2.0";
    update.isUpdateAvailable = true;
    update.actions = std::move(actions);
    // Moved from here at the earliest, because the installed version was read from it above.
    return {std::move(of), UpdateChecked{std::move(update)}};
}

inline UpdateCheckResult brewUpdate(const std::string& name) {
    return available(app(name), {RunCommand{upgrade(name)}});
}

inline UpdateCheckResult failed(InstalledApp of, UpdateSource source, std::string reason) {
    return {std::move(of), UpdateFailed{source, std::move(reason)}};
}

// Update commands that end when the test says so, in the order they started; all on the GUI thread.
class HeldRunner {
public:
    // Returns without calling done, so the model sees the command as running until finish().
    void start(const CommandAction& command, std::function<void(CommandResult)> done) {
        started.push_back(command.id);
        pending.push_back(std::move(done));
    }
    // Ends the oldest command still running.
    void finish(CommandResult result = CommandResult(0, "")) {
        // Taken off the queue before it is called, since done may start the next command of a
        // batch and push to the same queue. At least one command must be pending.
        auto done = std::move(pending.front());
        pending.pop_front();
        done(std::move(result));
    }

    std::vector<std::string> started;
    std::deque<std::function<void(CommandResult)>> pending;
};

// Checks that answer the report the test set; one that is told to wait holds its worker until
// the test lets it go.
class ScriptedCheck {
public:
    // The stop token is ignored: a cancelled check still returns its report, and the model has to
    // drop it.
    UpdateReport operator()(const std::vector<InstalledApp>& apps, std::stop_token) {
        std::unique_lock lock(mutex_);
        // Recorded before the wait, so checks() rises while the check is still held.
        checked_.push_back(apps);
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
        return report_;
    }
    void answer(UpdateReport report) {
        std::lock_guard lock(mutex_);
        report_ = std::move(report);
    }
    void hold(bool holding) {
        std::lock_guard lock(mutex_);
        holding_ = holding;
        changed_.notify_all();
    }
    std::size_t checks() const {
        std::lock_guard lock(mutex_);
        return checked_.size();
    }
    std::vector<InstalledApp> lastApps() const {
        std::lock_guard lock(mutex_);
        return checked_.empty() ? std::vector<InstalledApp>{} : checked_.back();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    UpdateReport report_;
    std::vector<std::vector<InstalledApp>> checked_;
    bool holding_ = false;
};

// Installed apps in a fixture app folder, an ignore list, and the model over both with a scripted
// check and held commands.
struct World {
    // Order matters: the ignore list needs the defaults, which need the settings folder, and the
    // context needs the tree.
    testing::MacTree tree;
    testing::TempDir settings{"settings"};
    UserDefaults defaults{settings.path() / "defaults.json"};
    IgnoreList ignoreList{defaults};
    std::shared_ptr<ScriptedCheck> check = std::make_shared<ScriptedCheck>();
    HeldRunner runner;
    ScanContext context = testing::fixtureContext({tree / "home", {tree / "Applications"}, tree / "root"});

    World() { tree.folder("home/Library"); }

    UpdatesServices sources() {
        UpdatesServices made;
        // Holds its own share of the check, whereas the command runner below points into this
        // World, which must outlive its models.
        made.checkApps = [check = check](const std::vector<InstalledApp>& apps, std::stop_token stop) {
            return (*check)(apps, std::move(stop));
        };
        made.runCommand = [this](const CommandAction& command, std::function<void(CommandResult)> done) {
            runner.start(command, std::move(done));
        };
        return made;
    }
    std::unique_ptr<UpdatesModel> model(bool withIgnore = true) {
        return std::make_unique<UpdatesModel>(
            context, withIgnore ? std::optional(IgnoreScope{&ignoreList, IgnoreArea::updates}) : std::nullopt,
            sources());
    }
};

} // namespace kestrane::ui::updatestest
