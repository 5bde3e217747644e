/*
 * Checks, against a made-up sysfs tree and mount table, which mounts count as external volumes,
 * which disk each sits on and what an eject takes along. SetUp builds the tree afresh for each
 * fixture test, and system() pairs it with the table text. The two meet at the device number: 8:17
 * in the table leads through dev/block/8:17 to sdb1 and so to sdb. The last test leaves the
 * fixture and asks the running kernel, with real tmpfs mounts and a child process that holds a
 * file open.
 */
#include "engine/monitors/ExternalVolumes.h"
#include "tests/fixtures/KernelTree.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using Other = ExternalVolumes::OtherVolume;

// A machine with an internal SATA disk (sda: / and /boot) and a USB disk of two partitions (sdb:
// Backup and Media) and an attached disk image (loop1), beside a network share, a snap (loop0), a
// tmpfs and a mount in a dot-folder.
class ExternalVolumesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string sata = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
        const std::string usb =
            "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
        // Both disks report removable as 0, so that flag cannot tell the USB disk from the
        // internal one; in this tree the device path does.
        for (const auto& [disk, folder] : {std::pair{"sda", sata}, std::pair{"sdb", usb}}) {
            tree.sys(folder + "/removable", "0\n");
            for (const char* number : {"1", "2"})
                tree.sys(folder + "/" + disk + number + "/partition", std::string(number) + "\n");
            fs::create_directories(tree.sys() / "block");
            // A link's target is stored as written and resolved from the link's own folder: one
            // step up from block/, two from dev/block/ further down.
            fs::create_symlink("../" + folder, tree.sys() / "block" / disk);
        }
        // Loop devices are fixed virtual disks; only the backing file tells an image from a free one.
        for (const char* loop : {"loop0", "loop1", "loop2"}) {
            tree.sys("devices/virtual/block/" + std::string(loop) + "/removable", "0\n");
            fs::create_symlink("../devices/virtual/block/" + std::string(loop), tree.sys() / "block" / loop);
        }
        // The snap's loop device has a backing file just as the disk image has, so list() must
        // leave it out on other grounds.
        tree.sys("devices/virtual/block/loop0/loop/backing_file", "/var/lib/snapd/snaps/core_1.snap\n");
        tree.sys("devices/virtual/block/loop1/loop/backing_file", "/home/u/Disk Image.img\n");
        // A lone line break has to read as no backing file at all.
        tree.sys("devices/virtual/block/loop2/loop/backing_file", "\n");
        fs::create_directories(tree.sys() / "dev" / "block");
        for (const auto& [device, partition] :
             {std::pair{"8:1", sata + "/sda1"}, std::pair{"8:2", sata + "/sda2"},
              std::pair{"8:17", usb + "/sdb1"}, std::pair{"8:18", usb + "/sdb2"},
              std::pair{"7:0", std::string("devices/virtual/block/loop0")},
              std::pair{"7:1", std::string("devices/virtual/block/loop1")}})
            fs::create_symlink("../../" + partition, tree.sys() / "dev" / "block" / device);
    }

    ExternalVolumes::System system() const {
        return {"22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                "23 22 8:1 / /boot rw - ext4 /dev/sda1 rw\n"
                "24 22 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
                "30 22 8:18 / /media/u/Media rw - exfat /dev/sdb2 rw\n"
                "31 22 8:17 / /media/u/Backup rw - ext4 /dev/sdb1 rw\n"
                "32 22 8:17 /sub /home/u/.cache/bound rw - ext4 /dev/sdb1 rw\n"
                "33 22 0:50 / /media/u/share rw - nfs4 server:/share rw\n"
                "34 22 0:51 / /media/u/ram rw - tmpfs tmpfs rw\n"
                "35 22 8:1 / /home/u/Internal rw - ext4 /dev/sda1 rw\n"
                "36 22 7:1 / /media/u/Image rw - ext4 /dev/loop1 rw\n",
                BlockDevices(tree.sys()), "/home/u", "u"};
    }

    testing::KernelTree tree;
};

TEST_F(ExternalVolumesFixture, ListsAttachedVolumesOnly) {
    std::vector<std::string> names;
    for (const ExternalVolume& volume : ExternalVolumes::list(system()))
        names.push_back(volume.name);
    // The order counts too: the table has Media, Backup, share, Image, and the list comes back
    // sorted by name.
    EXPECT_EQ(names, (std::vector<std::string>{"Backup", "Image", "Media", "share"}));
}

