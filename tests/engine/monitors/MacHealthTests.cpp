/*
 * Checks how temperatures, fans, battery wear and drive wear are gathered and cleaned of
 * implausible values. Battery and drive answers come from the JSON of a profiler tool or, where
 * that tool is missing, from what the kernel reports. The tests feed the parsers directly, run a
 * shell script in the profiler's place and fill a made-up sysfs tree. Fields that a source leaves
 * out stay empty instead of turning into zero.
 */
#include "engine/monitors/MacHealth.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/KernelTree.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::KernelTree;

TEST(MacHealthTest, ThermalsKeepPlausibleReadingsOnly) {
    // The arguments are named sensors, core temperatures and fans. Of the cores, 5 and 200 are
    // dropped and 45 and 55 average to 50; 151 and 0 are dropped likewise among the named ones,
    // and "other" belongs to no group.
    const auto thermals =
        MacHealth::thermals({{"gas gauge battery a", 30.5},
                             {"gas gauge battery b", 151},
                             {"NAND x", 41.5},
                             {"NAND y", 0},
                             {"other", 99}},
                            {45, 55, 5, 200}, {{1200, 0, -1}, {-1, 500, 6000}, {0, 500, 6000}});
    EXPECT_EQ(thermals.cpu, 50.0);
    EXPECT_EQ(thermals.battery, 30.5);
    EXPECT_EQ(thermals.ssd, 41.5);
    // A speed of 0 is a fan standing still and is kept, while a negative speed drops the fan.
    // Limits of 0 or -1 only lose the limit.
    EXPECT_EQ(thermals.fans,
              (std::vector<Thermals::Fan>{{1200, std::nullopt, std::nullopt}, {0, 500, 6000}}));
    EXPECT_TRUE(MacHealth::thermals({}, {}, {}).isEmpty());
}

TEST(MacHealthTest, ThermalsOverFixtureSensors) {
    KernelTree tree;
    // The kernel gives thousandths of a degree: 45000 is 45 °C. The same two outliers as above
    // drop out.
    tree.coreTemperatures("hwmon0", {45000, 55000, 5000, 200000});
    for (int fan = 1; fan <= 12; ++fan)
        tree.sys("class/hwmon/hwmon1/fan" + std::to_string(fan) + "_input", "1500\n");
    const auto thermals = MacHealth::thermals(HardwareSensors(tree.sys(), tree.proc()));
    EXPECT_EQ(thermals.cpu, 50.0);
    // Twelve fans are present, but at most ten are reported.
    EXPECT_EQ(thermals.fans.size(), 10U);
}

TEST(MacHealthTest, PercentTextsAndBatteryAnswers) {
    EXPECT_EQ(MacHealth::percent("87%"), 87);
    EXPECT_EQ(MacHealth::percent(" 100 % "), 100);
    EXPECT_EQ(MacHealth::percent("n/a"), std::nullopt);
    EXPECT_EQ(MacHealth::percent("%"), std::nullopt);

    // The charger's entry comes first, so the battery has to be found by its name and not by its
    // position.
    const std::string battery = R"({"SPPowerDataType":[{"_name":"sppower_ac_charger_information"},
        {"_name":"spbattery_information","sppower_battery_health_info":{"sppower_battery_cycle_count":312,
         "sppower_battery_health":"Fair","sppower_battery_health_maximum_capacity":"87%"}}]})";
    // The second argument is the design cycle count, where 0 means unknown and leaves the field
    // empty. "Fair" already counts as service recommended.
    EXPECT_EQ(MacHealth::parseBattery(battery, 0),
              (BatteryHealth{312, std::nullopt, 87, BatteryHealth::Condition::serviceRecommended}));
    EXPECT_EQ(MacHealth::parseBattery(battery, 1000)->designCycles, 1000);
    EXPECT_EQ(
        MacHealth::parseBattery(R"({"SPPowerDataType":[{"_name":"sppower_ac_charger_information"}]})", 0),
        std::nullopt)
        << "a desktop";
    // In the profiler's answer the cycle count is required: without it even a stated condition
    // gives no result.
    EXPECT_EQ(MacHealth::parseBattery(R"({"SPPowerDataType":[{"_name":"spbattery_information",
        "sppower_battery_health_info":{"sppower_battery_health":"Good"}}]})",
                                      0),
              std::nullopt)
        << "no cycle count";
    EXPECT_EQ(MacHealth::parseBattery("not json", 0), std::nullopt);
}

