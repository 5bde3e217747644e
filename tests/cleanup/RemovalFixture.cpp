/*
 * Builds the surroundings a removal test runs in: a scripted extension system, a context over two
 * fixture trees, and a real helper daemon behind a socket. A context made by the world shares the
 * world's scripted extensions, so jobs loaded there are what a removal sees, and the changes it
 * applies can be read back afterwards. One mutex guards that scripted state. The daemon's run step
 * turns a privileged task into a job for the client and folds a missing answer into an ordinary
 * failed result; take it after ready() has answered true.
 */
#include "tests/cleanup/RemovalFixture.h"

#include "app/core/HelperClient.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/PrivilegedJob.h"
#include "platform/PrivilegedChannel.h"
#include "platform/Trash.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrane::removaltest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<std::vector<LoginItem>> ScriptedExtensions::loginItems() {
    return std::vector<LoginItem>{};
}
bool ScriptedExtensions::removeLoginItem(const std::string&) {
    return false;
}
bool ScriptedExtensions::removeLoginItem(std::uint32_t) {
    return false;
}
bool ScriptedExtensions::addLoginItem(const std::string&, bool) {
    return false;
}

std::optional<LoadedJob> ScriptedExtensions::loadedJob(std::string_view label, const LaunchDomain&) {
    const std::lock_guard guard(lock_);
    // Counts the question before the lookup, so a label that is not loaded counts as well.
    ++launchdQuestions_;
    const auto found = loaded_.find(std::string(label));
    if (found == loaded_.end()) return LoadedJob::notLoaded();
    return LoadedJob::loaded(found->second);
}

// Takes no lock itself: loadedJob locks the same non-recursive mutex, and a second lock on this
// thread would be undefined. The question is counted once, by loadedJob.
LoadedJobRead ScriptedExtensions::readLoadedJob(std::string_view label, const LaunchDomain& domain) {
    return LoadedJobRead::answered(loadedJob(label, domain));
}

std::optional<ExtensionSystem::Data> ScriptedExtensions::dockPreferences() {
    return std::nullopt;
}
DockImport ScriptedExtensions::importDockPreferences(const Data&) {
    return DockImport::failed;
}

// Records the change before the exit code matters, so refused changes show up in applied() too.
// With exit code 0 a StopJob also erases its label, and the next loadedJob for it answers not
// loaded; with another code the job stays loaded.
CommandResult ScriptedExtensions::apply(const SystemChange& change, std::stop_token) {
    const std::lock_guard guard(lock_);
    applied_.push_back(change);
    if (applyExitCode == 0)
        if (const auto* stop = change.as<SystemChange::StopJob>()) loaded_.erase(stop->label);
    return CommandResult(applyExitCode, applyExitCode == 0 ? "" : "Boot-out failed: 5: Input/output error");
}

std::string ScriptedExtensions::command(const SystemChange& change) const {
    return change.command();
}

bool ScriptedExtensions::unregisterApp(const fs::path& app) {
    const std::lock_guard guard(lock_);
    unregistered_.push_back(app);
    return true;
}

void ScriptedExtensions::loadJob(const std::string& label, std::optional<std::string> path) {
    const std::lock_guard guard(lock_);
    // Loading a label again replaces its path. An empty optional still means loaded, just without
    // a path, which differs from a label that is absent.
    loaded_.insert_or_assign(label, std::move(path));
}
void ScriptedExtensions::unloadJob(const std::string& label) {
    const std::lock_guard guard(lock_);
    loaded_.erase(label);
}
std::vector<SystemChange> ScriptedExtensions::applied() const {
    // Hands out a copy made under the lock, so the caller can walk it while further changes are
    // applied.
    const std::lock_guard guard(lock_);
    return applied_;
}
std::vector<fs::path> ScriptedExtensions::unregistered() const {
    const std::lock_guard guard(lock_);
    return unregistered_;
}
int ScriptedExtensions::launchdQuestions() const {
    const std::lock_guard guard(lock_);
    return launchdQuestions_;
}

