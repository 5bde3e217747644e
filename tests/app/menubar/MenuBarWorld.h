/*
 * Gives the menu bar tests a model world without real hardware, disks or processes. World holds
 * the state a test sets and the counts and requests it checks afterwards; services() wraps both in
 * callbacks for MenuBarModel. The callbacks work on the World itself, so a change made by a test
 * shows in the next reading. State behind the mutex may be read from other threads, while the
 * plain members are used without it.
 */
#pragma once

#include "app/menubar/MenuBarModel.h"

#include <QObject>
#include <QTest>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace kestrane::ui::menubartest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: the panel counts as shown once its first frame is drawn, and software rendering in the
// sanitizer build takes seconds for that on a busy machine. A condition met returns at once.
inline bool waitFor(const std::function<bool()>& condition) {
    // Runs the event loop between checks, so queued signals and drawing go on meanwhile; gives
    // false if the condition still fails after 30 seconds.
    return QTest::qWaitFor(condition, 30000);
}

// Substitute readings that count what was read; every reading answers at once.
struct World {
    // Atomic because the readers may run on a worker thread while the test compares the counts.
    std::atomic<int> cpuReads{0};
    std::atomic<int> healthReads{0};
    std::atomic<int> usageReads{0};
    std::atomic<int> volumeReads{0};
    std::atomic<int> trashReads{0};
    std::atomic<int> thermalReads{0};
    // Counts the watches ever started, while liveWatches falls again when one is destroyed. Both
    // are plain integers changed without the lock, so they belong to one thread.
    int watches = 0;
    int liveWatches = 0;
    // The callback of the latest watch; a test calls it to report a mount change.
    std::function<void()> mountChanged;
    // Stands still until a test moves it, so time-dependent behaviour does not hang on the speed
    // of the machine.
    MenuBarModel::Clock::time_point now{};
    // Guards the volumes, their others and users, the unmount record and error, the Trash list and
    // cpuNanos. A test that changes one of these while readings run must hold it too.
    std::mutex lock;
    std::vector<ExternalVolume> volumes;
    // No value and an empty list are different answers; a volume without an entry gives no value.
    std::map<fs::path, std::optional<MenuBarModel::Others>> others;
    std::vector<std::pair<fs::path, bool>> unmounted;
    std::optional<std::string> unmountError;
    std::map<fs::path, std::vector<std::int32_t>> users;
    std::vector<RunningApplication> applications;
    // The apps lying in the Trash.
    std::vector<std::string> trashed{"Old"};
    std::vector<std::string> quitRequests;
    std::uint64_t cpuNanos = 0;
    // What the monitor reads.
    std::optional<kestrane::DiskUsage> disk;
    std::optional<kestrane::BatteryState> battery;
    std::optional<SystemMonitor::Date> bootTime;
    SystemMonitor::Date wallNow = SystemMonitor::Date(std::chrono::seconds(1700000000));

