#pragma once

#include "app/kit/MailboxModel.h"
#include "app/kit/RunningApplication.h"
#include "engine/monitors/AppUsage.h"
#include "engine/monitors/AppUsageSampler.h"
#include "engine/monitors/ExternalVolumes.h"
#include "engine/monitors/MacHealth.h"
#include "engine/monitors/NetworkQuality.h"
#include "engine/monitors/SystemMonitor.h"
#include "platform/WorkerPool.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane::ui {

// Everything the menu-bar panel shows beyond the system monitor's snapshot: the busiest apps
// behind an open detail tile, battery and drive health, the processor temperature, the external
// volumes with their eject state, the Trash hint and the speed test. While the panel is hidden
// nothing is read. Blocking readings run on the worker pool; their results come back through the
// model's mailbox to the GUI thread, where the model lives. Each field notifies only when its value changed.
class MenuBarModel : public kestrane::ui::MailboxModel {
    Q_OBJECT

public:
    enum class Detail { cpu, memory, energy };

    struct Speed {
        enum class State { idle, running, done, failed };
        State state = State::idle;
        std::optional<NetworkQualityResult> result; // done
        std::string message;                        // failed
        bool operator==(const Speed&) const = default;
    };

    using Clock = std::chrono::steady_clock;
    using Others = std::vector<ExternalVolumes::OtherVolume>;

    // The readings and actions, each with its live default.
    struct Services {
        SystemMonitor::Readers monitor = SystemMonitor::Readers::live();
        std::function<std::optional<BatteryHealth>()> battery = [] { return MacHealth::battery(); };
        std::function<std::optional<DriveHealth>()> drive = [] { return MacHealth::drive(); };
        std::function<Thermals()> thermals = [] { return MacHealth::thermals(); };
        std::function<std::vector<ExternalVolume>()> volumes = [] { return ExternalVolumes::list(); };
        std::function<std::optional<Others>(const std::filesystem::path&)> othersOnDisk =
            [](const std::filesystem::path& volume) { return ExternalVolumes::othersOnDisk(volume); };
        std::function<std::vector<std::filesystem::path>(const std::filesystem::path&)> mountsOnDisk =
            [](const std::filesystem::path& volume) { return ExternalVolumes::mountsOnDisk(volume); };
        std::function<std::optional<std::vector<std::int32_t>>(const std::filesystem::path&)> users =
            [](const std::filesystem::path& volume) { return ExternalVolumes::users(volume); };
        // Unmounts the volume (or its whole disk); the system's description of a refusal.
        std::function<std::optional<std::string>(const std::filesystem::path&, bool wholeDisk)> unmount =
            &MenuBarModel::liveUnmount;
        std::function<std::optional<std::vector<AppUsageSampler::Reading>>()> usage = &AppUsageSampler::live;
        int cores = liveCores();
        std::function<std::vector<std::string>()> trashApps = &MenuBarModel::liveTrashApps;
        std::function<std::optional<std::int64_t>()> trashSize = &MenuBarModel::liveTrashSize;
        // The monotonic clock of the health interval and the usage sampler.
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
        std::function<std::vector<RunningApplication>()> applications = &MenuBarModel::liveApplications;
        std::function<void(const RunningApplication&)> requestQuit = &MenuBarModel::liveRequestQuit;
        // The executable path of a process; none when it cannot be read.
        std::function<std::optional<std::string>(std::int32_t)> program = &MenuBarModel::liveProgram;
        std::function<bool()> speedAvailable = [] { return NetworkQuality::isAvailable(); };
        std::function<NetworkQualityResult(std::stop_token)> measure = [](std::stop_token stop) {
            return NetworkQuality::measure(std::move(stop));
        };
        // Starts watching the mount table: `changed` runs on the GUI thread after each change; the
        // watch ends with the returned object.
        std::function<std::unique_ptr<QObject>(std::function<void()> changed)> watchMounts =
            &MenuBarModel::liveMountWatch;
        // The suite's own bundle, never offered for quitting.
        std::filesystem::path ownBundle;
        std::chrono::milliseconds interval{2000};
        // How often the monitor reads while the panel shows.
        std::chrono::milliseconds readingInterval = SystemMonitor::interval;
        // Where the readings run off the GUI thread.
        WorkerPool* pool = &WorkerPool::process();
    };

    static constexpr std::chrono::seconds healthInterval{600};

    explicit MenuBarModel(QObject* parent = nullptr);
    explicit MenuBarModel(Services services, QObject* parent = nullptr);
    ~MenuBarModel() override;

    // Called whenever the panel's window becomes visible or hidden (also with the same value).
    void setVisible(bool visible);
    bool isVisible() const { return isVisible_; }

    std::optional<Detail> expanded() const { return expanded_; }
    void setExpanded(std::optional<Detail> detail);

