/*
 * Runs the eject path from the menu bar model down to VolumeEject against a made-up /sys tree and
 * mount table, so no real disk is touched. The fixture wires the model's services to those files
 * and to a mock D-Bus service, which logs each call it gets; the tests drive the model or its
 * view, wait for the asynchronous outcome, then compare the log. A test has to call startUdisks
 * before it ejects, since that is what puts the mock on the bus. The EjectByTool tests use
 * VolumeEject directly with a bus address that leads nowhere, and check its results or the
 * commands it plans.
 */
#include "app/menubar/MenuBarModel.h"
#include "app/menubar/MenuBarView.h"
#include "app/platform/VolumeEject.h"
#include "shared/locale/GermanFormats.h"
#include "tests/app/menubar/MenuBarWorld.h"
#include "tests/fixtures/KernelTree.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/PrivateBus.h"

#include <QLocale>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using kestrane::BlockDevices;
using kestrane::ExternalVolume;
using kestrane::ExternalVolumes;
using kestrane::ui::MenuBarModel;
using kestrane::ui::MenuBarView;
using kestrane::ui::VolumeEject;
using kestrane::ui::menubartest::waitFor;
using kestrane::ui::menubartest::World;

// A USB disk of two partitions (Backup and Media) in a fixture /sys and mount table, and a stand-in
// udisks2 on a bus of the test's own that knows both file systems.
class EjectOverUdisks : public ::testing::Test {
protected:
    // Lays out sysfs as the kernel does: the real directories lie under devices/, while block/ and
    // dev/block/ hold relative links into them. A device number from the mount table can thus be
    // followed to its partition and from there up to the disk.
    void SetUp() override {
        const std::string usb =
            "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
        tree.sys(usb + "/removable", "1\n");
        // The partition attribute is what marks a directory below a disk as one of its partitions.
        for (const char* number : {"1", "2"})
            tree.sys(usb + "/sdb" + number + "/partition", std::string(number) + "\n");
        fs::create_directories(tree.sys() / "block");
        fs::create_symlink("../" + usb, tree.sys() / "block" / "sdb");
        fs::create_directories(tree.sys() / "dev" / "block");
        // 8:17 and 8:18 must match the third field of the lines in table, or the mounts no longer
        // lead to this disk.
        fs::create_symlink("../../" + usb + "/sdb1", tree.sys() / "dev" / "block" / "8:17");
        fs::create_symlink("../../" + usb + "/sdb2", tree.sys() / "dev" / "block" / "8:18");
        // The temporary stream closes at the end of the statement, so the table is on disk before
        // a test reads it.
        std::ofstream(mountinfo) << table;
    }

    void TearDown() override {
        // The check matters: kill with -1 would signal every process this user may signal, not
        // just a mock that was not started.
        if (mock > 0) ::kill(mock, SIGTERM);
    }

    // Starts the mock with sdb1 and sdb2 on one drive. A non-empty busyMessage becomes the "busy"
    // entry of sdb2, an empty one leaves the entry out. The message goes unescaped into JSON
    // inside a single-quoted shell argument, so it must hold neither kind of quote.
    void startUdisks(const std::string& busyMessage) {
        ASSERT_FALSE(bus.address().empty());
        const std::string busy = busyMessage.empty() ? "" : R"(, "busy": ")" + busyMessage + R"(")";
        const std::string setup = R"({"drive": {"name": "USB_Stick", "canPowerOff": true}, "blocks": [)"
                                  R"({"name": "sdb1", "mountPoint": "/media/u/Backup"}, )"
                                  R"({"name": "sdb2", "mountPoint": "/media/u/Media")" +
                                  busy + "}]}";
        const std::string command = std::string("/usr/bin/python3 ") + KESTRANE_SOURCE_DIR +
                                    "/tests/fixtures/mock_udisks2.py '" + bus.address() + "' '" +
                                    log.string() + "' '" + setup + "'";
        FILE* output = ::popen(command.c_str(), "r");
        ASSERT_NE(output, nullptr);
        char line[32] = {};
        // The line is read before pclose, which closes the stream and waits for the command to
        // end. The script must therefore exit by itself and leave the mock running, with its
        // process id as the first line printed.
        const bool answered = std::fgets(line, sizeof line, output) != nullptr;
        ASSERT_EQ(::pclose(output), 0) << command;
        ASSERT_TRUE(answered);
        mock = static_cast<pid_t>(std::stol(line));
    }