    // The callbacks capture this, so the World must outlive whatever holds the services. A second
    // call gives new callbacks over the same state and counters.
    MenuBarModel::Services services() {
        MenuBarModel::Services s;
        s.monitor = SystemMonitor::Readers{
            .cpuTicks =
                [this] {
                    // A quarter of the ticks busy, from the second reading on.
                    const auto read = static_cast<std::uint64_t>(++cpuReads);
                    // The share comes from the growth between two readings: from (10, 30) to (20,
                    // 60) it is 10 busy of 40 ticks.
                    return std::optional<kestrane::CPUTicks>(kestrane::CPUTicks{read * 10, read * 30});
                },
            .network = [] { return kestrane::NetworkCounters{}; },
            .memory = [] { return std::optional<kestrane::MemoryUsage>(); },
            .physicalMemory = [] { return std::uint64_t{0}; },
            .disk = [this] { return disk; },
            .battery = [this] { return battery; },
            .pressure = [] { return std::optional<kestrane::MemoryPressure>(); },
            .swap = [] { return std::optional<kestrane::SwapUsage>(); },
            .bootTime = [this] { return bootTime; },
            .now = [this] { return wallNow; },
        };
        s.battery = [this] {
            ++healthReads;
            // The cycle count equals the number of the reading, so a test can tell from the value
            // which reading it sees: the third gives 3.
            return std::optional(BatteryHealth{.cycles = healthReads.load()});
        };
        s.drive = [] { return std::optional<kestrane::DriveHealth>(); };
        s.thermals = [this] {
            ++thermalReads;
            return Thermals{.cpu = 48.0};
        };
        s.volumes = [this] {
            ++volumeReads;
            std::lock_guard guard(lock);
            // The copy is made before the guard lets go, so the caller's list is independent of
            // later changes.
            return volumes;
        };
        s.othersOnDisk = [this](const fs::path& volume) {
            std::lock_guard guard(lock);
            // Looking up an unknown volume inserts an empty entry, so even this reading changes
            // the map and needs the lock.
            return others[volume];
        };
        s.mountsOnDisk = [this](const fs::path& volume) {
            std::lock_guard guard(lock);
            std::vector<fs::path> mounts{volume};
            // The volume itself comes first, then its others: /media/a with the other /media/b
            // gives both. Without a value or with an empty list it stands alone.
            if (const auto& list = others[volume])
                for (const auto& other : *list)
                    mounts.push_back(other.url);
            return mounts;
        };
        s.users = [this](const fs::path& volume) {
            std::lock_guard guard(lock);
            // An unknown volume has an empty list of users, which is still an answer; this reader
            // never reports a failure.
            return std::optional(users[volume]);
        };
        s.unmount = [this](const fs::path& volume, bool whole) {
            std::lock_guard guard(lock);
            // Recorded before the result is known, so an attempt answered with unmountError is
            // listed too.
            unmounted.emplace_back(volume, whole);
            return unmountError;
        };
        s.usage = [this] {
            ++usageReads;
            std::lock_guard guard(lock);
            // Each reading adds one second of processor time, so the third reports 3,000,000,000
            // nanoseconds for the same process.
            cpuNanos += 1000000000;
            return std::optional(
                std::vector<AppUsageSampler::Reading>{{100, "/Applications/Editor.app/Contents/MacOS/Editor",
                                                       std::nullopt, cpuNanos, 50000000, std::nullopt}});
        };
        s.cores = 1;
        s.trashApps = [this] {
            ++trashReads;
            std::lock_guard guard(lock);
            return trashed;
        };
        s.trashSize = [] { return std::optional<std::int64_t>(4096); };
        s.now = [this] { return now; };
        s.applications = [this] { return applications; };
        // The app must carry a bundle ID, as it is dereferenced unchecked; the request is only
        // noted and the applications list stays as it is.
        s.requestQuit = [this](const RunningApplication& app) { quitRequests.push_back(*app.bundleID); };
        s.program = [](std::int32_t pid) -> std::optional<std::string> {
            // Process 7 is the one with a known program; any other has none.
            if (pid == 7) return "/usr/bin/rsync";
            return std::nullopt;
        };
        s.speedAvailable = [] { return true; };
        s.watchMounts = [this](std::function<void()> changed) {
            ++watches;
            ++liveWatches;
            // Replaces the callback of an earlier watch, and it stays set after the watch is gone.
            mountChanged = std::move(changed);
            // The returned object stands for the watch: destroying it lowers liveWatches, which
            // shows whether the model let go of it.
            struct Watch : QObject {
                World* world;
                explicit Watch(World* w) : world(w) {}
                ~Watch() override { --world->liveWatches; }
            };
            return std::unique_ptr<QObject>(new Watch(this));
        };
        s.ownBundle = "/Applications/Kestrane.app";
        // Short, so that repeated readings come within a test's waiting time.
        s.interval = 50ms;
        return s;
    }
};

} // namespace kestrane::ui::menubartest
