/*
 * Reads temperatures, fan speeds and NVMe drives by walking class folders below one root path, and
 * a drive's SMART log by an ioctl on a node below the other. The sysfs walks list a folder in
 * numeric order, keep the devices whose name, type or input files match, and turn each file's text
 * into a figure, passing over or marking what cannot be read. Sensors that report a count first
 * check that the hwmon folder exists. A drive is looked up by model first, and the controller name
 * found then serves to ask for its log.
 */
#include "platform/HardwareSensors.h"

#include "platform/KernelFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Names like "hwmon10" or "temp12_input" ordered by their number, so hwmon2 comes before hwmon10.
bool numberedBefore(const std::string& a, const std::string& b) {
    // The key is the text before the first digits, how many digits there are, the digits, then the
    // rest. "hwmon2" gives ("hwmon", 1, "2", "") and "hwmon10" gives ("hwmon", 2, "10", ""), so 1
    // < 2 puts hwmon2 first. Comparing lengths before digits needs no conversion, so a long number
    // cannot overflow.
    const auto split = [](const std::string& name) {
        const std::size_t digits = name.find_first_of("0123456789");
        const std::string prefix = name.substr(0, digits);
        std::size_t end =
            digits == std::string::npos ? name.size() : name.find_first_not_of("0123456789", digits);
        if (end == std::string::npos) end = name.size();
        const std::string number = digits == std::string::npos ? "" : name.substr(digits, end - digits);
        return std::tuple(prefix, number.size(), number, name.substr(end));
    };
    return split(a) < split(b);
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overloads keep a missing or unreadable folder from throwing: it yields no
    // names, and an error midway keeps those already read.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(), numberedBefore);
    return names;
}

// The numbers N of the files "<kind>N_input" in a hwmon folder, ascending.
std::vector<std::string> inputs(const fs::path& device, const std::string& kind) {
    std::vector<std::string> found;
    for (const std::string& name : entries(device)) {
        if (!name.starts_with(kind) || !name.ends_with("_input")) continue;
        // The 6 is the length of "_input": "temp12_input" with kind "temp" leaves 12 - 4 - 6 = 2
        // characters, "12". A name such as "temp_input" leaves nothing and is dropped below.
        const std::string number = name.substr(kind.size(), name.size() - kind.size() - 6);
        if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
            found.push_back(number);
    }
    return found;
}

// Converts the kernel's thousandths to whole degrees, 45500 to 45.5; an unreadable file stays
// nullopt rather than becoming 0.
std::optional<double> milli(const fs::path& file) {
    const auto value = KernelFiles::number(file);
    if (!value) return std::nullopt;
    return static_cast<double>(*value) / 1000.0;
}

// Copies a name into a record's 64 bytes, cut before a character that would not fit whole.
void setName(kx_temperature& record, const std::string& name) {
    // At most 63 bytes, leaving one for the terminator. If a two-byte character lies at 62 and 63,
    // the cut at 63 meets its continuation byte (10xxxxxx) and moves back to 62, so neither half
    // is copied. A name that fits whole is not shortened.
    std::size_t length = std::min(name.size(), sizeof record.name - 1);
    while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(record.name, name.data(), length);
    record.name[length] = '\0';
}

struct Sensor {
    std::string name;
    double celsius;
};

} // namespace

HardwareSensors::HardwareSensors(fs::path sys, fs::path dev) : sys_(std::move(sys)), dev_(std::move(dev)) {}