    const SystemMonitor& monitor() const { return *monitor_; }
    const std::vector<AppUsage>& apps() const { return apps_; }
    // At most five apps of `apps`, the highest by the detail's measure first.
    std::vector<AppUsage> top(Detail detail) const;
    // Whether the readings can rank apps for the detail yet (CPU and power need a second one).
    bool measured(Detail detail) const;

    const std::optional<BatteryHealth>& battery() const { return battery_; }
    const std::optional<DriveHealth>& drive() const { return drive_; }
    std::optional<double> cpuTemperature() const { return cpuTemperature_; }
    const std::vector<ExternalVolume>& volumes() const { return volumes_; }
    const std::set<std::filesystem::path>& ejecting() const { return ejecting_; }
    const std::map<std::filesystem::path, std::string>& ejectProblems() const { return ejectProblems_; }
    const std::map<std::filesystem::path, Others>& ejectQuestions() const { return ejectQuestions_; }
    const std::vector<std::string>& trashApps() const { return trashApps_; }
    std::optional<std::int64_t> trashSize() const { return trashSize_; }
    const Speed& speed() const { return speed_; }
    bool speedAvailable() const { return services_.speedAvailable(); }

    // Eject: `confirmed` lists the other volumes of the disk the user agreed to eject with it.
    void startEject(const ExternalVolume& volume, const std::optional<Others>& confirmed);
    void confirmEject(const ExternalVolume& volume);
    void cancelEject(const ExternalVolume& volume);
    // The failure text: the programs using the volume (by their running app's name, else their
    // program's file name), each once and sorted; without one the system's own description.
    static std::string ejectFailure(const std::string& error, const std::vector<std::int32_t>& users,
                                    const std::vector<RunningApplication>& applications,
                                    const std::function<std::optional<std::string>(std::int32_t)>& program);

    // Quitting a listed app: only a regular app that is neither the suite nor the system's own.
    bool offersQuit(const AppUsage& app) const;
    // The same for each of `apps`, from one reading of the running apps.
    std::vector<bool> offersQuit(const std::vector<AppUsage>& apps) const;
    void quit(const AppUsage& app);

    void startSpeedTest();
    void cancelSpeedTest();

    // Re-reads the external volumes (dropping pending questions); also on every mount change.
    void readVolumes();

    // Live defaults.
    static int liveCores();
    static std::optional<std::string> liveUnmount(const std::filesystem::path& volume, bool wholeDisk);
    static std::vector<std::string> liveTrashApps();
    static std::optional<std::int64_t> liveTrashSize();
    static std::vector<RunningApplication> liveApplications();
    static void liveRequestQuit(const RunningApplication& application);
    static std::optional<std::string> liveProgram(std::int32_t pid);
    static std::unique_ptr<QObject> liveMountWatch(std::function<void()> changed);

signals:
    void visibleChanged();
    void expandedChanged();
    void snapshotChanged();
    void appsChanged();
    void healthChanged();
    void volumesChanged();
    void ejectChanged();
    void trashChanged();
    void speedChanged();

private:
    // Runs `work` on the pool and `apply` with its result on the GUI thread.
    template <typename Work, typename Apply> void inBackground(Work work, Apply apply);
    void readOnce(int generation);
    void readUsage();
    void readThermals(int generation);
    void scheduleNextPass(int generation);
    void resetSampler();
    std::uint64_t nanos() const;
    void setApps(std::vector<AppUsage> apps);
    void setVolumes(std::vector<ExternalVolume> volumes);
    void setSpeed(Speed speed);
    void clearQuestions();

    Services services_;
    std::unique_ptr<SystemMonitor> monitor_;
    AppUsageSampler sampler_;
    bool isVisible_ = false;
    std::optional<Detail> expanded_;
    std::vector<AppUsage> apps_;
    std::optional<BatteryHealth> battery_;
    std::optional<DriveHealth> drive_;
    std::optional<double> cpuTemperature_;
    std::vector<ExternalVolume> volumes_;
    std::set<std::filesystem::path> ejecting_;
    std::map<std::filesystem::path, std::string> ejectProblems_;
    std::map<std::filesystem::path, Others> ejectQuestions_;
    std::vector<std::string> trashApps_;
    std::optional<std::int64_t> trashSize_;
    Speed speed_;
    bool readingUsage_ = false;
    bool usageRead_ = false; // the last reading of the processes succeeded
    std::optional<Clock::time_point> healthReadAt_;
    // Counts the showings: a pass of an earlier showing schedules no further pass.
    int showing_ = 0;
    int speedRun_ = 0;
    // Counts the volume readings started: only the newest one is applied.
    int volumeReading_ = 0;
    std::shared_ptr<std::stop_source> speedStop_;
    std::unique_ptr<QObject> mountWatch_;
    QTimer loop_;
    // Last: destroyed first, so it waits for every task while the model still exists.
    TaskGroup tasks_;
};

} // namespace kestrane::ui