// A substitute profiler: a warning line, then the JSON, as the tool may print them.
fs::path substituteProfiler(const testing::TempDir& folder, const std::string& json) {
    const fs::path tool = folder / "system_profiler";
    // The JSON goes into a file of its own that the script prints, so the shell never interprets
    // its quotes or brackets.
    testing::writeText(folder / "answer.json", json);
    testing::writeText(tool, "#!/bin/sh\necho 'warning: something odd'\ncat '" +
                                 (folder / "answer.json").string() + "'\n");
    // A script can be started by its path only when it has the execute permission.
    fs::permissions(tool, fs::perms::owner_all);
    return tool;
}

TEST(MacHealthTest, TheInternalDriveIsChosenAndOnlyItsControllerGivesWear) {
    const testing::TempDir folder("profiler");
    // The external drive comes first and is failing, so taking the first entry would show the
    // wrong model and status. The internal one is known by not being marked as detachable.
    const auto tool = substituteProfiler(folder, R"({"SPNVMeDataType":[
        {"_name":"External","_items":[{"_name":"Ext","device_model":"External SSD","detachable_drive":"yes",
                                       "smart_status":"Failing"}]},
        {"_name":"Internal","_items":[{"_name":"APPLE SSD AP0512Q","smart_status":"Verified"}]}]})");
    KernelTree tree;
    // The kernel knows one controller, and its model is that of the external drive. Its wear must
    // not be credited to the internal drive, so the models have to match.
    tree.sys("class/nvme/nvme0/model", "External SSD\n");
    const auto drive = MacHealth::drive(tool, HardwareSensors(tree.sys(), tree.proc()));
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->model, "APPLE SSD AP0512Q");
    EXPECT_EQ(drive->status, DriveHealth::Status::verified);
    EXPECT_EQ(drive->wear, std::nullopt) << "the only controller is the external drive's";

    // A detachable drive is still used when there is no other. With no device_model the entry's
    // name serves as the model, and an "Unknown" status becomes no status.
    EXPECT_EQ(MacHealth::parseDrive(R"({"SPNVMeDataType":[{"_items":[{"_name":"Only","detachable_drive":"yes",
        "smart_status":"Unknown"}]}]})"),
              (DriveHealth{"Only", std::nullopt, std::nullopt}));
    EXPECT_EQ(MacHealth::parseDrive(R"({"SPNVMeDataType":[{"_name":"no drives"}]})"), std::nullopt);
}