int HardwareSensors::temperatures(kx_temperature* records, int capacity) const {
    const fs::path hwmon = sys_ / "class" / "hwmon";
    if (!fs::is_directory(hwmon)) return -1;
    std::vector<Sensor> found;
    const fs::path supplies = sys_ / "class" / "power_supply";
    // Batteries come before drives, so a small capacity drops the drives first.
    for (const std::string& supply : entries(supplies)) {
        if (KernelFiles::line(supplies / supply / "type") != "Battery") continue;
        // The supplies report tenths of a degree.
        if (const auto tenths = KernelFiles::number(supplies / supply / "temp"))
            found.push_back({"gas gauge battery " + supply, static_cast<double>(*tenths) / 10.0});
    }
    for (const std::string& device : entries(hwmon)) {
        // A device whose name file cannot be read compares unequal as well and is passed over.
        if (KernelFiles::line(hwmon / device / "name") != "nvme") continue;
        for (const std::string& number : inputs(hwmon / device, "temp")) {
            const auto celsius = milli(hwmon / device / ("temp" + number + "_input"));
            if (!celsius) continue;
            const auto label = KernelFiles::line(hwmon / device / ("temp" + number + "_label"));
            // Without a label the input's own number tells the sensors of one drive apart, as in
            // "NAND hwmon2 temp1".
            found.push_back({"NAND " + device + " " + label.value_or("temp" + number), *celsius});
        }
    }
    // With 5 sensors and a capacity of 3, three records are written and 5 is returned. A capacity
    // of 0 or less writes nothing, so it can be used to ask for the count alone.
    for (std::size_t i = 0; i < found.size() && static_cast<int>(i) < capacity; ++i) {
        setName(records[i], found[i].name);
        records[i].celsius = found[i].celsius;
    }
    return static_cast<int>(std::min<std::size_t>(found.size(), INT32_MAX));
}

int HardwareSensors::cpuTemperatures(double* values, int capacity) const {
    const fs::path hwmon = sys_ / "class" / "hwmon";
    if (!fs::is_directory(hwmon)) return -1;
    std::vector<double> cores;
    // Per-core inputs where the driver labels them; k10temp's dies, else its control value.
    for (const char* driver : {"coretemp", "k10temp"}) {
        // All devices of one driver are gathered before the next driver is considered, so a
        // machine with several processors reports the cores of each.
        for (const std::string& device : entries(hwmon)) {
            if (KernelFiles::line(hwmon / device / "name") != driver) continue;
            std::vector<double> labelled;
            std::vector<double> other;
            for (const std::string& number : inputs(hwmon / device, "temp")) {
                const auto celsius = milli(hwmon / device / ("temp" + number + "_input"));
                if (!celsius) continue;
                const std::string label =
                    KernelFiles::line(hwmon / device / ("temp" + number + "_label")).value_or("");
                // Inputs with other labels, such as coretemp's package reading, or with none are
                // kept aside, so that they do not count as cores.
                if (label.starts_with("Core") || label.starts_with("Tccd"))
                    labelled.push_back(*celsius);
                else
                    other.push_back(*celsius);
            }
            // Decided per device: the other inputs stand in only where this device has no readable
            // labelled one.
            const auto& chosen = labelled.empty() ? other : labelled;
            cores.insert(cores.end(), chosen.begin(), chosen.end());
        }
        if (!cores.empty()) break;
    }
    // Reached with nothing only if neither driver gave a readable value; the thermal zones would
    // otherwise repeat the same processor.
    if (cores.empty()) {
        const fs::path thermal = sys_ / "class" / "thermal";
        for (const std::string& zone : entries(thermal)) {
            if (!zone.starts_with("thermal_zone")) continue;
            const std::string type = KernelFiles::line(thermal / zone / "type").value_or("");
            if (type != "x86_pkg_temp" && type.find("cpu") == std::string::npos) continue;
            if (const auto celsius = milli(thermal / zone / "temp")) cores.push_back(*celsius);
        }
    }
    for (std::size_t i = 0; i < cores.size() && static_cast<int>(i) < capacity; ++i)
        values[i] = cores[i];
    return static_cast<int>(std::min<std::size_t>(cores.size(), INT32_MAX));
}

