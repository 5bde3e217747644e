#pragma once

#include "engine/monitors/SpeedTest.h"
#include "platform/HardwareSensors.h"
#include "platform/PowerSupply.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kestrane {

struct BatteryHealth {
    enum class Condition { normal, serviceRecommended };
    std::optional<int> cycles; // absent where the battery does not count them
    std::optional<int> designCycles;
    std::optional<int> maximumCapacity; // percent of the design capacity
    std::optional<Condition> condition;
    bool operator==(const BatteryHealth&) const = default;
};

struct DriveHealth {
    enum class Status { verified, failing };
    struct Wear {
        int percentageUsed = 0; // may exceed 100
        int availableSpare = 0;
        int spareThreshold = 0;
        bool hasWarning = false;
        std::optional<double> temperature; // Celsius
        std::int64_t bytesWritten = 0;
        std::int64_t bytesRead = 0;
        std::int64_t powerOnHours = 0;
        bool operator==(const Wear&) const = default;
    };
    std::optional<std::string> model;
    std::optional<Status> status;
    std::optional<Wear> wear;
    bool operator==(const DriveHealth&) const = default;
};

struct Thermals {
    struct Fan {
        double rpm = 0;
        std::optional<double> minimum;
        std::optional<double> maximum;
        bool operator==(const Fan&) const = default;
    };
    std::optional<double> cpu;     // the mean of the core readings
    std::optional<double> battery; // the hottest battery gauge
    std::optional<double> ssd;     // the hottest flash sensor
    std::vector<Fan> fans;
    bool operator==(const Thermals&) const = default;
    bool isEmpty() const { return !cpu && !battery && !ssd && fans.empty(); }
};

// The machine's long-term health: battery wear and the internal drive from the system profiler's
// JSON, or where there is no profiler (as on this system) from the kernel's power supplies and
// NVMe controllers; the drive's SMART log, and the current temperatures and fans. No state; what
// cannot be read is absent.
struct MacHealth {
    static constexpr const char* profilerTool = "/usr/sbin/system_profiler";
    // The SMART log of an NVMe controller (as "nvme0"); absent when it cannot be read.
    using SmartLog = std::function<std::optional<kx_nvme_smart>(const std::string& controller)>;

    static std::optional<BatteryHealth> battery(const std::filesystem::path& tool = profilerTool);
    // The same, with the kernel's battery as `kernel` reads it when there is no profiler.
    static std::optional<BatteryHealth> battery(const std::filesystem::path& tool,
                                                const std::function<std::optional<BatteryWear>()>& kernel);
    static std::optional<DriveHealth> drive(const std::filesystem::path& tool = profilerTool,
                                            const HardwareSensors& sensors = HardwareSensors());
    // The battery as the kernel reports its wear; no condition where its health word tells none.
    static std::optional<BatteryHealth> kernelBattery(const std::optional<BatteryWear>& wear);
    // The drive as the kernel lists its NVMe controllers: the first, by name, whose SMART log
    // reads, with that log's wear; else the first with its model alone (the log needs root).
    static std::optional<DriveHealth>
    kernelDrive(const std::vector<HardwareSensors::NvmeController>& controllers, const SmartLog& log);
    static Thermals thermals(const HardwareSensors& sensors = HardwareSensors());

    static constexpr std::int64_t speedTestBytes = 1073741824;    // 1 GiB
    static constexpr std::int64_t speedTestReserve = 10737418240; // 10 GiB left free besides
    static constexpr std::size_t speedTestBlock = 8388608;        // 8 MiB a call
    // Writes `bytes` of random data into a new file in the folder, flushes them to the device,
    // reads them back past the cache and removes the file. Throws SpeedTestError; the file never
    // stays behind, and a file of that name that was there already is never touched. A folder in
    // memory (tmpfs, ramfs) measures no device and fails.
    static SpeedTestResult speedTest(const std::filesystem::path& folder, std::int64_t bytes,
                                     std::int64_t reserve, std::size_t block, std::stop_token stop = {});
    // The same with the test file's name given. Both first remove the files that tests killed
    // mid-run left in the folder (removeLeftoverSpeedTests).
    static SpeedTestResult speedTest(const std::filesystem::path& folder, const std::string& name,
                                     std::int64_t bytes, std::int64_t reserve, std::size_t block,
                                     std::stop_token stop = {});
    // Removes the test files of this user that no running test holds, named as a test names its
    // file ("Kestrane-SpeedTest-<id>.tmp"), by name and without following links. How many went.
    static std::size_t removeLeftoverSpeedTests(const std::filesystem::path& folder);

    // The profiler's JSON for a data type; absent unless the tool exits 0 within 10 seconds.
    static std::optional<std::string> profiler(const std::filesystem::path& tool,
                                               const std::string& dataType);
    // "87 %" → 87; absent without a number.
    static std::optional<int> percent(std::string_view text);
    static std::optional<BatteryHealth> parseBattery(std::string_view json, std::optional<int> designCycles);
    // The internal drive (the first not detachable, else the first), without its wear.
    static std::optional<DriveHealth> parseDrive(std::string_view json);
    // The SMART figures of the controller whose model is the drive's; absent for another drive.
    static std::optional<DriveHealth::Wear> wear(const std::optional<std::string>& model,
                                                 const HardwareSensors& sensors);
    static std::optional<DriveHealth::Wear> wear(const kx_nvme_smart& log);
    static Thermals thermals(const std::vector<std::pair<std::string, double>>& sensors,
                             const std::vector<double>& cpuCores,
                             const std::vector<std::tuple<double, double, double>>& fans);
};

} // namespace kestrane
