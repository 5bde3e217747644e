#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// One temperature sensor: its name (UTF-8, cut at a character boundary, zero-terminated) and
// degrees Celsius.
struct kx_temperature {
    char name[64];
    double celsius;
};

// One fan in revolutions per minute; -1 for a figure that could not be read.
struct kx_fan {
    double actual;
    double minimum;
    double maximum;
};

// The fields of the NVMe SMART / Health Information log page (02h) the health readings use.
struct kx_nvme_smart {
    std::uint8_t critical_warning;
    std::uint16_t temperature; // kelvin
    std::uint8_t available_spare;
    std::uint8_t spare_threshold;
    std::uint8_t percent_used;
    std::uint64_t data_units_written; // units of 1,000 blocks of 512 bytes
    std::uint64_t data_units_read;
    std::uint64_t power_on_hours;
};

// The machine's raw sensors over the kernel's hwmon, thermal and power-supply classes, and the
// SMART log of an NVMe drive. Each call fills caller-owned records and answers a count: the full
// number found, which may exceed the capacity (only that many records are written); -1 when the
// kernel has no hwmon class at all. Callers clamp the count to 0 … capacity. The folders stand for
// /sys and /dev. Callable from any thread; nothing is kept between calls.
class HardwareSensors {
public:
    static constexpr int mostFans = 10;
    // The status when no NVMe drive is there.
    static constexpr std::uint32_t notFound = 0xe00002f0;

    explicit HardwareSensors(std::filesystem::path sys = "/sys", std::filesystem::path dev = "/dev");

    // Battery gauges ("gas gauge battery …", from the supplies' "temp") and NVMe drives ("NAND …").
    int temperatures(kx_temperature* records, int capacity) const;
    // The processor's cores: coretemp's "Core" inputs, else k10temp's, else the processor's
    // thermal zones.
    int cpuTemperatures(double* values, int capacity) const;
    // Every fanN_input of every hwmon device; at most mostFans records are written.
    int fans(kx_fan* records, int capacity) const;
    // The NVMe controller (as "nvme0") whose model is `model`, blanks around either ignored.
    std::optional<std::string> nvmeController(const std::string& model) const;
    // Every NVMe controller the kernel lists, by name, with its model (blanks around it cut).
    struct NvmeController {
        std::string name;
        std::string model;
        bool operator==(const NvmeController&) const = default;
    };
    std::vector<NvmeController> nvmeControllers() const;
    // The SMART log of the NVMe controller `controller` (as "nvme0") through an admin command,
    // which needs root: 0 on success, else notFound or the system's error number. The record is
    // zero unless the read succeeded.
    std::uint32_t nvmeSmart(const std::string& controller, kx_nvme_smart& out) const;

private:
    std::filesystem::path sys_;
    std::filesystem::path dev_;
};

} // namespace kestrane