int HardwareSensors::fans(kx_fan* records, int capacity) const {
    const fs::path hwmon = sys_ / "class" / "hwmon";
    if (!fs::is_directory(hwmon)) return -1;
    // The smaller of the capacity and mostFans, with negatives taken as 0: 20 becomes 10, and -1
    // becomes 0.
    const int writable = std::min(std::max(capacity, 0), mostFans);
    int count = 0;
    for (const std::string& device : entries(hwmon)) {
        for (const std::string& number : inputs(hwmon / device, "fan")) {
            if (count < writable) {
                const auto figure = [&](const char* suffix) {
                    const auto value = KernelFiles::number(hwmon / device / ("fan" + number + suffix));
                    return value ? static_cast<double>(*value) : -1.0;
                };
                records[count] = {figure("_input"), figure("_min"), figure("_max")};
            }
            // Counting goes on past the last record written, so the result tells the caller of
            // fans that did not fit.
            if (count < INT32_MAX) ++count;
        }
    }
    return count;
}

namespace {

std::string trimmed(std::string text) {
    // For text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // text is erased.
    text.erase(text.find_last_not_of(" \t") + 1);
    text.erase(0, std::min(text.size(), text.find_first_not_of(" \t")));
    return text;
}

} // namespace

std::optional<std::string> HardwareSensors::nvmeController(const std::string& model) const {
    const std::string wanted = trimmed(model);
    // A controller whose model cannot be read is listed with an empty model, which an empty
    // request would otherwise match.
    if (wanted.empty()) return std::nullopt;
    // Of several drives of the same model, the one with the lowest number is returned.
    for (const NvmeController& controller : nvmeControllers())
        if (controller.model == wanted) return controller.name;
    return std::nullopt;
}

std::vector<HardwareSensors::NvmeController> HardwareSensors::nvmeControllers() const {
    const fs::path nvme = sys_ / "class" / "nvme";
    std::vector<NvmeController> found;
    for (const std::string& controller : entries(nvme))
        found.push_back({controller, trimmed(KernelFiles::line(nvme / controller / "model").value_or(""))});
    return found;
}

std::uint32_t HardwareSensors::nvmeSmart(const std::string& controller, kx_nvme_smart& out) const {
    // Cleared before anything can fail, so each early return leaves a zeroed record.
    out = {};
    // A slash could lead to a node outside the device folder.
    if (controller.empty() || controller.find('/') != std::string::npos) return notFound;
    // O_NONBLOCK keeps the open from waiting on something like a FIFO, and O_NOFOLLOW makes a link
    // fail with ELOOP.
    const int fd = ::open((dev_ / controller).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? notFound : static_cast<std::uint32_t>(errno);
    struct stat info {};
    // Asked of the open descriptor, so the check holds for the very object the command is sent to.
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        ::close(fd);
        return notFound;
    }
    std::uint8_t log[512] = {};
    nvme_admin_cmd command{};
    command.opcode = 0x02; // Get Log Page
    command.nsid = 0xFFFFFFFF;
    command.addr = reinterpret_cast<std::uintptr_t>(log);
    command.data_len = sizeof log;
    // The length goes in the upper half: 512 / 4 - 1 = 127, so the word is 0x7F0002.
    command.cdw10 = ((sizeof log / 4 - 1) << 16) | 0x02; // dwords - 1, log page 02h
    const int result = ::ioctl(fd, NVME_IOCTL_ADMIN_CMD, &command);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (result < 0) return static_cast<std::uint32_t>(error);
    if (result > 0) return static_cast<std::uint32_t>(result); // the controller's status
    // The log is little-endian, so bytes are joined from the highest down: 0x2C, 0x01 at offset 1
    // give 0x012C, 300 kelvin. Working by bytes suits any host byte order and the odd offset.
    const auto little = [&](std::size_t at, std::size_t width) {
        std::uint64_t value = 0;
        for (std::size_t i = width; i-- > 0;)
            value = value << 8 | log[at + i];
        return value;
    };
    out.critical_warning = log[0];
    out.temperature = static_cast<std::uint16_t>(little(1, 2));
    out.available_spare = log[3];
    out.spare_threshold = log[4];
    out.percent_used = log[5];
    // The log's counters are 16 bytes wide; the low 8 are taken.
    out.data_units_read = little(32, 8);
    out.data_units_written = little(48, 8);
    out.power_on_hours = little(128, 8);
    return 0;
}

} // namespace kestrane
