/*
 * Checks how paths are brought to one canonical spelling and how a path is judged likely to wait
 * on a network volume. The first test builds real folders and links, because resolving depends on
 * what exists on disk. The network tests instead feed mount table text to networkMountPoints and
 * pass the resulting list to mayWaitOnNetwork, so they need no real mounts. That verdict combines
 * fixed prefixes, the listed mount points and the caller's local roots, which override the other
 * two.
 */
#include "engine/foundation/CanonicalPath.h"
#include "tests/fixtures/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using kestrane::CanonicalPath;
namespace fs = std::filesystem;

TEST(CanonicalPath, ResolvesLinksDotsAndMissingTails) {
    kestrane::testing::TempDir dir("canon");
    // The expected strings are built from this root, so a link left in it would make them differ
    // from the resolved results.
    const fs::path root = dir.path(); // already resolved
    fs::create_directories(root / "Users/u/Library");
    fs::create_directories(root / "Users/u/Desktop");
    fs::create_directories(root / "private/tmp");
    fs::create_directory_symlink(root / "private/tmp", root / "tmp");
    std::ofstream(root / "private/tmp/x") << "x";
    fs::create_symlink(root / "nowhere", root / "private/tmp/dangling");
    // The link and its target have different parents on purpose. Dropping "lib/.." as text leaves
    // the root, whereas following the link first would lead to Users/u, which has no tmp/x.
    fs::create_directory_symlink(root / "Users/u/Library", root / "lib");

    const std::pair<fs::path, std::string> cases[] = {
        {root / "Users/u/Library/../Desktop", (root / "Users/u/Desktop").string()},
        {root / "Users/u/./Desktop/", (root / "Users/u/Desktop").string()},
        {root / "tmp/x", (root / "private/tmp/x").string()},
        {root / "Users/u/new/a/b", (root / "Users/u/new/a/b").string()},
        // The resolved ancestor comes first, the missing tail stays as written.
        {root / "tmp/New/a", (root / "private/tmp/New/a").string()},
        // A dangling link counts as missing and keeps its own name under its resolved folder.
        {root / "tmp/dangling", (root / "private/tmp/dangling").string()},
        {root / "tmp/dangling/deeper", (root / "private/tmp/dangling/deeper").string()},
        // ".." is removed before links are resolved, so it steps out of the link's own name.
        {root / "lib/../tmp/x", (root / "private/tmp/x").string()},
        {root / "lib", (root / "Users/u/Library").string()},
        {"/", "/"},
        {"/..", "/"},
        // No data volume here: the form that does not exist stays as given.
        {"/System/Volumes/Data/foo", "/System/Volumes/Data/foo"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(CanonicalPath::of(given), expected) << given;
}

class NetworkPaths : public ::testing::Test {
protected:
    // The fifth field of a line is the mount point, and the file system type follows the lone "-".
    // The number of optional fields before that dash varies (the cifs line has none), so the type
    // can't be found at a fixed position. "\\040" reaches the parser as \040, the octal escape for
    // a space. The type decides: fuse.sshfs and autofs count as network mounts, fuseblk and ext4
    // do not, and the garbage line is skipped without an error.
    const std::vector<std::string> mounts = CanonicalPath::networkMountPoints(
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "30 22 0:40 / /mnt/nas rw,relatime shared:5 - nfs4 srv:/export rw,vers=4.2\n"
        "31 22 0:41 / /media/u/ssh\\040box rw,nosuid - fuse.sshfs u@host:/ rw,user_id=0\n"
        "32 22 0:42 / /srv/Share rw - cifs //srv/share rw\n"
        "33 22 8:3 / /mnt/local rw - ext4 /dev/sda3 rw\n"
        "34 22 8:17 / /media/usb rw - fuseblk /dev/sdb1 rw\n"
        "35 22 0:43 / /proc/sys/fs/binfmt_misc rw master:2 - autofs systemd-1 rw\n"
        "garbage line\n");
};

TEST_F(NetworkPaths, FixedPrefixesMountsAndLocalRoots) {
    struct Case {
        std::string path;
        std::vector<std::string> local;
        bool waits;
    };
    // Prefixes match without regard to case but only at whole path components: "/MNT/NAS/film.mkv"
    // lies under "/mnt/nas", while "/mnt/nasty/x" merely begins with the same letters. "/network"
    // itself does not wait, although paths below it do. One matching local root is enough to turn
    // the verdict to false, even for a listed mount or a fixed prefix.
    const Case cases[] = {
        {"/Network/Servers/x", {}, true},
        {"/NET/host/share", {}, true},
        {"/network", {}, false},
        {"/home/u/Documents", {}, false}, // local home folders on Linux
        {"/System/Volumes/Data/home/u", {}, true},
        {"/mnt/nas", {}, true},
        {"/MNT/NAS/film.mkv", {}, true},
        {"/mnt/nasty/x", {}, false},
        {"/media/u/ssh box/f", {}, true},
        {"/srv/share/x", {}, true},
        {"/proc/sys/fs/binfmt_misc/status", {}, true},
        {"/mnt/local/x", {}, false},
        {"/media/usb/x", {}, false},
        {"/usr/lib", {}, false},
        {"/Volumes/Backup/x", {}, true},
        {"/Volumes/Backup/x", {"/volumes/backup"}, false},
        {"/mnt/nas/f", {"/tmp", "/mnt/NAS"}, false},
        {"/Network/x", {"/network"}, false},
        // A root with a trailing separator protects only its own exact text.
        {"/mnt/nas/f", {"/mnt/nas/"}, true},
        {"/mnt/nas/", {"/mnt/nas/"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CanonicalPath::mayWaitOnNetwork(c.path, c.local, mounts), c.waits) << c.path;

    const std::string& boot = CanonicalPath::bootVolumeName();
    // Comparing addresses shows that both calls return the same string object rather than equal
    // copies.
    EXPECT_EQ(&boot, &CanonicalPath::bootVolumeName());
    // Other names under /Volumes count as waiting, but the boot volume's own does not. This can be
    // checked only where the machine yields such a name.
    if (!boot.empty()) {
        EXPECT_FALSE(CanonicalPath::mayWaitOnNetwork("/Volumes/" + boot + "/Users", {}, mounts));
    }
}

TEST(CanonicalPathMounts, ListsNetworkAndFuseMountPointsOnly) {
    // The nfs mount at "/" is left out of the expected list; every absolute path lies below it, so
    // listing it would make them all count as network paths. In the second line \134 decodes to a
    // backslash and \011 to a tab, and two optional fields precede the dash. The xfs line is
    // dropped for its type, and the remaining points keep the order of the table.
    const auto points =
        CanonicalPath::networkMountPoints("1 0 0:1 / / rw - nfs srv:/root rw\n"
                                          "2 1 0:2 / /a\\134b\\011c rw shared:1 master:2 - 9p share rw\n"
                                          "3 1 0:3 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
                                          "4 1 0:4 / /ceph rw - ceph mon:/ rw\n"
                                          "5 1 0:5 / /data rw - xfs /dev/sdc rw\n");
    EXPECT_EQ(points, (std::vector<std::string>{"/a\\b\tc", "/run/user/1000/gvfs", "/ceph"}));
}