    // Takes the World's services and replaces those that concern the disk, so that the lookups of
    // other volumes and the unmounting run the real code on the fixture. The lambdas hold their
    // own copies of system and places and do not refer to locals of this function.
    MenuBarModel::Services services(World& world) {
        auto made = world.services();
        const ExternalVolumes::System system{table, BlockDevices(tree.sys()), "/home/u", "u"};
        made.othersOnDisk = [system](const fs::path& volume) {
            return ExternalVolumes::othersOnDisk(volume, system);
        };
        made.mountsOnDisk = [system](const fs::path& volume) {
            return ExternalVolumes::mountsOnDisk(volume, system);
        };
        // An empty list, not nullopt: the lookup worked and found nobody using the volume.
        made.users = [](const fs::path&) { return std::optional(std::vector<std::int32_t>{}); };
        made.unmount = [places = VolumeEject::Places{.busAddress = bus.address(), .mountinfo = mountinfo}](
                           const fs::path& volume, bool whole) {
            const VolumeEject eject(places);
            return whole ? eject.wholeDisk(volume) : eject.volumeOnly(volume);
        };
        return made;
    }

    // Reads the log afresh on each call, so it can be polled. While the log does not exist yet,
    // the result is an empty string.
    std::string calls() const {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Both volumes hang directly below the root mount (parent 22), so neither is nested in the
    // other. The root file system is on 8:2, a different device from the USB disk.
    const std::string table = "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                              "30 22 8:18 / /media/u/Media rw - exfat /dev/sdb2 rw\n"
                              "31 22 8:17 / /media/u/Backup rw - ext4 /dev/sdb1 rw\n";
    kestrane::testing::KernelTree tree;
    kestrane::testing::TempDir scratch{"eject"};
    // Members are initialised in the order of declaration, so scratch has to stand above the two
    // paths built from it.
    fs::path mountinfo = scratch / "mountinfo";
    fs::path log = scratch / "calls.log";
    kestrane::testing::PrivateBus bus;
    pid_t mock = -1;
};

// Goes through the view as a user would: the first eject only raises the question, and the bus is
// not called until the confirmation.
TEST_F(EjectOverUdisks, AsksAboutTheOtherVolumeThenUnmountsBothAndPowersTheDriveOff) {
    startUdisks("");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    World world;
    const ExternalVolume media{"/media/u/Media", "Media", std::nullopt, std::nullopt};
    world.volumes = {media};
    MenuBarModel model(services(world));
    MenuBarView view(model, nullptr, {});
    model.setVisible(true);
    // The list arrives asynchronously, and volumes().first() below needs an entry.
    ASSERT_TRUE(waitFor([&] { return model.volumes().size() == 1; }));

    view.eject(QStringLiteral("/media/u/Media"));
    ASSERT_TRUE(waitFor([&] { return model.ejectQuestions().contains(media.url); }));
    EXPECT_EQ(
        view.volumes().first().toMap().value(QStringLiteral("question")).toString(),
        QStringLiteral("Auf derselben Platte: Backup. Beim Auswerfen werden sie ebenfalls ausgeworfen."));
    EXPECT_EQ(calls(), "");

    view.confirmEject(QStringLiteral("/media/u/Media"));
    // An empty ejecting() alone would also describe a model that has not begun, so the log must
    // have something in it too.
    ASSERT_TRUE(waitFor([&] { return model.ejecting().empty() && !calls().empty(); }));
    ASSERT_TRUE(waitFor([&] { return calls().find("PowerOff") != std::string::npos; }));
    EXPECT_EQ(calls(), "/org/freedesktop/UDisks2/block_devices/sdb2 Unmount True\n"
                       "/org/freedesktop/UDisks2/block_devices/sdb1 Unmount True\n"
                       "/org/freedesktop/UDisks2/drives/USB_Stick PowerOff True\n");
    EXPECT_TRUE(model.ejectProblems().empty());
    kestrane::GermanFormats::apply();
}

TEST_F(EjectOverUdisks, ABusyAnswerWithNoKnownUserQuotesTheBus) {
    startUdisks("Error unmounting /dev/sdb2: target is busy");
    World world;
    const ExternalVolume media{"/media/u/Media", "Media", std::nullopt, std::nullopt};
    world.volumes = {media};
    MenuBarModel model(services(world));
    model.setVisible(true);
    ASSERT_TRUE(waitFor([&] { return model.volumes().size() == 1; }));
    // Passing Backup as already agreed to skips the question, since it is just what the lookup
    // finds on the disk.
    model.startEject(media, MenuBarModel::Others{{"/media/u/Backup", "Backup"}});
    ASSERT_TRUE(waitFor([&] { return model.ejectProblems().contains(media.url); }));
    EXPECT_EQ(model.ejectProblems().at(media.url),
              "Das System hat das Auswerfen abgelehnt: Error unmounting /dev/sdb2: target is busy");
    // The refusal of sdb2 ends the attempt: sdb1 stays mounted and the drive keeps its power.
    EXPECT_EQ(calls(), "/org/freedesktop/UDisks2/block_devices/sdb2 Unmount True\n");
}

// A share outside udisks2 goes to the unmount tools, which need the mount table to find it.
TEST(EjectByTool, AnUnreadableMountTableIsNoSuccess) {
    kestrane::testing::TempDir scratch{"eject-tool"};
    // No socket exists at this path, so the bus cannot be reached and the tools are the only way
    // left.
    const VolumeEject eject(
        {.busAddress = "unix:path=" + (scratch / "no-bus").string(), .mountinfo = scratch / "no-mountinfo"});
    for (const bool whole : {false, true}) {
        const auto problem = whole ? eject.wholeDisk("/media/u/Share") : eject.volumeOnly("/media/u/Share");
        EXPECT_TRUE(problem) << "whole disk: " << whole;
    }
    // A table without the volume means it is gone: nothing left to eject.
    std::ofstream(scratch / "mountinfo") << "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n";
    const VolumeEject gone(
        {.busAddress = "unix:path=" + (scratch / "no-bus").string(), .mountinfo = scratch / "mountinfo"});
    // The return value is the problem, so nullopt stands for success.
    EXPECT_EQ(gone.volumeOnly("/media/u/Share"), std::nullopt);
}

// Without udisks2 the tools eject a whole disk as udisks2 would: every file system of the disk (a
// nested mount before the one it lies in), then a disk image's loop device detached.
TEST(EjectByTool, TheWholeDiskGoesWithEveryVolumeAndAnImageIsDetached) {
    kestrane::testing::TempDir scratch{"eject-steps"};
    kestrane::testing::KernelTree tree;
    const std::string usb = "devices/pci0000:00/0000:00:14.0/usb2/2-1/block/sdb";
    for (const char* number : {"1", "2"})
        tree.sys(usb + "/sdb" + number + "/partition", std::string(number) + "\n");
    tree.sys("devices/virtual/block/loop3/loop/backing_file", "/home/u/Urlaub.img\n");
    tree.sys("devices/virtual/block/loop3/loop3p1/partition", "1\n");
    fs::create_directories(tree.sys() / "block");
    fs::create_symlink("../" + usb, tree.sys() / "block" / "sdb");
    fs::create_symlink("../devices/virtual/block/loop3", tree.sys() / "block" / "loop3");
    fs::create_directories(tree.sys() / "dev" / "block");
    // The third target is spelled as std::string because the elements of the braced list must
    // share one pair type.
    for (const auto& [device, target] :
         {std::pair{"8:17", usb + "/sdb1"}, std::pair{"8:18", usb + "/sdb2"},
          std::pair{"259:0", std::string("devices/virtual/block/loop3/loop3p1")}})
        fs::create_symlink("../../" + target, tree.sys() / "dev" / "block" / device);
    // Mount 31 has mount 30 as its parent, which puts Backup inside Media. Share has device number
    // 0:60, for which the fixture has no block device.
    std::ofstream(scratch / "mountinfo") << "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                            "30 22 8:18 / /media/u/Media rw - exfat /dev/sdb2 rw\n"
                                            "31 30 8:17 / /media/u/Media/Backup rw - ext4 /dev/sdb1 rw\n"
                                            "32 22 259:0 / /media/u/Urlaub rw - ext4 /dev/loop3p1 rw\n"
                                            "33 22 0:60 / /media/u/Share rw - fuse.sshfs host:/ rw\n";
    const VolumeEject eject({.busAddress = "unix:path=" + (scratch / "no-bus").string(),
                             .mountinfo = scratch / "mountinfo",
                             .sys = tree.sys()});
    // Turns the steps into comparable text, using only the file name of the tool so that its
    // directory does not matter. A nullopt plan makes value() throw, so a volume that is gone has
    // to give an empty list instead.
    auto lines = [](const std::optional<std::vector<kestrane::ToolCommand>>& steps) {
        std::vector<std::string> shown;
        for (const auto& step : steps.value()) {
            EXPECT_TRUE(step.systemChanging);
            std::string line = step.executable.filename().string();
            for (const auto& argument : step.arguments)
                line += " " + argument;
            shown.push_back(line);
        }
        return shown;
    };
    using Lines = std::vector<std::string>;
    // Urlaub is mounted from the partition loop3p1, yet the detach names the whole device loop3,
    // and only when the whole disk is to go. Share gets the FUSE tool and a single step even with
    // wholeDisk set, as there is no disk behind it.
    const struct {
        const char* volume;
        bool wholeDisk;
        Lines steps;
    } cases[] = {
        {"/media/u/Media", true, {"umount -- /media/u/Media/Backup", "umount -- /media/u/Media"}},
        {"/media/u/Media", false, {"umount -- /media/u/Media"}},
        {"/media/u/Urlaub", true, {"umount -- /media/u/Urlaub", "losetup --detach /dev/loop3"}},
        {"/media/u/Urlaub", false, {"umount -- /media/u/Urlaub"}},
        {"/media/u/Share", true, {"fusermount3 -u -- /media/u/Share"}},
        {"/media/u/Gone", true, {}},
    };
    for (const auto& example : cases)
        EXPECT_EQ(lines(eject.toolSteps(example.volume, example.wholeDisk)), example.steps)
            << example.volume << " whole disk: " << example.wholeDisk;
}

} // namespace
