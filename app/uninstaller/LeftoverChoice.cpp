/*
 * Keeps the set of leftover ids that go with an app or its reset, and adjusts it as the mode and
 * the list change. start sets the app and mode, found brings the list and its first choice, and
 * the setters edit a copy of the set that change stores only if it differs, so callers learn
 * whether anything needs updating. Chosen leftovers and sizes are read by walking the list, so an
 * id that is not listed adds nothing.
 */
#include "app/uninstaller/LeftoverChoice.h"

#include "app/kit/ListSelection.h"
#include "engine/startup/LaunchItemScanner.h"
#include "engine/uninstaller/BundleProcesses.h"
#include "engine/uninstaller/LeftoverFinder.h"

#include <filesystem>

namespace kestrane::ui {

// The old ids stay in chosen_ and bundleJobs_ until found replaces them; with the list empty,
// chosen returns nothing meanwhile.
void LeftoverChoice::start(std::optional<InstalledApp> app, bool keepingApp) {
    app_ = std::move(app);
    leftovers_.clear();
    removesApp_ = !keepingApp;
}

void LeftoverChoice::found(std::vector<Leftover> leftovers, const ProtectedLabels& labels) {
    leftovers_ = std::move(leftovers);
    bundleJobs_ = app_ ? bundleJobs(*app_, leftovers_, labels) : std::set<std::string>{};
    std::set<std::string> chosen = bundleJobs_;
    for (const Leftover& leftover : leftovers_)
        if (leftover.isPreselected()) chosen.insert(leftover.id());
    chosen_ = std::move(chosen);
    // The choice above is built as if the app goes. When it stays, this pass takes out the
    // bundle's jobs and whatever goes only with the app.
    if (!removesApp_) setRemovesApp(false);
}

void LeftoverChoice::drop() {
    app_.reset();
    leftovers_.clear();
}

bool LeftoverChoice::change(std::set<std::string> chosen) {
    if (chosen == chosen_) return false;
    chosen_ = std::move(chosen);
    return true;
}

// Leftovers that aren't bound to the app keep their state either way. Among the bound ones,
// switching on brings back the preselected: with A preselected and B not, both chosen, off removes
// A and B, and on returns only A. The bundle's jobs come back regardless of preselection.
bool LeftoverChoice::setRemovesApp(bool on) {
    const bool changed = removesApp_ != on;
    removesApp_ = on;
    std::set<std::string> chosen = chosen_;
    for (const Leftover& leftover : leftovers_) {
        if (!leftover.goesOnlyWithApp()) continue;
        if (!on)
            chosen.erase(leftover.id());
        else if (leftover.isPreselected())
            chosen.insert(leftover.id());
    }
    for (const std::string& id : bundleJobs_)
        if (on)
            chosen.insert(id);
        else
            chosen.erase(id);
    // change stands first so that the short circuit can't skip storing the set. A switched mode is
    // reported even when no id moved.
    return change(std::move(chosen)) || changed;
}

// Refuses, without touching the choice, a leftover that the current mode rules out. Otherwise its
// start partners are switched to the same state, since they belong together; the set absorbs an id
// that comes up twice.
bool LeftoverChoice::setChosen(const Leftover& leftover, bool on) {
    if (on && !removesApp_ && leftover.goesOnlyWithApp()) return false;
    std::set<std::string> chosen = chosen_;
    std::vector<Leftover> group = {leftover};
    for (Leftover& partner : LeftoverFinder::startPartners(leftover, leftovers_))
        group.push_back(std::move(partner));
    for (const Leftover& member : group)
        if (on)
            chosen.insert(member.id());
        else
            chosen.erase(member.id());
    return change(std::move(chosen));
}

// Replaces the choice by the overlap of both sets: with a, b, c before and b, c, d listed, b and c
// remain. A new find such as d is left unchosen even if it is preselected.
bool LeftoverChoice::keepListed(const std::set<std::string>& before) {
    std::set<std::string> kept;
    for (const std::string& id : listedIDs())
        if (before.contains(id)) kept.insert(id);
    return change(std::move(kept));
}

bool LeftoverChoice::selectAll() {
    std::set<std::string> chosen = chosen_;
    // merge only adds, so leftovers picked by hand beyond the preselected ones stay chosen.
    chosen.merge(preselectable());
    return change(std::move(chosen));
}

bool LeftoverChoice::deselectAll() {
    std::set<std::string> chosen = chosen_;
    for (const std::string& id : listedIDs())
        chosen.erase(id);
    return change(std::move(chosen));
}

std::set<std::string> LeftoverChoice::preselectable() const {
    std::set<std::string> ids;
    for (const Leftover& leftover : leftovers_)
        if (leftover.isPreselected() && (removesApp_ || !leftover.goesOnlyWithApp()))
            ids.insert(leftover.id());
    return ids;
}

std::set<std::string> LeftoverChoice::listedIDs() const {
    std::set<std::string> ids;
    for (const Leftover& leftover : leftovers_)
        ids.insert(leftover.id());
    return ids;
}

std::vector<Leftover> LeftoverChoice::chosen() const {
    std::vector<Leftover> chosen;
    for (const Leftover& leftover : leftovers_)
        if (chosen_.contains(leftover.id())) chosen.push_back(leftover);
    return chosen;
}

std::int64_t LeftoverChoice::chosenSize() const {
    std::int64_t sum = removesApp_ && app_ ? app_->size : 0;
    for (const Leftover& leftover : chosen())
        sum += leftover.item.size();
    return sum;
}

std::string LeftoverChoice::state() const {
    const ListSelection<std::string> selection{preselectable(), listedIDs()};
    return std::string(toString(selection.state(chosen_)));
}

// Folder name and kind together give the scope: a user file is a user job, while a system file is
// a daemon under LaunchDaemons and an agent for all users under LaunchAgents. Other kinds are
// skipped. Only the direct parent folder counts, so LaunchAgents/x.plist passes and
// LaunchAgents/sub/x.plist does not.
std::vector<LaunchItem> LeftoverChoice::launchItems(const std::vector<Leftover>& leftovers,
                                                    const ProtectedLabels& labels) {
    std::vector<LaunchItem> items;
    for (const Leftover& leftover : leftovers) {
        const std::string folder = leftover.item.url().parent_path().filename().string();
        if (folder != "LaunchAgents" && folder != "LaunchDaemons") continue;
        std::optional<LaunchItem::Scope> scope;
        if (leftover.kind == Leftover::Kind::file)
            scope = LaunchItem::Scope::user;
        else if (leftover.kind == Leftover::Kind::systemFile)
            scope = folder == "LaunchDaemons" ? LaunchItem::Scope::daemon : LaunchItem::Scope::allUsersAgent;
        if (!scope) continue;
        LaunchItem item = LaunchItemScanner::item(leftover.item.url(), *scope);
        if (labels.passes(item)) items.push_back(std::move(item));
    }
    return items;
}

// Narrows the leftovers to system files, keeps the jobs whose program runs from the app, and goes
// back from job to leftover by url. A job without a program, or one the labels hold back, is left
// out.
std::set<std::string> LeftoverChoice::bundleJobs(const InstalledApp& app,
                                                 const std::vector<Leftover>& leftovers,
                                                 const ProtectedLabels& labels) {
    std::vector<Leftover> system;
    for (const Leftover& leftover : leftovers)
        if (leftover.kind == Leftover::Kind::systemFile) system.push_back(leftover);
    std::set<std::filesystem::path> jobs;
    for (const LaunchItem& item : launchItems(system, labels))
        if (item.program && BundleProcesses::runs(app.url, {*item.program})) jobs.insert(item.url);
    std::set<std::string> ids;
    for (const Leftover& leftover : system)
        if (jobs.contains(leftover.item.url())) ids.insert(leftover.id());
    return ids;
}

} // namespace kestrane::ui
