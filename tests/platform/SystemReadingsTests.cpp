/*
 * Checks memory pressure, swap, boot time, battery, adapter and restart advice against files the
 * tests write, and at the end against the running system. Several tests change or remove files and
 * then ask the same object again, so they rely on the values being read anew at the call and not
 * kept. The battery tests take away one file at a time to show which figure steps in next. A
 * reading that cannot be made is expected as nullopt, not as zero or false.
 */
#include "platform/PowerSupply.h"
#include "platform/SystemReadings.h"
#include "tests/fixtures/KernelTree.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

using testing::KernelTree;

TEST(SystemReadingsTest, MemoryPressureFollowsTheStallsOfTheLastTenSeconds) {
    struct Case {
        const char* psi;
        std::optional<MemoryPressure> level;
    };
    // Only avg10 matters. From 10.00 on, the "some" line gives warning and the "full" line
    // critical, while 9.99 is still below. The fourth case has high older averages and no "full"
    // line, and is normal all the same.
    const Case cases[] = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=1\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=1\n",
         MemoryPressure::normal},
        {"some avg10=10.00 avg60=0.00 avg300=0.00 total=1\nfull avg10=9.99 avg60=0.00 avg300=0.00 total=1\n",
         MemoryPressure::warning},
        {"some avg10=80.00 avg60=0.00 avg300=0.00 total=1\nfull avg10=10.00 avg60=0.00 avg300=0.00 total=1\n",
         MemoryPressure::critical},
        {"some avg10=9.99 avg60=50.00 avg300=50.00 total=1\n", MemoryPressure::normal},
        {"nothing of the kind\n", std::nullopt},
    };
    for (const Case& c : cases) {
        KernelTree tree;
        tree.proc("pressure/memory", c.psi);
        EXPECT_EQ(SystemReadings(tree.proc(), tree.sys()).memoryPressure(), c.level) << c.psi;
    }
    // A tree without the pressure file, as on a kernel without stall figures, gives no level
    // rather than normal.
    const KernelTree withoutPsi;
    EXPECT_EQ(SystemReadings(withoutPsi.proc(), withoutPsi.sys()).memoryPressure(), std::nullopt);
    // Raw levels are exact values, not thresholds: 4 is critical, while 3 and 5 mean nothing.
    EXPECT_EQ(memoryPressure(4), MemoryPressure::critical);
    for (const int raw : {0, 3, 5})
        EXPECT_EQ(memoryPressure(raw), std::nullopt) << raw;
}

TEST(SystemReadingsTest, SwapAndBootTimeComeFromMeminfoAndStat) {
    KernelTree tree;
    tree.proc("meminfo", "MemTotal: 100 kB\nSwapTotal:   2048 kB\nSwapFree:   1024 kB\n");
    tree.proc("stat", "cpu 1 2 3 4\nbtime 1700000000\nprocesses 5\n");
    const SystemReadings readings(tree.proc(), tree.sys());
    // The kB of meminfo are units of 1024 bytes.
    EXPECT_EQ(readings.swap(), (SwapUsage{2048 * 1024, 1024 * 1024}));
    EXPECT_EQ(readings.bootTime(), std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));

    // A boot time of 0 counts as unknown, and more free swap than there is in total voids the swap
    // reading.
    tree.proc("stat", "cpu 1 2 3 4\nbtime 0\n");
    tree.proc("meminfo", "SwapTotal: 1 kB\nSwapFree: 2 kB\n");
    EXPECT_EQ(readings.bootTime(), std::nullopt);
    EXPECT_EQ(readings.swap(), std::nullopt);
}

