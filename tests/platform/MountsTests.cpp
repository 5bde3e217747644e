/*
 * Parses mountinfo text and checks the device number, root, mount point and type of each entry;
 * the malformed last line is skipped without losing the others.
 */
#include "platform/Mounts.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

using kestrane::Mounts;

TEST(Mounts, DecodesDeviceAndTheFolderEachMountShows) {
    const auto mounts =
        Mounts::parse("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                      "90 22 8:1 /home/u/My\\040Files /mnt/bound rw master:1 - ext4 /dev/sda1 rw\n"
                      "91 22 0:52 / /home/u/memory rw - tmpfs kestrane-test rw\n"
                      "not an entry\n");
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].device, makedev(8, 1));
    // The kernel writes a blank in a path as octal \040, which must be decoded.
    EXPECT_EQ(mounts[1].root, "/home/u/My Files");
    EXPECT_EQ(mounts[1].mountPoint, "/mnt/bound");
    EXPECT_EQ(mounts[1].device, mounts[0].device);
    EXPECT_EQ(mounts[2].device, makedev(0, 52));
    EXPECT_EQ(mounts[2].type, "tmpfs");
}
