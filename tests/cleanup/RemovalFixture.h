#pragma once

#include "tests/fixtures/HelperProcess.h"

#include "engine/cleanup/ScanContext.h"
#include "engine/foundation/PrivilegedService.h"
#include "engine/startup/ExtensionSystem.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/TempDir.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Shared by the removal-routine tests: a context over a fixture home and a fixture system root,
// a scripted extension system, and the real helper daemon on a socket of the test's own.
namespace kestrane::removaltest {

// launchd, login items and the Dock as a test scripts them; records what it was asked to do.
class ScriptedExtensions final : public ExtensionSystem {
public:
    std::optional<std::vector<LoginItem>> loginItems() override;
    bool removeLoginItem(const std::string& path) override;
    bool removeLoginItem(std::uint32_t id) override;
    bool addLoginItem(const std::string& path, bool hidden) override;
    std::optional<LoadedJob> loadedJob(std::string_view label, const LaunchDomain& domain) override;
    LoadedJobRead readLoadedJob(std::string_view label, const LaunchDomain& domain) override;
    std::optional<Data> dockPreferences() override;
    DockImport importDockPreferences(const Data& preferences) override;
    CommandResult apply(const SystemChange& change, std::stop_token stop = {}) override;
    std::string command(const SystemChange& change) const override;
    bool unregisterApp(const std::filesystem::path& app) override;

    // launchd's answers by label: loaded from a path, or not loaded (the default).
    void loadJob(const std::string& label, std::optional<std::string> path);
    void unloadJob(const std::string& label);

    std::vector<SystemChange> applied() const;
    std::vector<std::filesystem::path> unregistered() const;
    int launchdQuestions() const;
    // The exit code every apply answers; 0 unloads the stopped job.
    int applyExitCode = 0;

private:
    mutable std::mutex lock_;
    std::map<std::string, std::optional<std::string>> loaded_;
    std::vector<SystemChange> applied_;
    std::vector<std::filesystem::path> unregistered_;
    int launchdQuestions_ = 0;
};

// A fixture home and a fixture system root (with the macOS launchd folders, so the protected
// labels are complete) and a context over them whose Finder and helper are not reachable.
struct RemovalWorld {
    RemovalWorld();

    testing::MacTree home{testing::MacTree::Kind::home};
    testing::MacTree system{testing::MacTree::Kind::systemRoot};
    std::shared_ptr<ScriptedExtensions> extensions = std::make_shared<ScriptedExtensions>();
    // Canonical forms, as the policies name them.
    std::filesystem::path homePath;
    std::filesystem::path rootPath;
    // Where the history lives (inside the fixture home).
    std::filesystem::path historyFile;

    // A context over the fixture folders; `trash` replaces the cleaner's move step when given.
    ScanContext context(Cleaner::MoveToTrash trash = {}) const;
    // The history file as written, parsed strictly; throws when it is not valid JSON.
    nlohmann::json historyJson() const;
};

// The helper daemon started as root over a system root, on a socket in a folder of its own,
// serving this test binary; reached through the app's client. Killed when the object goes.
class RunningHelper {
public:
    explicit RunningHelper(const std::filesystem::path& systemRoot);
    ~RunningHelper();
    RunningHelper(const RunningHelper&) = delete;
    RunningHelper& operator=(const RunningHelper&) = delete;

    // Whether the daemon came up and answers.
    bool ready() const { return ready_; }
    std::string errors() const;
    std::shared_ptr<PrivilegedService> client() const { return client_; }
    // The privileged remover's run step through the daemon; counts the runs.
    ScanContext::PrivilegedRun run();
    int runs() const { return *runs_; }

private:
    testing::TempDir dir_{"helper"};
    std::unique_ptr<testing::HelperProcess> process_;
    bool ready_ = false;
    std::shared_ptr<PrivilegedService> client_;
    std::shared_ptr<int> runs_ = std::make_shared<int>(0);
};

} // namespace kestrane::removaltest
