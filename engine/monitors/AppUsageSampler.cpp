/*
 * Turns process counters into rows of processor share, memory and power per app. read() makes one
 * Reading for each process it can assign to a bundle or desktop app; sample() groups them by app,
 * compares them with the baseline in last_ and stores them as the next one. The counters run from
 * the start of a process, so a first sample yields memory only.
 */
#include "engine/monitors/AppUsageSampler.h"

#include <algorithm>

namespace kestrane {

namespace {

struct Totals {
    // Processor time and energy hold the growth since the baseline, memory the present amount.
    std::uint64_t cpuNanos = 0;
    std::uint64_t memory = 0;
    std::uint64_t energy = 0;
    // Keeps a measured 0 apart from an energy nobody counted.
    bool energyKnown = false;
    std::optional<std::string> name; // a desktop app's, from its entry
};

} // namespace

// Raising zero or a negative number to 1 keeps the division in sample() valid.
AppUsageSampler::AppUsageSampler(int cores) : cores_(std::max(cores, 1)) {}

std::optional<std::string> AppUsageSampler::appBundle(const std::string& program) {
    static constexpr std::string_view marker = ".app/";
    // The first match is the outermost bundle: "/Apps/Foo.app/Contents/Helper.app/x" gives
    // "/Apps/Foo.app". The slash in the marker keeps "Foo.apple" from matching and is cut off
    // again below.
    const auto found =
        std::search(program.begin(), program.end(), marker.begin(), marker.end(), [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        });
    if (found == program.end()) return std::nullopt;
    // The extension as written: on a case-sensitive file system "Foo.APP" is the folder's name,
    // and a lower-cased one would name no folder and match no running app.
    return program.substr(0, static_cast<std::size_t>(found - program.begin()) + marker.size() - 1);
}

std::optional<std::vector<AppUsageSampler::Reading>> AppUsageSampler::live() {
    return read(Processes::live(), DesktopApps::live());
}

std::optional<std::vector<AppUsageSampler::Reading>> AppUsageSampler::read(const Processes& table,
                                                                           const DesktopApps& apps) {
    const auto pids = table.pids();
    if (!pids) return std::nullopt;
    std::vector<Reading> readings;
    readings.reserve(pids->size());
    for (const std::int32_t pid : *pids) {
        auto [program, error] = table.executable(pid);
        if (error != 0 || program.empty()) continue;
        // Only apps are summed, and the system names no responsible program here: the counters of
        // a process outside every bundle would be read for nothing, on every sample, for each of
        // the machine's processes.
        const DesktopApps::App* app = nullptr;
        if (!appBundle(program)) {
            app = apps.byProgram(program);
            if (!app && !apps.apps().empty()) {
                // A program started by a script or a runtime is known by the scope the desktop
                // started the app in.
                if (const auto groups = table.controlGroups(pid)) app = apps.byControlGroups(*groups);
            }
            if (!app) continue;
        }
        const auto cpu = table.cpuTime(pid);
        const auto footprint = table.footprint(pid);
        // Both counters or no reading: a missing one would otherwise pass for a real 0.
        if (!cpu || !footprint) continue;
        // `program` is moved away here and must not be used below; `app` points into `apps` and
        // stays valid.
        Reading reading{pid, std::move(program), std::nullopt, *cpu, *footprint, std::nullopt};
        if (app) {
            reading.desktopEntry = app->entry;
            reading.desktopName = app->name;
        }
        readings.push_back(std::move(reading));
    }
    return readings;
}

std::optional<std::vector<AppUsage>>
AppUsageSampler::sample(const std::optional<std::vector<Reading>>& readings, std::uint64_t nanos) {
    if (!readings) {
        // With the baseline gone, the next sample starts afresh instead of spreading its
        // differences over the gap.
        last_.reset();
        compared_ = false;
        return std::nullopt;
    }
    // The old baseline must be taken out before the new one is stored in last_, or the readings
    // would be compared with themselves.
    const std::optional<Baseline> previous = std::move(last_);
    Baseline current{nanos, {}};
    for (const Reading& reading : *readings)
        current.readings.emplace(reading.pid, reading);
    last_ = std::move(current);

    std::optional<double> interval;
    // Both times are unsigned, so a clock that stood still or went back must not reach the
    // subtraction or the divisions below.
    if (previous && nanos > previous->nanos) interval = static_cast<double>(nanos - previous->nanos);

    compared_ = interval.has_value();

    std::map<std::string, Totals> bundles;
    for (const Reading& reading : *readings) {
        // The program's own bundle comes first, then that of the responsible program, then the
        // desktop entry, so each process is summed under one app only.
        auto bundle = appBundle(reading.program);
        if (!bundle && reading.responsibleProgram) bundle = appBundle(*reading.responsibleProgram);
        if (!bundle && reading.desktopEntry) bundle = reading.desktopEntry->string();
        if (!bundle) continue;
        Totals& totals = bundles[*bundle];
        // A process summed under a bundle keeps the bundle's file name; the desktop name serves
        // only rows keyed by the entry file.
        if (reading.desktopEntry && *bundle == reading.desktopEntry->string())
            totals.name = reading.desktopName;
        totals.memory += reading.footprint;
        // Memory needs no earlier sample and has been added by now, so the app gets its row even
        // the first time.
        if (!previous) continue;
        const auto before = previous->readings.find(reading.pid);
        // A pid can be given to another program between samples; its counters then have nothing to
        // be compared with. A new process likewise counts from its second sample on.
        if (before == previous->readings.end() || before->second.program != reading.program) continue;
        // A counter lower than before, as when the same program restarts under the same pid, would
        // wrap to a huge difference.
        if (reading.cpuNanos >= before->second.cpuNanos)
            totals.cpuNanos += reading.cpuNanos - before->second.cpuNanos;
        if (reading.energyNanojoules && before->second.energyNanojoules &&
            *reading.energyNanojoules >= *before->second.energyNanojoules) {
            totals.energy += *reading.energyNanojoules - *before->second.energyNanojoules;
            totals.energyKnown = true;
        }
    }

    std::vector<AppUsage> usages;
    usages.reserve(bundles.size());
    for (const auto& [path, totals] : bundles) {
        AppUsage usage;
        usage.bundle = path;
        usage.name = totals.name ? *totals.name : usage.bundle.stem().string();
        usage.memoryBytes = totals.memory;
        if (interval) {
            // 3 s of processor time in an interval of 2 s on 4 cores is 3 / 2 / 4 * 100 = 37.5
            // percent of the whole machine.
            usage.cpuPercent = std::min(100.0, static_cast<double>(totals.cpuNanos) / *interval /
                                                   static_cast<double>(cores_) * 100.0);
            // Nanojoules per nanosecond are watts.
            if (totals.energyKnown) usage.watts = static_cast<double>(totals.energy) / *interval;
        }
        usages.push_back(std::move(usage));
    }
    return usages;
}

} // namespace kestrane
