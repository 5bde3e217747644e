#pragma once

#include "app/kit/AppToQuit.h"
#include "app/kit/BundleProgram.h"
#include "app/kit/RunningApplication.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/uninstaller/BundleProcesses.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane {}

namespace kestrane::ui {

// Which programs run, and the requests that quit them. Every answer is read afresh; nothing is
// cached. A scan context whose running apps are not this machine's (RunningApps::only) switches the
// source to a simulation over them that reads, asks and ends no real program. Main thread only, like its
// operations.
class RunningAppsSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace builds the one source of running apps.")
    // The running apps' bundle identifiers, sorted; changes are signalled in the simulation only.
    Q_PROPERTY(QStringList runningBundleIDs READ runningBundleIDs NOTIFY runningAppsChanged)

public:
    using Pid = std::int32_t;
    using ParentMap = std::map<Pid, Pid>;

    // The platform and process-table operations, each with its live default.
    struct Services {
        // Politely quits every running app with the bundle identifier.
        std::function<void(const std::string&)> terminate = &RunningAppsSource::askToQuit;
        // Ends one process that has no application record (force: kill rather than ask).
        std::function<void(Pid, const std::filesystem::path&, bool)> endProgram =
            [](Pid pid, const std::filesystem::path& bundle, bool force) {
                BundleProcesses::askToEnd(pid, bundle, force);
            };
        // Executable paths of all processes; none when the table cannot be read.
        std::function<std::optional<std::vector<std::string>>()> listPaths = &BundleProcesses::listedPaths;
        // Executable paths of the user's own processes inside the bundle; none when unreadable.
        std::function<std::optional<std::vector<std::string>>(const std::filesystem::path&)> listOwnPaths =
            &RunningAppsSource::liveOwnPaths;
        // The desktop's running applications.
        std::function<std::vector<RunningApplication>()> applications = &RunningAppsSource::liveApplications;
        // The polite quit request to one application.
        std::function<void(const RunningApplication&)> requestQuit = &RunningAppsSource::liveRequestQuit;
        // The user's own processes inside the bundle, in table order; empty when unreadable.
        std::function<std::vector<BundleProcesses::Listed>(const std::filesystem::path&)> runningInside =
            &BundleProcesses::running;
        // Process to parent; none when unreadable.
        std::function<std::optional<ParentMap>()> parents = &BundleProcesses::parents;
        // Every member at its live default.
        static Services live() { return {}; }
    };

    // With the live operations.
    explicit RunningAppsSource(HeldContext context, QObject* parent = nullptr);
    RunningAppsSource(HeldContext context, Services operations, QObject* parent = nullptr);

    const ScanContext& context() const { return *context_; }
    bool isSimulating() const;

    // Bundle identifiers of the running applications.
    std::set<std::string> bundleIDs() const;
    // Each running application's name, bundle folder name without extension and executable name.
    std::set<std::string> names() const;
    // Whether a program from inside the bundle runs; a path in `exceptStopped` (the action stops it
    // anyway) does not count unless it is one of the user's own. None when the table is unreadable.
    std::optional<bool> runsProgram(const std::filesystem::path& inside,
                                    const std::set<std::string>& exceptStopped) const;
    // Whether one of the user's own processes runs from inside the bundle; none when unreadable.
    std::optional<bool> runsOwnProgram(const std::filesystem::path& inside) const;
    // The processes inside the bundle that are neither the excepted app nor started by it.
    std::vector<AppToQuit> programs(const std::filesystem::path& inside, const std::string& except) const;
    // Asks the process to quit, or ends it; an application is only ever asked, never killed.
    void end(const BundleProgram& program, bool force);
    // Politely quits every running app with the bundle identifier.
    void quit(const std::string& bundleID);

    QStringList runningBundleIDs() const;
    // The bundle of a running application with the identifier; none when none runs or it has none.
    std::optional<std::filesystem::path> bundleOf(const std::string& bundleID) const;

    // The live `terminate`: asks every running app with the bundle identifier to quit.
    static void askToQuit(const std::string& bundleID);
    // The entries not descended from `by`; all of them when the parent table is unknown.
    static std::vector<BundleProcesses::Listed> notStarted(const std::set<Pid>& by,
                                                           const std::vector<BundleProcesses::Listed>& among,
                                                           const std::optional<ParentMap>& parents);

    // Live operations.
    static std::vector<RunningApplication> liveApplications();
    static std::optional<std::vector<std::string>> liveOwnPaths(const std::filesystem::path& bundle);
    static void liveRequestQuit(const RunningApplication& application);

signals:
    void runningAppsChanged();

private:
    std::optional<RunningApplication> application(Pid pid) const;

    HeldContext context_;
    std::set<std::string> quitInSimulation_;
    Services operations_;
};

} // namespace kestrane::ui
