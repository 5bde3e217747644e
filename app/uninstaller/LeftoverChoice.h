#pragma once

#include "engine/foundation/InstalledApp.h"
#include "engine/startup/LaunchItem.h"
#include "engine/startup/ProtectedLabels.h"
#include "engine/uninstaller/Leftover.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane::ui {

// The chosen app with its leftovers and the user's choice among them, in one of two modes:
// uninstalling (the app goes with what is chosen) or resetting (the app stays, and what goes only
// with it cannot be chosen). Launch jobs of the app's own bundle follow the mode, never a click.
class LeftoverChoice {
public:
    const std::optional<InstalledApp>& app() const { return app_; }
    const std::vector<Leftover>& leftovers() const { return leftovers_; }
    const std::set<std::string>& chosenIDs() const { return chosen_; }
    const std::set<std::string>& bundleJobs() const { return bundleJobs_; }
    bool removesApp() const { return removesApp_; }

    // A new app (or none) in a mode, with nothing found yet.
    void start(std::optional<InstalledApp> app, bool keepingApp);
    // The search's finds: the preselected ones and the app's own jobs chosen, in the current mode.
    void found(std::vector<Leftover> leftovers, const ProtectedLabels& labels);
    // The app went: nothing is chosen any more.
    void drop();

    // Whether the mode or the choice changed.
    bool setRemovesApp(bool on);
    // The leftover with the partners it starts with; whether the choice changed.
    bool setChosen(const Leftover& leftover, bool on);
    // Keeps of `before` what is listed now; whether the choice changed.
    bool keepListed(const std::set<std::string>& before);
    bool selectAll();
    bool deselectAll();

    // What select-all adds, and every listed id.
    std::set<std::string> preselectable() const;
    std::set<std::string> listedIDs() const;
    // The listed leftovers the user chose, in list order.
    std::vector<Leftover> chosen() const;
    // What the main button removes: the app when it goes, and the chosen leftovers.
    std::int64_t chosenSize() const;
    // "none", "some" or "all" of what select-all would choose.
    std::string state() const;

    // The launch jobs among the leftovers that may be addressed, in leftover order.
    static std::vector<LaunchItem> launchItems(const std::vector<Leftover>& leftovers,
                                               const ProtectedLabels& labels);
    // The ids of system launch jobs whose program lies inside the app.
    static std::set<std::string> bundleJobs(const InstalledApp& app, const std::vector<Leftover>& leftovers,
                                            const ProtectedLabels& labels);

private:
    bool change(std::set<std::string> chosen);

    std::optional<InstalledApp> app_;
    std::vector<Leftover> leftovers_;
    std::set<std::string> chosen_;
    std::set<std::string> bundleJobs_;
    bool removesApp_ = true;
};

} // namespace kestrane::ui
