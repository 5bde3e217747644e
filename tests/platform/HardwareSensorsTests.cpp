/*
 * Each test writes a small sysfs tree, points a HardwareSensors at it and checks the readings it
 * derives. The queries for fans, core temperatures and named temperatures share one contract: the
 * caller passes a buffer and its capacity, the capacity bounds what is written, and the return
 * value is the number found, or -1 without any hwmon data. Buffers are filled with 7 where a test
 * must see that an entry stayed untouched.
 */
#include "platform/HardwareSensors.h"
#include "tests/fixtures/KernelTree.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using testing::KernelTree;

TEST(HardwareSensorsTest, CoresComeFromTheirLabelledInputs) {
    KernelTree tree;
    // Inputs are in thousandths of a degree: 45000 reads as 45.0 and 200000 as 200.0. The package
    // sensor's 90000 below must not be counted as a fifth core.
    tree.coreTemperatures("hwmon3", {45000, 55000, 5000, 200000});
    tree.sys("class/hwmon/hwmon3/temp1_label", "Package id 0\n");
    tree.sys("class/hwmon/hwmon3/temp1_input", "90000\n");
    const HardwareSensors sensors(tree.sys(), tree.proc());
    std::vector<double> values(8, 0.0);
    ASSERT_EQ(sensors.cpuTemperatures(values.data(), 8), 4);
    EXPECT_EQ(values[0], 45.0);
    EXPECT_EQ(values[3], 200.0);
    EXPECT_EQ(sensors.cpuTemperatures(values.data(), 2), 4) << "the full count, though only two were written";
}

TEST(HardwareSensorsTest, TwelveFansAreCountedAndTenWritten) {
    KernelTree tree;
    for (int fan = 1; fan <= 12; ++fan) {
        // hwmon2 and hwmon10: their numbers, not their names, order them.
        const std::string device = fan <= 6 ? "class/hwmon/hwmon2/" : "class/hwmon/hwmon10/";
        tree.sys(device + "fan" + std::to_string(fan) + "_input", std::to_string(1000 + fan) + "\n");
        // Fan 2 gets no minimum file, so its minimum must read as -1.0 while the fan itself is
        // still counted.
        if (fan != 2) tree.sys(device + "fan" + std::to_string(fan) + "_min", "500\n");
        tree.sys(device + "fan" + std::to_string(fan) + "_max", "6000\n");
    }
    const HardwareSensors sensors(tree.sys(), tree.proc());
    std::vector<kx_fan> fans(12, kx_fan{7, 7, 7});
    EXPECT_EQ(sensors.fans(fans.data(), 12), 12);
    EXPECT_EQ(fans[0].actual, 1001);
    EXPECT_EQ(fans[1].minimum, -1.0) << "an unreadable minimum";
    EXPECT_EQ(fans[9].actual, 1010);
    EXPECT_EQ(fans[10].actual, 7) << "at most ten are written";
    // A negative capacity is a pure count and must not be taken for a huge unsigned size.
    EXPECT_EQ(sensors.fans(fans.data(), -3), 12);
}

TEST(HardwareSensorsTest, BatteryAndDriveTemperaturesCarryTheirNames) {
    KernelTree tree;
    // The battery's temp is in tenths of a degree, so 312 becomes 31.2. The mouse battery has no
    // temp and adds no record, which leaves three with the two drive inputs.
    tree.supply("macsmc-battery", "type=Battery\ntemp=312");
    tree.supply("hid-mouse-battery", "type=Battery\nscope=Device");
    tree.sys("class/hwmon/hwmon1/name", "nvme\n");
    tree.sys("class/hwmon/hwmon1/temp1_input", "41500\n");
    tree.sys("class/hwmon/hwmon1/temp1_label", "Composite\n");
    tree.sys("class/hwmon/hwmon1/temp2_input", "39000\n");
    // With the 12 bytes of "NAND hwmon1 " this makes 82 bytes before the "é", so the cut at 63
    // falls among plain letters.
    tree.sys("class/hwmon/hwmon1/temp2_label", std::string(70, 'x') + "\xc3\xa9\n");
    const HardwareSensors sensors(tree.sys(), tree.proc());
    std::vector<kx_temperature> records(3);
    ASSERT_EQ(sensors.temperatures(records.data(), 3), 3);
    EXPECT_STREQ(records[0].name, "gas gauge battery macsmc-battery");
    EXPECT_EQ(records[0].celsius, 31.2);
    EXPECT_STREQ(records[1].name, "NAND hwmon1 Composite");
    EXPECT_EQ(records[1].celsius, 41.5);
    EXPECT_EQ(std::strlen(records[2].name), 63U) << "cut to the record, zero-terminated";
    kx_temperature only{};
    EXPECT_EQ(sensors.temperatures(&only, 1), 3);
}

TEST(HardwareSensorsTest, NameCutsNeverSplitACharacter) {
    KernelTree tree;
    tree.sys("class/hwmon/hwmon1/name", "nvme\n");
    tree.sys("class/hwmon/hwmon1/temp1_input", "39000\n");
    // "NAND hwmon1 " is 12 bytes: 50 more ASCII bytes leave one byte, too few for "é".
    tree.sys("class/hwmon/hwmon1/temp1_label", std::string(50, 'x') + "\xc3\xa9\n");
    const HardwareSensors sensors(tree.sys(), tree.proc());
    kx_temperature record{};
    ASSERT_EQ(sensors.temperatures(&record, 1), 1);
    // 12 + 50 gives 62 bytes; the two-byte "é" would need 64 where 63 fit, so it is dropped whole.
    EXPECT_EQ(std::strlen(record.name), 62U);
}

TEST(HardwareSensorsTest, WithoutHwmonEveryCountIsMinusOne) {
    const KernelTree tree;
    const HardwareSensors sensors(tree.sys(), tree.proc());
    kx_fan fan{7, 7, 7};
    double core = 7;
    kx_temperature record{};
    // The answer is -1 rather than 0, which keeps "nothing to read" apart from "no fans".
    EXPECT_EQ(sensors.fans(&fan, 1), -1);
    EXPECT_EQ(sensors.cpuTemperatures(&core, 1), -1);
    EXPECT_EQ(sensors.temperatures(&record, 1), -1);
    EXPECT_EQ(fan.actual, 7);
    kx_nvme_smart log{};
    EXPECT_EQ(sensors.nvmeSmart("nvme0", log), HardwareSensors::notFound);
}

TEST(HardwareSensorsTest, TheControllerIsFoundByItsModel) {
    KernelTree tree;
    // The blanks that pad the model must be trimmed, since the lookup below asks for the name
    // without them.
    tree.sys("class/nvme/nvme0/model", "External SSD   \n");
    tree.sys("class/nvme/nvme1/model", "APPLE SSD AP0512Q\n");
    const HardwareSensors sensors(tree.sys(), tree.proc());
    EXPECT_EQ(sensors.nvmeController("APPLE SSD AP0512Q"), "nvme1");
    EXPECT_EQ(sensors.nvmeController("External SSD"), "nvme0");
    EXPECT_EQ(sensors.nvmeController("Other"), std::nullopt);
    EXPECT_EQ(sensors.nvmeControllers(), (std::vector<HardwareSensors::NvmeController>{
                                             {"nvme0", "External SSD"}, {"nvme1", "APPLE SSD AP0512Q"}}));
}

} // namespace
} // namespace kestrane
