/*
 * Checks how process readings turn into two findings: programs that have kept the processor busy
 * for long, and virtual machines that hold much memory while idle. The selection rules are tested
 * on readings written by hand. The full read is tested on a made-up proc folder: it samples the
 * processes, pauses if a virtual machine is among them, and samples again to see which ones did
 * nothing. The pause is a function passed in, which lets a test change the folder between the two
 * samples.
 */
#include "engine/monitors/PerformanceDiagnosis.h"
#include "tests/fixtures/FixtureProcess.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using Reading = PerformanceDiagnosis::Reading;
using Busy = PerformanceDiagnosis::BusyProcess;

constexpr double hour = 3600;
const std::string virtualMachine =
    "/System/Library/Frameworks/Virtualization.framework/Versions/A/XPCServices/"
    "com.apple.Virtualization.VirtualMachine.xpc/Contents/MacOS/"
    "com.apple.Virtualization.VirtualMachine";

TEST(PerformanceDiagnosisTest, BusyProcessesRanLongAtAQuarterCoreOrMore) {
    // A reading holds the process number, program path, processor seconds, seconds since the start
    // and memory in bytes. Both limits are inclusive: 3 h of processor time in 12 h is exactly a
    // quarter of a core.
    const std::vector<Reading> readings{
        {1, "/usr/libexec/daemon", 11.9 * hour, 11.9 * hour, 0}, // not long enough
        {2, "/Applications/Some Tool.app/Contents/MacOS/tool", 3 * hour, 12 * hour,
         0}, // exactly at both limits
        {3, "/Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/x", 6 * hour, 12 * hour, 0},
        {4, "/usr/libexec/daemon", 12 * hour, 24 * hour, 0},
        {5, "/Volumes/X/Loud.APP/Contents/MacOS/loud", 30 * hour, 20 * hour, 0},
        {6, "/usr/bin/idle", 1 * hour, 100 * hour, 0},
        {7, "/usr/bin/new", 0, 0, 0},
    };
    // Sorted by average load: 30 h in 20 h is 1.5 cores. The name is that of the outermost app
    // bundle, its ending matched in any case, or else the file name. The process that has run for
    // 0 s must drop out without upsetting the division.
    EXPECT_EQ(PerformanceDiagnosis::busyProcesses(readings), (std::vector<Busy>{{5, "Loud", 20, 1.5},
                                                                                {3, "Outer", 12, 0.5},
                                                                                {4, "daemon", 24, 0.5},
                                                                                {2, "Some Tool", 12, 0.25}}));
}

TEST(PerformanceDiagnosisTest, VirtualMachinesFromTwoGibibytes) {
    // 2147483648 bytes are exactly 2 GiB and count; one byte fewer does not. The third has memory
    // enough, but its program is no virtual machine.
    const std::vector<Reading> readings{{1, virtualMachine, 0, 1, 2147483648},
                                        {2, virtualMachine, 0, 1, 2147483647},
                                        {3, "/usr/bin/qemu", 0, 1, 8589934592}};
    const auto found = PerformanceDiagnosis::machines(readings);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found.front().pid, 1);
}

TEST(PerformanceDiagnosisTest, LinuxHypervisorsRunVirtualMachines) {
    // The file name alone decides, so a folder called firecracker does not count. A qemu-system-
    // name needs an architecture after the hyphen, and the others must match in full.
    const std::vector<std::pair<std::string, bool>> programs{
        {"/usr/bin/qemu-system-x86_64", true},
        {"/opt/qemu/bin/qemu-system-aarch64", true},
        {"/usr/lib/virtualbox/VBoxHeadless", true},
        {"/usr/lib/virtualbox/VirtualBoxVM", true},
        {"/usr/lib/vmware/bin/vmware-vmx", true},
        {"/usr/bin/crosvm", true},
        {"/usr/local/bin/cloud-hypervisor", true},
        {"/usr/bin/firecracker", true},
        {"/usr/bin/qemu-system-", false},
        {"/usr/bin/qemu-img", false},
        {"/usr/bin/VirtualBox", false}, // the manager window, not a guest
        {"/home/u/firecracker/bin/tool", false},
        {"/usr/bin/vmware-vmx-debug", false},
    };
    for (const auto& [program, machine] : programs) {
        EXPECT_EQ(PerformanceDiagnosis::isVirtualMachine(program), machine) << program;
        // 4 GiB is above the memory limit, so only the program's name can decide here.
        const auto found = PerformanceDiagnosis::machines({{1, program, 0, 1, 4294967296}});
        EXPECT_EQ(found.size(), machine ? 1U : 0U) << program;
    }
}

