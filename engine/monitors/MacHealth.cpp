/*
 * Builds the battery, drive and temperature readings, keeping the code that fetches raw data apart
 * from the code that interprets it. For battery and drive, the profiler's JSON comes first, and
 * the kernel is asked only when the tool gives no output; output that arrives but cannot be
 * understood ends in no result. The temperature path copies sensor records out of fixed buffers
 * and then filters them. The interpreting functions work on their arguments alone, so they can be
 * called with made-up values. A value that cannot be read becomes an empty optional or a skipped
 * entry, not an exception or a zero.
 */
#include "engine/monitors/MacHealth.h"

#include "engine/foundation/ToolProcess.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

namespace kestrane {

namespace {

using Json = nlohmann::json;

// The JSON object of a tool's answer: a warning the tool printed before it is passed over.
std::optional<Json> parsed(std::string_view text) {
    const std::size_t start = text.find('{');
    if (start == std::string_view::npos) return std::nullopt;
    // With exceptions switched off, bad JSON comes back as a discarded value, tested below. The
    // parser wants nothing but white space after the object, so trailing text also gives nothing,
    // as does a warning that itself contains a brace.
    Json json = Json::parse(text.substr(start), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

// The array of objects under `key`, or nothing.
std::vector<Json> objects(const Json& parent, const char* key) {
    std::vector<Json> found;
    const auto it = parent.find(key);
    if (it == parent.end() || !it->is_array()) return found;
    for (const Json& element : *it) {
        // One element that is not an object empties the whole list, which callers then treat like
        // a missing key.
        if (!element.is_object()) return {};
        found.push_back(element);
    }
    return found;
}

// A missing key and a value that is not a string look the same to callers. They compare the result
// directly with a literal, and an empty optional is unequal to every string.
std::optional<std::string> text(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::int64_t bytesOfUnits(std::uint64_t units) {
    constexpr std::uint64_t unit = 512000;
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Dividing the limit first keeps the product from wrapping: up to 18014398509481 units are
    // multiplied exactly, and more give the largest signed value.
    if (units > largest / unit) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(units * unit);
}

} // namespace

std::optional<std::string> MacHealth::profiler(const std::filesystem::path& tool,
                                               const std::string& dataType) {
    ToolProcess process(ToolCommand{tool, {dataType, "-json"}}, false, SIGKILL);
    const auto result = process.run(ToolProcess::Seconds(10.0));
    if (!result.succeeded()) return std::nullopt;
    return result.text();
}

// Drops each percent sign, trims blanks and one leading plus, then requires the rest to be a whole
// number: "+87 %" becomes "+87 ", "+87", "87" and so 87. "87.5" gives nothing because ".5" is left
// over, and so does a number too large for an int. The range is not checked, so "150%" gives 150.
std::optional<int> MacHealth::percent(std::string_view input) {
    std::string rest;
    std::copy_if(input.begin(), input.end(), std::back_inserter(rest), [](char c) { return c != '%'; });
    const std::size_t first = rest.find_first_not_of(" \t");
    // Text of blanks alone must leave here, since substr throws when its start is npos.
    if (first == std::string::npos) return std::nullopt;
    rest = rest.substr(first, rest.find_last_not_of(" \t") + 1 - first);
    std::string_view digits = rest;
    // from_chars accepts a minus sign but no plus.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
}

// Only the first entry with the battery's name is used. Without its health object or a
// whole-number cycle count there is no result at all, whereas a missing capacity or condition just
// leaves that field absent.
std::optional<BatteryHealth> MacHealth::parseBattery(std::string_view json, std::optional<int> designCycles) {
    const auto root = parsed(json);
    if (!root) return std::nullopt;
    for (const Json& element : objects(*root, "SPPowerDataType")) {
        if (text(element, "_name") != "spbattery_information") continue;
        const auto info = element.find("sppower_battery_health_info");
        if (info == element.end() || !info->is_object()) return std::nullopt;
        const auto cycles = info->find("sppower_battery_cycle_count");
        if (cycles == info->end() || !cycles->is_number_integer()) return std::nullopt;
        BatteryHealth health;
        health.cycles = cycles->get<int>();
        // A design count of zero or less is treated as unknown.
        if (designCycles && *designCycles > 0) health.designCycles = designCycles;
        if (const auto capacity = text(*info, "sppower_battery_health_maximum_capacity"))
            health.maximumCapacity = percent(*capacity);
        // Any word other than "Good" recommends service; only a missing word leaves the condition
        // absent.
        if (const auto condition = text(*info, "sppower_battery_health"))
            health.condition = *condition == "Good" ? BatteryHealth::Condition::normal
                                                    : BatteryHealth::Condition::serviceRecommended;
        return health;
    }
    return std::nullopt;
}

std::optional<DriveHealth> MacHealth::parseDrive(std::string_view json) {
    const auto root = parsed(json);
    if (!root) return std::nullopt;
    std::vector<Json> drives;
    for (const Json& controller : objects(*root, "SPNVMeDataType")) {
        const auto items = objects(controller, "_items");
        // The drives of all controllers go into one list in the order reported, so the choice
        // below runs across controllers.
        drives.insert(drives.end(), items.begin(), items.end());
    }
    if (drives.empty()) return std::nullopt;
    const auto internal = std::find_if(drives.begin(), drives.end(), [](const Json& drive) {
        // A drive that does not say whether it is detachable counts as internal, because an absent
        // text differs from "yes".
        return text(drive, "detachable_drive") != "yes";
    });
    const Json& chosen = internal != drives.end() ? *internal : drives.front();
    DriveHealth health;
    const auto status = text(chosen, "smart_status");
    // Any other status word, or none, leaves the status absent.
    if (status == "Verified") health.status = DriveHealth::Status::verified;
    if (status == "Failing") health.status = DriveHealth::Status::failing;
    health.model = text(chosen, "device_model");
    if (!health.model) health.model = text(chosen, "_name");
    return health;
}

std::optional<DriveHealth::Wear> MacHealth::wear(const kx_nvme_smart& log) {
    DriveHealth::Wear wear;
    wear.percentageUsed = log.percent_used;
    wear.availableSpare = log.available_spare;
    wear.spareThreshold = log.spare_threshold;
    wear.hasWarning = log.critical_warning != 0;
    // The log counts in kelvin, so 300 becomes 26.85 Celsius; zero is taken as no reading, not as
    // absolute zero.
    if (log.temperature != 0) wear.temperature = static_cast<double>(log.temperature) - 273.15;
    wear.bytesWritten = bytesOfUnits(log.data_units_written);
    wear.bytesRead = bytesOfUnits(log.data_units_read);
    // Capped before the cast, as a larger unsigned count would turn negative.
    wear.powerOnHours = static_cast<std::int64_t>(
        std::min<std::uint64_t>(log.power_on_hours, std::numeric_limits<std::int64_t>::max()));
    return wear;
}

std::optional<DriveHealth::Wear> MacHealth::wear(const std::optional<std::string>& model,
                                                 const HardwareSensors& sensors) {
    // Another drive's log would be reported as this one's: only the controller of this model counts.
    if (!model) return std::nullopt;
    const auto controller = sensors.nvmeController(*model);
    if (!controller) return std::nullopt;
    kx_nvme_smart log{};
    if (sensors.nvmeSmart(*controller, log) != 0) return std::nullopt;
    return wear(log);
}

std::optional<BatteryHealth> MacHealth::battery(const std::filesystem::path& tool) {
    return battery(tool, [] { return PowerSupply::batteryWear(); });
}

// The kernel reader is a function, not a value, so that it runs only after the profiler has
// failed.
std::optional<BatteryHealth> MacHealth::battery(const std::filesystem::path& tool,
                                                const std::function<std::optional<BatteryWear>()>& kernel) {
    const auto output = profiler(tool, "SPPowerDataType");
    // No I/O Registry here: the designed cycle count is not known.
    if (output) return parseBattery(*output, std::nullopt);
    return kernelBattery(kernel());
}

std::optional<BatteryHealth> MacHealth::kernelBattery(const std::optional<BatteryWear>& wear) {
    if (!wear) return std::nullopt;
    BatteryHealth health;
    health.cycles = wear->cycles;
    // The share is a fraction, so 0.87 gives 87. Rounding matters because a product such as
    // 28.999999 would otherwise be cut to 28.
    if (wear->capacityShare)
        health.maximumCapacity = static_cast<int>(std::lround(*wear->capacityShare * 100));
    // The kernel's words for a battery that is worn out or failing; a hot or cold one is not.
    if (wear->health == "Good")
        health.condition = BatteryHealth::Condition::normal;
    else if (wear->health == "Dead" || wear->health == "Unspecified failure" ||
             wear->health == "Calibration required" || wear->health == "Over voltage")
        health.condition = BatteryHealth::Condition::serviceRecommended;
    return health;
}

std::optional<DriveHealth> MacHealth::drive(const std::filesystem::path& tool,
                                            const HardwareSensors& sensors) {
    const auto output = profiler(tool, "SPNVMeDataType");
    if (!output)
        return kernelDrive(sensors.nvmeControllers(), [&](const std::string& controller) {
            kx_nvme_smart log{};
            return sensors.nvmeSmart(controller, log) == 0 ? std::optional(log) : std::nullopt;
        });
    auto health = parseDrive(*output);
    // The model found in the JSON is the key to the controller, so this has to follow the parsing.
    // If no controller matches, the drive is still returned, without wear.
    if (health) health->wear = wear(health->model, sensors);
    return health;
}

// Logs are tried in the order of the list and the search stops at the first that reads. The status
// stays absent on this path, even when the log carries a warning.
std::optional<DriveHealth>
MacHealth::kernelDrive(const std::vector<HardwareSensors::NvmeController>& controllers, const SmartLog& log) {
    if (controllers.empty()) return std::nullopt;
    const auto model = [](const HardwareSensors::NvmeController& controller) {
        // An empty model string becomes an absent one, so that callers need to test only one case.
        return controller.model.empty() ? std::nullopt : std::optional(controller.model);
    };
    for (const auto& controller : controllers)
        if (const auto smart = log(controller.name))
            return DriveHealth{model(controller), std::nullopt, wear(*smart)};
    return DriveHealth{model(controllers.front()), std::nullopt, std::nullopt};
}

Thermals MacHealth::thermals(const HardwareSensors& sensors) {
    std::vector<kx_temperature> records(256);
    // The count bounds the loop below, so it is held to the buffer's size; a negative return such
    // as -1 becomes 0 and reads no records.
    const int found = std::clamp(sensors.temperatures(records.data(), 256), 0, 256);
    std::vector<std::pair<std::string, double>> named;
    for (int i = 0; i < found; ++i) {
        const kx_temperature& record = records[static_cast<std::size_t>(i)];
        // strnlen stops at the array's end, so a name that fills it without a terminator is not
        // read past.
        named.emplace_back(std::string(record.name, strnlen(record.name, sizeof record.name)),
                           record.celsius);
    }
    std::vector<double> cores(512);
    // The buffer starts at full size for the call to write into, then shrinks to the count
    // returned, which drops the unused zeros before averaging.
    cores.resize(static_cast<std::size_t>(std::clamp(sensors.cpuTemperatures(cores.data(), 512), 0, 512)));
    std::vector<kx_fan> fanRecords(HardwareSensors::mostFans);
    const int fanCount =
        std::clamp(sensors.fans(fanRecords.data(), HardwareSensors::mostFans), 0, HardwareSensors::mostFans);
    std::vector<std::tuple<double, double, double>> fans;
    for (int i = 0; i < fanCount; ++i) {
        const kx_fan& fan = fanRecords[static_cast<std::size_t>(i)];
        fans.emplace_back(fan.actual, fan.minimum, fan.maximum);
    }
    return thermals(named, cores, fans);
}

Thermals MacHealth::thermals(const std::vector<std::pair<std::string, double>>& sensors,
                             const std::vector<double>& cpuCores,
                             const std::vector<std::tuple<double, double, double>>& fans) {
    Thermals result;
    const auto hottest = [&](std::string_view prefix) {
        std::optional<double> found;
        for (const auto& [name, celsius] : sensors) {
            // Written as a negated range so that NaN, which fails every comparison, is skipped
            // too.
            if (!(celsius > 0 && celsius < 150) || !name.starts_with(prefix)) continue;
            if (!found || celsius > *found) found = celsius;
        }
        return found;
    };
    result.battery = hottest("gas gauge battery");
    result.ssd = hottest("NAND");
    double sum = 0;
    int counted = 0;
    for (const double core : cpuCores) {
        // Readings below 10 or from 150 up are left out of both sum and count: cores at 40, 50 and
        // 0 give 90 / 2 = 45, not 30.
        if (!(core >= 10 && core < 150)) continue;
        sum += core;
        ++counted;
    }
    // With no usable core the mean stays absent, which also avoids dividing by zero.
    if (counted > 0) result.cpu = sum / counted;
    for (const auto& [actual, minimum, maximum] : fans) {
        // A fan standing still at 0 is kept; a negative speed or NaN drops it.
        if (!(actual >= 0)) continue;
        Thermals::Fan fan{actual, std::nullopt, std::nullopt};
        // A limit of zero or less means not known, so the fan is listed without it.
        if (minimum > 0) fan.minimum = minimum;
        if (maximum > 0) fan.maximum = maximum;
        result.fans.push_back(fan);
    }
    return result;
}

} // namespace kestrane