// Without a profiler the kernel names the drives and its SMART log gives the wear: the first
// controller whose log reads, else the first one's model alone.
TEST(MacHealthTest, WithoutAProfilerTheKernelsDrivesAndBatteryAnswer) {
    const testing::TempDir folder("profiler");
    const fs::path missing = folder / "missing";
    KernelTree tree;
    const HardwareSensors none(tree.sys(), tree.proc());
    EXPECT_EQ(MacHealth::drive(missing, none), std::nullopt);
    // The kernel pads the model with blanks, which must be gone from the result.
    tree.sys("class/nvme/nvme0/model", "Samsung SSD 980 PRO 1TB   \n");
    tree.sys("class/nvme/nvme1/model", "WD Blue SN570\n");
    // The fixture has no device to read a log from, so the model stands alone.
    EXPECT_EQ(MacHealth::drive(missing, HardwareSensors(tree.sys(), tree.proc())),
              (DriveHealth{"Samsung SSD 980 PRO 1TB", std::nullopt, std::nullopt}));

    const kx_nvme_smart log{.critical_warning = 0,
                            .temperature = 310,
                            .available_spare = 100,
                            .spare_threshold = 10,
                            .percent_used = 3,
                            .data_units_written = 1000,
                            .data_units_read = 0,
                            .power_on_hours = 1234};
    const std::vector<HardwareSensors::NvmeController> controllers{{"nvme0", "Samsung SSD 980 PRO 1TB"},
                                                                   {"nvme1", "WD Blue SN570"}};
    // The reader is passed in, so a log can be supplied without a device. The first controller
    // gives none, so the second is chosen although it comes later.
    const auto drive = MacHealth::kernelDrive(controllers, [&](const std::string& controller) {
        return controller == "nvme1" ? std::optional(log) : std::nullopt;
    });
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->model, "WD Blue SN570");
    EXPECT_EQ(drive->status, std::nullopt);
    EXPECT_EQ(drive->wear, MacHealth::wear(log));
    EXPECT_EQ(drive->wear->percentageUsed, 3);
    // An NVMe data unit is 1000 blocks of 512 bytes: 1000 × 512000 = 512000000.
    EXPECT_EQ(drive->wear->bytesWritten, 512000000);

    // The battery the kernel reports, with its wear; its health word only where it tells one.
    tree.supply("BAT0", "type=Battery\ncapacity=80\ncycle_count=312\nenergy_full=43500000\n"
                        "energy_full_design=50000000\nhealth=Good");
    const auto kernel = [&] { return PowerSupply::batteryWear(tree.supplies()); };
    // The 87 is full energy against design energy, 43500000 / 50000000; the capacity of 80 is the
    // present charge and has no part in it.
    EXPECT_EQ(MacHealth::battery(missing, kernel),
              (BatteryHealth{312, std::nullopt, 87, BatteryHealth::Condition::normal}));
    // Unlike the profiler's answer, the kernel's needs no cycle count to give a result.
    EXPECT_EQ(MacHealth::kernelBattery(BatteryWear{std::nullopt, std::nullopt, "Dead"}),
              (BatteryHealth{std::nullopt, std::nullopt, std::nullopt,
                             BatteryHealth::Condition::serviceRecommended}));
    // "Hot" describes the moment and not the wear, so it gives no condition.
    EXPECT_EQ(MacHealth::kernelBattery(BatteryWear{5, std::nullopt, "Hot"})->condition, std::nullopt);
    EXPECT_EQ(MacHealth::battery(missing, [] { return std::optional<BatteryWear>(); }), std::nullopt);
}

TEST(MacHealthTest, SmartFiguresConvertAndSaturate) {
    kx_nvme_smart log{};
    log.critical_warning = 1;
    log.temperature = 310;
    log.percent_used = 120;
    log.data_units_written = 1000;
    // Times 512000 this is 9223372036854784000, just above the largest signed 64-bit value of
    // 9223372036854775807; one unit fewer would still fit. The result must stop at the maximum and
    // not wrap to a negative number.
    log.data_units_read = 18014398509482ULL;
    log.power_on_hours = UINT64_MAX;
    const auto wear = MacHealth::wear(log);
    ASSERT_TRUE(wear);
    EXPECT_TRUE(wear->hasWarning);
    // The log holds kelvin: 310 - 273.15 = 36.85.
    EXPECT_NEAR(*wear->temperature, 36.85, 1e-9);
    // Wear may pass 100 percent, so it is not cut off there.
    EXPECT_EQ(wear->percentageUsed, 120);
    EXPECT_EQ(wear->bytesWritten, 512000000);
    EXPECT_EQ(wear->bytesRead, INT64_MAX);
    EXPECT_EQ(wear->powerOnHours, INT64_MAX);
    // Zero kelvin means the drive gave no temperature; converting it would show -273.15 °C.
    log.temperature = 0;
    EXPECT_EQ(MacHealth::wear(log)->temperature, std::nullopt);
}

TEST(MacHealthTest, ThisMachineWithoutHwmonReadsNoThermals) {
    // Real sensors differ from host to host, so a result is expected only where the kernel offers
    // none.
    if (!fs::exists("/sys/class/hwmon")) {
        EXPECT_TRUE(MacHealth::thermals().isEmpty());
    }
}

} // namespace
} // namespace kestrane
