#pragma once

#include "platform/Processes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// What slows the machine down in the long run: processes that kept a core busy for much of a
// long life, and virtual machines holding much memory while doing almost nothing.
struct PerformanceDiagnosis {
    struct BusyProcess {
        std::int32_t pid = 0;
        std::string name;
        double hours = 0;       // awake lifetime
        double averageLoad = 0; // processor time over awake lifetime; 1 is one core
        bool operator==(const BusyProcess&) const = default;
    };
    struct IdleMachine {
        std::int32_t pid = 0;
        std::optional<std::string> owner;
        std::uint64_t footprint = 0;
        double load = 0; // processor seconds per second while measured
        bool operator==(const IdleMachine&) const = default;
    };
    // One process at one moment.
    struct Reading {
        std::int32_t pid = 0;
        std::string program;
        double cpuSeconds = 0;
        double awakeSeconds = 0;
        std::uint64_t footprint = 0;
        bool operator==(const Reading&) const = default;
    };
    // Pauses the calling thread for some seconds.
    using Sleep = std::function<void(double seconds)>;

    std::vector<BusyProcess> busy; // highest load first
    std::vector<IdleMachine> idleMachines;
    int processesRead = 0;

    bool operator==(const PerformanceDiagnosis&) const = default;
    bool isEmpty() const { return busy.empty() && idleMachines.empty(); }

    // Reads every process once; only when a virtual machine is there, pauses a second and reads
    // those again. Absent when the process table cannot be listed.
    static std::optional<PerformanceDiagnosis> read(const Sleep& sleep = pause,
                                                    const Processes& table = Processes::live());
    static void pause(double seconds);

    static std::optional<std::vector<Reading>> readings(const Processes& table);
    // Awake at least 12 hours at an average of a quarter core or more.
    static std::vector<BusyProcess> busyProcesses(const std::vector<Reading>& readings);
    // Whether the program runs a guest: the system's virtualisation service or a Linux hypervisor.
    static bool isVirtualMachine(const std::string& program);
    // The virtual machines of 2 GiB or more.
    static std::vector<Reading> machines(const std::vector<Reading>& readings);
    // The app's name for a program inside a bundle, else the program's file name.
    static std::string name(const std::string& program);
};

} // namespace kestrane