TEST_F(ExternalVolumesFixture, PartitionsOfOneDiskAreEjectedTogether) {
    EXPECT_EQ(system().physicalDisk("/media/u/Media"), "sdb");
    const auto others = ExternalVolumes::othersOnDisk("/media/u/Media", system());
    ASSERT_TRUE(others);
    // The bind mount in the dot-folder is on the same disk but is not named here, as it is no
    // volume of its own to a person.
    EXPECT_EQ(*others, (std::vector<Other>{{"/media/u/Backup", "Backup"}}));
    // The second argument is the list of other volumes already agreed to. Without it the plan is
    // to ask, and handing back the very list that was asked about releases the whole disk.
    EXPECT_EQ(ExternalVolumes::ejectPlan(others, std::nullopt),
              (ExternalVolumes::EjectPlan{ExternalVolumes::AskFirst{*others}}));
    EXPECT_EQ(ExternalVolumes::ejectPlan(others, *others),
              (ExternalVolumes::EjectPlan{ExternalVolumes::WholeDisk{}}));
    // An empty list means the disk is known and holds nothing else, so no question is needed;
    // nullopt means the disk is unknown.
    EXPECT_EQ(ExternalVolumes::ejectPlan(std::vector<Other>{}, std::nullopt),
              (ExternalVolumes::EjectPlan{ExternalVolumes::WholeDisk{}}));
    // Unlike othersOnDisk, this includes the hidden bind mount, since a mount left in place keeps
    // the disk in use. The volume asked about comes first, the rest follow in table order.
    EXPECT_EQ(ExternalVolumes::mountsOnDisk("/media/u/Media", system()),
              (std::vector<fs::path>{"/media/u/Media", "/media/u/Backup", "/home/u/.cache/bound"}));

    // The share's disk is unknown: it goes alone.
    EXPECT_EQ(ExternalVolumes::othersOnDisk("/media/u/share", system()), std::nullopt);
    EXPECT_EQ(ExternalVolumes::ejectPlan(std::nullopt, std::nullopt),
              (ExternalVolumes::EjectPlan{ExternalVolumes::VolumeOnly{}}));
    EXPECT_EQ(ExternalVolumes::mountsOnDisk("/media/u/share", system()),
              (std::vector<fs::path>{"/media/u/share"}));
    EXPECT_TRUE(BlockDevices(tree.sys()).isInternal("sda"));
    EXPECT_FALSE(BlockDevices(tree.sys()).isInternal("sdb"));
}

TEST_F(ExternalVolumesFixture, ALoopDeviceWithABackingFileIsADiskImage) {
    const BlockDevices devices(tree.sys());
    EXPECT_EQ(system().physicalDisk("/media/u/Image"), "loop1");
    EXPECT_TRUE(devices.isDiskImage("loop1"));
    EXPECT_FALSE(devices.isInternal("loop1"));
    EXPECT_FALSE(devices.isDiskImage("loop2")) << "a loop device with nothing behind it";
    // Without a backing file a loop device falls back to being a fixed internal disk.
    EXPECT_TRUE(devices.isInternal("loop2"));
    EXPECT_FALSE(devices.isDiskImage("sda"));
    // The image's disk is its own: ejecting it takes nothing else along.
    EXPECT_EQ(ExternalVolumes::othersOnDisk("/media/u/Image", system()), std::vector<Other>{});
}

// Needs the right to mount, hence root. The two volumes differ only in that a process has a file
// open on one of them.
TEST(ExternalVolumesUsers, AProcessHoldingAFileOnTheVolumeIsNamedAsRoot) {
    const testing::TempDir folder("volumes");
    fs::create_directories(folder / "used");
    fs::create_directories(folder / "unused");
    ASSERT_EQ(::mount("kestrane-test", (folder / "used").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m"),
              0)
        << std::strerror(errno);
    ASSERT_EQ(::mount("kestrane-test", (folder / "unused").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m"),
              0);
    { std::ofstream(folder / "used" / "held") << "x"; }
    // The child keeps the file open as its standard input and becomes sleep, so the parent itself
    // holds nothing on the volume. If exec fails, _exit ends the child without running the test
    // program's own exit code.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int held = ::open((folder / "used" / "held").c_str(), O_RDONLY);
        ::dup2(held, STDIN_FILENO);
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::optional<std::vector<std::int32_t>> users;
    // The child may not have opened the file yet when the parent gets here, so the question is
    // repeated for up to 100 × 20 ms, about two seconds.
    for (int attempt = 0; attempt < 100; ++attempt) {
        users = ExternalVolumes::users(folder / "used");
        if (users && std::find(users->begin(), users->end(), child) != users->end()) break;
        ::usleep(20000);
    }
    // Asked while the volume is still mounted; the clean-up below comes before the checks on the
    // answers, so a failed check leaves neither child nor mounts behind.
    const auto nobody = ExternalVolumes::users(folder / "unused");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::umount2((folder / "used").c_str(), MNT_DETACH);
    ::umount2((folder / "unused").c_str(), MNT_DETACH);

    ASSERT_TRUE(users);
    // The child holds the file through two descriptors, the opened one and its standard input, yet
    // its process number must appear once.
    EXPECT_EQ(*users, (std::vector<std::int32_t>{child}));
    ASSERT_TRUE(nobody);
    EXPECT_TRUE(nobody->empty()) << "a volume nobody uses gives an empty list";
    // A path that does not exist gives no answer, which is distinct from the empty list of an
    // unused volume.
    EXPECT_EQ(ExternalVolumes::users(folder / "missing"), std::nullopt);
}

} // namespace
} // namespace kestrane
