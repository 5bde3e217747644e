/*
 * Searches the process table for long-lived busy processes and for virtual machines that hold much
 * memory but hardly compute. One set of readings feeds both searches. Busy processes are judged by
 * their lifetime average, so that set is enough for them, while a machine is read again after a
 * pause because only the difference of two readings shows its present load.
 */
#include "engine/monitors/PerformanceDiagnosis.h"

#include "engine/foundation/UnicodeText.h"
#include "engine/monitors/AppUsageSampler.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <thread>

namespace kestrane {

namespace {

std::optional<PerformanceDiagnosis::Reading> readingOf(const Processes& table, std::int32_t pid,
                                                       std::string program) {
    const auto usage = table.usage(pid);
    if (!usage) return std::nullopt;
    // The processor time is divided by 1e9 to get seconds: 2,500,000,000 becomes 2.5.
    return PerformanceDiagnosis::Reading{pid, std::move(program), static_cast<double>(usage->cpuTime) / 1e9,
                                         usage->awakeLifetime, usage->footprint};
}

} // namespace

void PerformanceDiagnosis::pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::optional<std::vector<PerformanceDiagnosis::Reading>>
PerformanceDiagnosis::readings(const Processes& table) {
    const auto pids = table.pids();
    if (!pids) return std::nullopt;
    std::vector<Reading> found;
    for (const std::int32_t pid : *pids) {
        auto [program, error] = table.executable(pid);
        // A process whose path or usage cannot be read is left out without failing the whole list,
        // so processesRead counts only the complete readings.
        if (error != 0 || program.empty()) continue;
        if (auto reading = readingOf(table, pid, std::move(program))) found.push_back(std::move(*reading));
    }
    return found;
}

bool PerformanceDiagnosis::isVirtualMachine(const std::string& program) {
    if (program.starts_with("/System/Library/Frameworks/Virtualization.framework/") &&
        program.ends_with("/com.apple.Virtualization.VirtualMachine"))
        return true;
    // The hypervisors a Linux user runs keep one process per guest, named for the tool.
    const std::string_view last = std::string_view(program).substr(program.rfind('/') + 1);
    static constexpr std::array<std::string_view, 6> tools{"VBoxHeadless", "VirtualBoxVM",     "vmware-vmx",
                                                           "crosvm",       "cloud-hypervisor", "firecracker"};
    // The prefix is 12 characters long, so the size test asks for something after it:
    // "qemu-system-x86_64" matches, a bare "qemu-system-" does not.
    return (last.starts_with("qemu-system-") && last.size() > 12) ||
           std::find(tools.begin(), tools.end(), last) != tools.end();
}

std::string PerformanceDiagnosis::name(const std::string& program) {
    const std::string path = AppUsageSampler::appBundle(program).value_or(program);
    // A path without a slash is kept whole. A last part that is just ".app" stays too, because the
    // suffix is cut only from a longer name.
    std::string last = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // The suffix is matched without case, as the bundle finder matches it.
    if (last.size() > 4 &&
        UnicodeText::equalIgnoringCase(std::string_view(last).substr(last.size() - 4), ".app"))
        last.resize(last.size() - 4);
    return last;
}

std::vector<PerformanceDiagnosis::BusyProcess>
PerformanceDiagnosis::busyProcesses(const std::vector<Reading>& readings) {
    std::vector<BusyProcess> busy;
    for (const Reading& reading : readings) {
        // Keeps the division below from a zero lifetime; written as a negation, it also drops a
        // NaN.
        if (!(reading.awakeSeconds > 0)) continue;
        const double hours = reading.awakeSeconds / 3600;
        const double load = reading.cpuSeconds / reading.awakeSeconds;
        // Both limits are inclusive: 43,200 awake seconds with 10,800 processor seconds give 12
        // hours at 0.25 and are listed.
        if (hours >= 12 && load >= 0.25) busy.push_back({reading.pid, name(reading.program), hours, load});
    }
    // Being stable, the sort leaves processes of equal load in the order they were read.
    std::stable_sort(busy.begin(), busy.end(), [](const BusyProcess& a, const BusyProcess& b) {
        return a.averageLoad > b.averageLoad;
    });
    return busy;
}

std::vector<PerformanceDiagnosis::Reading>
PerformanceDiagnosis::machines(const std::vector<Reading>& readings) {
    std::vector<Reading> found;
    std::copy_if(readings.begin(), readings.end(), std::back_inserter(found), [](const Reading& reading) {
        // The footprint is a whole number, so the first one accepted is 2,147,483,648 bytes.
        return isVirtualMachine(reading.program) && reading.footprint > 2147483647;
    });
    return found;
}

std::optional<PerformanceDiagnosis> PerformanceDiagnosis::read(const Sleep& sleep, const Processes& table) {
    const auto first = readings(table);
    if (!first) return std::nullopt;
    PerformanceDiagnosis diagnosis;
    diagnosis.busy = busyProcesses(*first);
    diagnosis.processesRead = static_cast<int>(first->size());
    const auto candidates = machines(*first);
    if (candidates.empty()) return diagnosis;

    const auto start = std::chrono::steady_clock::now();
    sleep(1.0);
    // The pause is measured, not assumed: a sleep may last longer than asked, and the function
    // passed in may return at once.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!(elapsed > 0)) return diagnosis;
    for (const Reading& before : candidates) {
        const auto after = readingOf(table, before.pid, before.program);
        // A process that ended, or a pid now running another program, is not the machine measured.
        if (!after || table.executable(before.pid).target != before.program) continue;
        const double delta = after->cpuSeconds - before.cpuSeconds;
        // With 0.03 processor seconds used over 1.0 elapsed, the load is 0.03, below the limit of
        // 0.05, and the machine is listed.
        const double load = delta >= 0 ? delta / elapsed : 0;
        // No process here is responsible for another, so the machine's owner stays unknown.
        if (load < 0.05) diagnosis.idleMachines.push_back({before.pid, std::nullopt, after->footprint, load});
    }
    return diagnosis;
}

} // namespace kestrane