TEST(SystemReadingsTest, TheBatteryIsTheMachinesNotTheMouses) {
    KernelTree tree;
    // The mouse's supply sorts first.
    tree.supply("hid-00:11-battery", "type=Battery\nscope=Device\ncapacity=5\nstatus=Discharging");
    // The three sources disagree on purpose: energy says 40000 / 80000 = 0.5, charge 1 / 4 = 0.25
    // and capacity 0.99. The share in the result thus tells which one was used.
    tree.supply("macsmc-battery", "type=Battery\nenergy_now=40000\nenergy_full=80000\ncharge_now=1\n"
                                  "charge_full=4\ncapacity=99\nstatus=Charging");
    tree.supply("macsmc-ac", "type=Mains\nonline=1");
    const SystemReadings readings(tree.proc(), tree.sys());
    EXPECT_EQ(readings.battery(), (BatteryState{0.5, true}));

    // Without energy figures the charge decides, without those the capacity.
    std::filesystem::remove(tree.supplies() / "macsmc-battery" / "energy_full");
    // energy_now is still there, but gives no share without energy_full.
    EXPECT_EQ(readings.battery(), (BatteryState{0.25, true}));
    std::filesystem::remove(tree.supplies() / "macsmc-battery" / "charge_full");
    EXPECT_EQ(readings.battery(), (BatteryState{0.99, true}));
    std::filesystem::remove(tree.supplies() / "macsmc-battery" / "capacity");
    EXPECT_EQ(readings.battery(), std::nullopt) << "the mouse's battery never stands in";
}

TEST(SystemReadingsTest, TheBatteryWearIsThatOfTheSameBattery) {
    KernelTree tree;
    tree.supply("hid-00:11-battery", "type=Battery\nscope=Device\ncapacity=5\ncycle_count=9");
    // Energy gives 43500000 / 50000000 = 0.87 and charge 1 / 4 = 0.25, so the two cannot be
    // confused. The mouse's 9 cycles must not show up either.
    tree.supply("BAT0", "type=Battery\ncapacity=80\ncycle_count=312\nenergy_full=43500000\n"
                        "energy_full_design=50000000\ncharge_full=1\ncharge_full_design=4\nhealth=Good");
    EXPECT_EQ(PowerSupply::batteryWear(tree.supplies()), (BatteryWear{312, 0.87, "Good"}));
    // Without energy figures the charge tells the capacity; what is not reported stays absent.
    for (const char* file : {"energy_full_design", "cycle_count", "health"})
        std::filesystem::remove(tree.supplies() / "BAT0" / file);
    EXPECT_EQ(PowerSupply::batteryWear(tree.supplies()), (BatteryWear{std::nullopt, 0.25, ""}));
    // Without capacity nothing tells how full BAT0 is, and it no longer counts as the battery. Its
    // wear goes too, although both charge figures are still there.
    std::filesystem::remove(tree.supplies() / "BAT0" / "capacity");
    EXPECT_EQ(PowerSupply::batteryWear(tree.supplies()), std::nullopt)
        << "the mouse's battery never stands in";
}

TEST(SystemReadingsTest, TheAdapterIsAMainsOrUsbSupplyOnline) {
    KernelTree tree;
    // No supplies at all means unknown, which differs from the false of an adapter that is
    // offline.
    EXPECT_EQ(PowerSupply::onAdapter(tree.supplies()), std::nullopt);
    tree.supply("BAT0", "type=Battery\ncapacity=50\nstatus=Discharging");
    tree.supply("AC", "type=Mains\nonline=0");
    EXPECT_EQ(PowerSupply::onAdapter(tree.supplies()), false);
    // One supply online is enough, even beside a Mains supply that is offline.
    tree.supply("ucsi-source-psy-1", "type=USB\nonline=1");
    EXPECT_EQ(PowerSupply::onAdapter(tree.supplies()), true);
}

TEST(SystemReadingsTest, RestartIsAdvisedFromSevenDaysOfUptime) {
    const auto boot = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    // Seven days are 7 * 86400 = 604800 seconds. The limit itself counts; one second less does
    // not.
    EXPECT_FALSE(Uptime::recommendsRestart(boot, boot + std::chrono::seconds(604799)));
    EXPECT_TRUE(Uptime::recommendsRestart(boot, boot + std::chrono::seconds(604800)));
}

TEST(SystemReadingsTest, TheRunningSystemAnswersWhatItHas) {
    // Without arguments the running system is read. Its values differ by machine, so mostly their
    // presence is checked, and the pressure only where the kernel offers the file.
    const SystemReadings live;
    EXPECT_TRUE(live.bootTime().has_value());
    EXPECT_TRUE(live.swap().has_value());
    if (std::filesystem::exists("/proc/pressure/memory")) {
        EXPECT_TRUE(live.memoryPressure().has_value());
    }
    // No battery is reported on a machine without power supplies.
    if (std::filesystem::is_empty("/sys/class/power_supply")) {
        EXPECT_EQ(live.battery(), std::nullopt);
    }
}

} // namespace
} // namespace kestrane
