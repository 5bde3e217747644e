/*
 * Stands in for the system's extension services in tests: a test fills the public fields with
 * answers, runs the code it checks and then reads the recorded calls back. One mutex guards the
 * scripted reads and the records, so calls may arrive on several threads. The test touches the
 * fields without that lock, so it does so before such calls begin or after they have ended.
 * Applying a change or removing a login item is recorded but alters no later answer; a Dock import
 * does feed back into the next read.
 */
#pragma once

#include "engine/extensions/ExtensionSystem.h"

#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace kestrane::testing {

// An extension system that answers from a script and records what it was asked to do. launchd
// answers per "domain/label"; an unscripted label is unreadable. Login-item reads are served from
// a queue (the last answer repeats), the Dock keeps the data it was last given.
class ScriptedExtensionSystem : public ExtensionSystem {
public:
    // A missing key and a key that holds nullopt give the same answer in loadedJob.
    std::map<std::string, std::optional<LoadedJob>> jobs;
    std::vector<std::string> askedJobs;
    std::vector<SystemChange> applied;
    CommandResult applyResult{0, ""};

    // A nullopt element scripts one failed read; an empty queue makes each read fail.
    std::deque<std::optional<std::vector<LoginItem>>> loginItemReads;
    int loginItemReadCount = 0;
    std::vector<std::uint32_t> removedLoginItemIDs;

    std::optional<Data> dock;
    // Takes effect once an import has been recorded, so reads before the first import still return
    // dock.
    bool dockUnreadableAfterImport = false;
    DockImport importOutcome = DockImport::restarted;
    std::vector<Data> imported;
    int dockReadCount = 0;

    void setJob(const LaunchDomain& domain, const std::string& label, std::optional<LoadedJob> answer) {
        jobs[domain.name() + "/" + label] = std::move(answer);
    }

    std::optional<std::vector<LoginItem>> loginItems() override {
        std::lock_guard guard(lock_);
        ++loginItemReadCount;
        if (loginItemReads.empty()) return std::nullopt;
        auto answer = loginItemReads.front();
        // Keeps the last element: with A and B queued, three reads give A, B, B.
        if (loginItemReads.size() > 1) loginItemReads.pop_front();
        return answer;
    }
    bool removeLoginItem(const std::string&) override { return false; }
    bool removeLoginItem(std::uint32_t id) override {
        std::lock_guard guard(lock_);
        removedLoginItemIDs.push_back(id);
        // The queued reads stay as they are, so a test that expects the item to be gone scripts
        // the shorter list itself.
        return true;
    }
    bool addLoginItem(const std::string&, bool) override { return false; }
    std::optional<std::filesystem::path> loginItemFile(std::uint32_t) override { return std::nullopt; }
    DisabledLoginItemsStore disabledLoginItems() const override {
        return DisabledLoginItemsStore("/nonexistent/disabled-login-items.json");
    }
    std::optional<std::map<std::string, bool>> launchOverrides(const LaunchDomain&) override {
        return std::nullopt;
    }
    std::optional<std::vector<AppExtension>> appExtensions() override { return std::nullopt; }

    std::optional<LoadedJob> loadedJob(std::string_view label, const LaunchDomain& domain) override {
        std::lock_guard guard(lock_);
        const std::string key = domain.name() + "/" + std::string(label);
        askedJobs.push_back(key);
        const auto found = jobs.find(key);
        return found == jobs.end() ? std::nullopt : found->second;
    }
    LoadedJobRead readLoadedJob(std::string_view label, const LaunchDomain& domain) override {
        // Takes no lock here because loadedJob takes it, and a std::mutex must not be locked twice
        // by one thread. The question is recorded there too, once.
        return LoadedJobRead::answered(loadedJob(label, domain));
    }

    std::optional<Data> dockPreferences() override {
        std::lock_guard guard(lock_);
        ++dockReadCount;
        if (dockUnreadableAfterImport && !imported.empty()) return std::nullopt;
        return dock;
    }
    DockImport importDockPreferences(const Data& preferences) override {
        std::lock_guard guard(lock_);
        // Recorded before the outcome is looked at, so a failed import counts here too and also
        // triggers dockUnreadableAfterImport.
        imported.push_back(preferences);
        if (importOutcome != DockImport::failed) dock = preferences;
        return importOutcome;
    }

    CommandResult apply(const SystemChange& change, std::stop_token = {}) override {
        std::lock_guard guard(lock_);
        applied.push_back(change);
        return applyResult;
    }
    std::string command(const SystemChange& change) const override { return change.command(); }
    bool unregisterApp(const std::filesystem::path&) override { return false; }

private:
    std::mutex lock_;
};

} // namespace kestrane::testing
