#include "platform/BlockDevices.h"
#include "tests/fixtures/KernelTree.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kestrane::BlockDevices;

// Whether the heads of a disk move: the kernel's flag, except on a virtio disk, whose flag says 1
// whatever its host keeps it on.
TEST(BlockDevices, AVirtioDiskNeverCountsAsRotational) {
    const kestrane::testing::KernelTree tree;
    struct Disk {
        const char* name;
        const char* rotational; // nullptr: no such file
        const char* driver;     // nullptr: no device link
        bool expected;
    };
    const Disk disks[] = {
        {"sda", "1\n", "sd", true},          {"sdb", "0\n", "sd", false},
        {"vda", "1\n", "virtio_blk", false}, {"vdb", "0\n", "virtio_blk", false},
        {"md0", "1\n", nullptr, true},       {"loop0", nullptr, nullptr, false},
    };
    for (const Disk& disk : disks) {
        const fs::path folder = tree.sys() / "devices" / disk.name;
        fs::create_directories(folder / "queue");
        if (disk.rotational)
            tree.sys(std::string("devices/") + disk.name + "/queue/rotational", disk.rotational);
        if (disk.driver) {
            // As in /sys: the disk's device is a link to its bus device, whose driver is a link too.
            const fs::path bus = tree.sys() / "bus-devices" / disk.name;
            fs::create_directories(bus);
            fs::create_directories(tree.sys() / "drivers" / disk.driver);
            fs::create_symlink(tree.sys() / "drivers" / disk.driver, bus / "driver");
            fs::create_symlink(bus, folder / "device");
        }
        fs::create_directories(tree.sys() / "block");
        fs::create_symlink(folder, tree.sys() / "block" / disk.name);
    }
    const BlockDevices devices(tree.sys());
    for (const Disk& disk : disks)
        EXPECT_EQ(devices.isRotational(disk.name), disk.expected) << disk.name;
}