TEST(PerformanceDiagnosisTest, IdleMachinesAreMeasuredOverAPause) {
    const testing::TempDir proc("proc");
    // 3145728 kB are 3 GiB, the 3221225472 bytes expected below.
    const std::string gibibytes3 = "RssAnon: 3145728 kB\nVmSwap: 0 kB\n";
    const long ticks = sysconf(_SC_CLK_TCK);
    testing::addFixtureProcess(proc.path(), 10, virtualMachine, 100, 0, gibibytes3); // stays idle
    testing::addFixtureProcess(proc.path(), 11, virtualMachine, 100, 0, gibibytes3); // gets busy
    testing::addFixtureProcess(proc.path(), 12, virtualMachine, 100, 0, gibibytes3); // ends
    testing::addFixtureProcess(proc.path(), 13, "/usr/bin/yes", 0, 0, "RssAnon: 1 kB\nVmSwap: 0 kB\n");
    int pauses = 0;
    const auto diagnosis = PerformanceDiagnosis::read(
        [&](double seconds) {
            ++pauses;
            EXPECT_EQ(seconds, 1.0);
            // Adding one second's worth of clock ticks makes process 11 look as if it had used a
            // full core during the one-second pause.
            testing::addFixtureProcess(proc.path(), 11, virtualMachine,
                                       100 + static_cast<std::uint64_t>(ticks), 0, gibibytes3);
            // Gone before the second sample, so there is nothing to compare and it must not be
            // called idle.
            fs::remove_all(proc / "12");
            PerformanceDiagnosis::pause(0.05);
        },
        Processes(proc.path()));
    ASSERT_TRUE(diagnosis);
    EXPECT_EQ(pauses, 1);
    // Process 12 is counted although it has ended: the number comes from the first sample.
    EXPECT_EQ(diagnosis->processesRead, 4);
    ASSERT_EQ(diagnosis->idleMachines.size(), 1U);
    EXPECT_EQ(diagnosis->idleMachines.front(),
              (PerformanceDiagnosis::IdleMachine{10, std::nullopt, 3221225472, 0}));

    // Without a virtual machine nothing pauses.
    fs::remove_all(proc / "10");
    fs::remove_all(proc / "11");
    // Process 13 is still there, so the read succeeds and finds nothing to report; the counter
    // staying at 1 shows that no pause took place.
    const auto plain = PerformanceDiagnosis::read([&](double) { ++pauses; }, Processes(proc.path()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(pauses, 1);
    EXPECT_TRUE(plain->isEmpty());
    // A proc folder that cannot be read gives no diagnosis, as opposed to an empty one.
    EXPECT_EQ(PerformanceDiagnosis::read([](double) {}, Processes(proc / "missing")), std::nullopt);
}

TEST(PerformanceDiagnosisTest, TheRunningSystemIsRead) {
    // The pause does nothing here, so the test does not wait even if the host runs a virtual
    // machine.
    const auto diagnosis = PerformanceDiagnosis::read([](double) {});
    ASSERT_TRUE(diagnosis);
    EXPECT_GT(diagnosis->processesRead, 0);
}

} // namespace
} // namespace kestrane