RemovalWorld::RemovalWorld() {
    // The macOS job folders must be readable for the protected labels to be complete.
    system.folder("System/Library/LaunchDaemons");
    system.folder("System/Library/LaunchAgents");
    // The history path and both policy roots build on these canonical forms, so they are set
    // before historyFile.
    homePath = CanonicalPath::of(home.root());
    rootPath = CanonicalPath::of(system.root());
    historyFile = homePath / "Library/Application Support/Kestrane/history.json";
}

ScanContext RemovalWorld::context(Cleaner::MoveToTrash trash) const {
    const std::vector<fs::path> appFolders{rootPath / "Applications", homePath / "Applications"};
    SafetyPolicy policy(homePath, appFolders, ScanContext::claudeTempRoot(rootPath), {});
    // Captured by value in the history's callback below, which may run after this function has
    // returned.
    const fs::path widgets = homePath / "Library/Application Support/Kestrane";
    return ScanContext{
        .home = homePath,
        .appFolders = appFolders,
        .systemRoot = rootPath,
        .cleaner = Cleaner(policy, std::move(trash)),
        .history = CleanupHistory::at(historyFile, Trash::homeTrash(homePath),
                                      [widgets]() -> std::optional<fs::path> { return widgets; }),
        .iCloud = nullptr,
        .extensionSystem = extensions,
        .askFinder = [](const fs::path&,
                        std::stop_token) { return FinderTrash::Reply::error(-1, "Kein Finder im Test."); },
        .readSystemExtensions = [] { return std::optional<std::string>(); },
    };
}

nlohmann::json RemovalWorld::historyJson() const {
    std::ifstream in(historyFile, std::ios::binary);
    std::stringstream bytes;
    // A missing or empty file leaves the buffer empty, and parsing empty text throws, just as
    // damaged JSON does.
    bytes << in.rdbuf();
    return nlohmann::json::parse(bytes.str());
}

namespace {

fs::path ownProgram() {
    return fs::read_symlink("/proc/self/exe");
}

} // namespace

RunningHelper::RunningHelper(const fs::path& systemRoot) {
    const fs::path socket = dir_ / "helper.sock";
    process_ = std::make_unique<testing::HelperProcess>(
        std::vector<std::string>{"--socket", socket.string(), "--client", ownProgram().string(), "--system-root",
                                 systemRoot.string()},
        dir_ / "errors.txt");
    // Without a process there is nothing to connect to: client_ stays null and ready_ false.
    if (process_->pid() <= 0) return;

    HelperInstallation installation;
    installation.appID = "app.kestrane.Kestrane";
    installation.helperProgram = KESTRANE_HELPER_PATH;
    installation.socketPath = socket;
    installation.systemRoot = systemRoot;
    client_ = std::make_shared<HelperClient>(installation);

    // Up to 500 attempts with a wait of at most 20 ms after a failed one, so about ten seconds of
    // waiting in all. The wait doubles as the check for an ended daemon.
    for (int attempt = 0; attempt < 500 && !ready_; ++attempt) {
        try {
            PrivilegedChannel::connect(socket);
            ready_ = true;
        } catch (const PrivilegedChannel::Failure&) {
            // A daemon that ended (bad arguments, no root) never comes up.
            if (process_->wait(20ms)) return;
        }
    }
}

// Members go in reverse order of declaration, so process_ is destroyed before dir_, whose folder
// holds its socket and error file.
RunningHelper::~RunningHelper() = default;

std::string RunningHelper::errors() const { return process_ ? process_->errors() : std::string(); }

ScanContext::PrivilegedRun RunningHelper::run() {
    // Captures the shared client and counter instead of this, so the callback stays usable after
    // the RunningHelper is gone. The count rises before the checks, so a task without a privileged
    // request counts as a run too.
    return [client = client_, runs = runs_](const MaintenanceTask& task) {
        ++*runs;
        if (!task.privileged) return CommandResult(-1, "Keine Anfrage für den Helfer.");
        const std::optional<CommandResult> answer =
            client->perform(PrivilegedJob(*task.privileged, task.command));
        return answer ? *answer : CommandResult(-1, "Der Helfer war nicht erreichbar.");
    };
}

} // namespace kestrane::removaltest
