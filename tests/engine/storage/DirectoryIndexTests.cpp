/*
 * Checks the disk index against folder trees built on the real file system, and against small
 * hand-written tables where a tree would add nothing. The expected totals come from a separate
 * lstat walk, so the index is never measured by its own arithmetic. Most fixtures point
 * XDG_DATA_HOME into their temporary folder, and because the environment belongs to the whole
 * process, they put it back when they end. The two tests that need root do their measuring under
 * another user or in a forked child, and pass the results back through a pipe as one short string
 * that the parent compares.
 */
#include "engine/storage/DirectoryIndex.h"
#include "engine/storage/RemovalEstimate.h"
#include "engine/storage/StorageHistory.h"
#include "platform/Trash.h"
#include "tests/fixtures/FileBytes.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrane;
using kestrane::testing::allocatedBytes;
using kestrane::testing::TempDir;
using kestrane::testing::writeBytes;

namespace {

// The blocks of every regular file below the root, each inode once, not crossing into other file
// systems or through links.
std::int64_t referenceSum(const fs::path& root) {
    // The root's device number is the yardstick: entries on another device are neither added nor
    // entered.
    struct stat rootInfo {};
    ::lstat(root.c_str(), &rootInfo);
    // Hard links share an inode number, which is unique only within one device, so the pair is the
    // key. A bind mount of a folder in the tree shows the same pairs and therefore adds nothing.
    std::set<std::pair<dev_t, ino_t>> seen;
    std::int64_t sum = 0;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) continue;
        // The mount point itself is still visited; only the descent into it is stopped.
        if (S_ISDIR(info.st_mode) && info.st_dev != rootInfo.st_dev) it.disable_recursion_pending();
        // st_blocks counts units of 512 bytes whatever the block size of the file system, so a
        // sparse file adds what it occupies and not its length.
        if (S_ISREG(info.st_mode) && info.st_dev == rootInfo.st_dev &&
            seen.insert({info.st_dev, info.st_ino}).second)
            sum += info.st_blocks * 512;
    }
    return sum;
}

// A home with hard links across folders and into the Trash, a sparse file and a link loop.
// The home's data folder, and so its Trash, lies inside the tree while the tree lives.
struct DataHomeInside {
    // Held as a string of its own, because the pointer from getenv may no longer be valid once
    // setenv has changed the variable.
    std::string saved;
    explicit DataHomeInside(const fs::path& home)
        : saved(std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "") {
        fs::create_directories(home / ".local/share");
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    }
    ~DataHomeInside() { ::setenv("XDG_DATA_HOME", saved.c_str(), 1); }
};

// The order of the members matters: they are built from top to bottom, so the data folder is
// already redirected when the Trash path is worked out, and the environment is restored before the
// temporary folder goes away.
struct Tree {
    TempDir dir{"index"};
    fs::path home = fs::canonical(dir.path());
    DataHomeInside dataHome{home};
    fs::path trash = Trash::homeTrash(home);

    Tree() {
        writeBytes(home / "a/shared.bin", 40'000);
        fs::create_directories(home / "b");
        fs::create_hard_link(home / "a/shared.bin", home / "b/shared.bin");
        writeBytes(home / "c/kept.bin", 30'000);
        // Writing a file and removing it leaves its parent folders behind. create_hard_link makes
        // no folders and fails if the name exists, so both steps come before the link.
        writeBytes(trash / "files/kept.bin", 0);
        fs::remove(trash / "files/kept.bin");
        fs::create_hard_link(home / "c/kept.bin", trash / "files/kept.bin");
        writeBytes(trash / "files/only-here.bin", 20'000);
        {
            std::ofstream sparse(home / "c/sparse.img");
            // The file becomes 1,000,000,001 bytes long, but with holes supported only the end
            // holding the one written byte takes up blocks.
            sparse.seekp(1'000'000'000);
            sparse << 'x';
        }
        fs::create_directories(home / "d/loop");
        // The link leads back to its own grandparent, so a walk that followed links would go round
        // d/loop/up/loop/up without reaching an end.
        fs::create_symlink(home / "d", home / "d/loop/up");
        writeBytes(home / "d/deep/e/f.txt", 5000);
    }
};

} // namespace

TEST(DirectoryIndex, CountsEveryInodeOnceWhereItIsFirstMetAndTheTrashLast) {
    Tree tree;
    std::vector<std::int64_t> reports;
    const auto index = DirectoryIndex::build(tree.home, tree.home, VolumeBoundary{},
                                             [&](std::int64_t files) { reports.push_back(files); });
    EXPECT_EQ(index.totalSize(), referenceSum(tree.home));
    EXPECT_TRUE(index.unreadable.empty());

    // Which folder gets the blocks depends on the order in which the walk meets them, so only the
    // sum can be checked.
    const auto a = *index.size(tree.home / "a"), b = *index.size(tree.home / "b");
    EXPECT_EQ(a + b, allocatedBytes(tree.home / "a/shared.bin"))
        << "one of the two folders holds the linked file";
    EXPECT_EQ(*index.size(tree.home / "c"),
              allocatedBytes(tree.home / "c/kept.bin") + allocatedBytes(tree.home / "c/sparse.img"));
    EXPECT_EQ(*index.size(tree.trash), allocatedBytes(tree.trash / "files/only-here.bin"))
        << "a file linked inside and outside the Trash counts outside it";
    EXPECT_LT(*index.size(tree.home / "c"), 1'000'000) << "sparse files count their blocks";
    // The link is not a folder of the index, so asking for its size gives an empty result.
    EXPECT_FALSE(index.size(tree.home / "d/loop/up"));
    // Progress counts names and not inodes: two for shared.bin, two for kept.bin, then sparse.img,
    // f.txt and only-here.bin make 7. The symbolic link is not among them, and so small a tree
    // gives just the final report.
    EXPECT_EQ(reports, std::vector<std::int64_t>{7});

    // Rows: largest first, folders with their totals, files with their blocks and link marks.
    const auto rows = index.children(tree.home / "c", {});
    // kept.bin comes first although sparse.img is far longer, since rows are ordered by the blocks
    // they occupy.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].url, tree.home / "c/kept.bin");
    EXPECT_TRUE(rows[0].isHardLink);
    EXPECT_FALSE(rows[0].isDirectory);
    const auto top = index.children(tree.home, {});
    ASSERT_FALSE(top.empty());
    EXPECT_TRUE(top[0].isDirectory && top[0].canOpen());
}

TEST(DirectoryIndex, ReportsProgressEveryFiveThousandFilesAndAtTheEnd) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    // Each folder holds 200 empty files, so 5,000 is reached exactly after 25 folders and 10,000
    // after 50. The expected reports thus hold in whatever order the folders are listed.
    for (int folder = 0; folder < 60; ++folder) {
        fs::create_directories(root / std::to_string(folder));
        for (int file = 0; file < 200; ++file)
            std::ofstream(root / std::to_string(folder) / std::to_string(file));
    }
    std::vector<std::int64_t> reports;
    DirectoryIndex::build(root, root, VolumeBoundary{},
                          [&](std::int64_t files) { reports.push_back(files); });
    // After the folder in which 5,000 and 10,000 were crossed, then once more at the end.
    EXPECT_EQ(reports, (std::vector<std::int64_t>{5000, 10000, 12000}));
}

TEST(DirectoryIndex, SubtractAfterATrashEqualsAFreshBuild) {
    Tree tree;
    writeBytes(tree.home / "Documents/old/x/y.bin", 70'000);
    writeBytes(tree.home / "Documents/old/z.bin", 9000);
    writeBytes(tree.home / "Documents/keep.bin", 12'000);
    const fs::path root = tree.home / "Documents";
    auto index = DirectoryIndex::build(root, tree.home, VolumeBoundary{});
    // The size is copied out before subtract, which has to drop the folder from the index.
    const auto removed = *index.size(root / "old");
    fs::rename(root / "old", tree.trash / "files/old");
    index.subtract(removed, root / "old");
    const auto fresh = DirectoryIndex::build(root, tree.home, VolumeBoundary{});
    // Comparing the whole maps also proves that old and old/x left no entries behind, which a
    // check of the total alone would miss.
    EXPECT_EQ(index.directorySizes, fresh.directorySizes);

    // The amount is far above what is left under the root, so plain subtraction would go negative.
    index.subtract(1'000'000'000, root / "keep.bin");
    EXPECT_EQ(index.totalSize(), 0) << "never below 0";
}

TEST(DirectoryIndex, UnreadablePlacesAreLowerBoundsAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    Tree tree;
    writeBytes(tree.home / "c/locked/inside.bin", 8000);
    ::chmod((tree.home / "c/locked").c_str(), 0);
    // Worked out while still root, who can look into the locked folder. The inner file is then
    // taken off, because the unprivileged walk cannot see it.
    std::ostringstream expected;
    expected << referenceSum(tree.home) - allocatedBytes(tree.home / "c/locked/inside.bin");
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const auto status = kestrane::testing::runAsNobody([&] {
        // Mode 0 does not stop root from reading, so the index must be built under the
        // unprivileged user for the folder to count as unreadable.
        const auto index = DirectoryIndex::build(tree.home, tree.home, VolumeBoundary{});
        const auto rows = index.children(tree.home / "c", {});
        const auto locked = std::find_if(rows.begin(), rows.end(), [&](const DiskEntry& row) {
            return row.url == tree.home / "c/locked";
        });
        const auto estimate = RemovalEstimate::of(tree.home / "c", tree.home, {});
        std::ostringstream out;
        out << index.totalSize() << ' ' << index.unreadableCount() << ' '
            << index.isLowerBound(tree.home / "c") << index.isLowerBound(tree.home)
            << index.isLowerBound(tree.home / "a") << ' ' << index.unreadableCount(tree.home / "c")
            << index.unreadableCount(tree.home / "c/locked") << ' '
            << (locked != rows.end() && locked->isUnreadable && locked->isLowerBound && !locked->canOpen())
            << ' ' << estimate.isLowerBound << (estimate.freed > 0);
        const std::string text = out.str();
        return ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
    });
    ::close(channel[1]);
    // Reading one byte less than the zeroed buffer holds keeps a terminator after the text.
    char buffer[256] = {};
    const auto got = ::read(channel[0], buffer, sizeof buffer - 1);
    ::close(channel[0]);
    ASSERT_EQ(status, 0);
    ASSERT_GT(got, 0);
    // After the total: one unreadable place; c and home are lower bounds but a is not (110); one
    // unreadable place below c and none below the locked folder itself (10); the locked row has
    // its marks and cannot be opened (1); the estimate is a lower bound above zero (11).
    EXPECT_EQ(std::string(buffer), expected.str() + " 1 110 10 1 11");
}

// Mounts below the tree, made in a private mount namespace of a child so nothing outside sees them.
TEST(DirectoryIndex, LeavesOutBindMountsOfTheTreeAndOtherFileSystemsAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    Tree tree;
    fs::create_directories(tree.home / "bound");
    fs::create_directories(tree.home / "memory");
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        std::string text;
        // The order matters: the child first gets its own mount namespace, then makes every mount
        // private so that nothing spreads back, and only then mounts. The chain stops at the first
        // failure, so errno still belongs to that call.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount((tree.home / "a").c_str(), (tree.home / "bound").c_str(), nullptr, MS_BIND, nullptr) !=
                0 ||
            ::mount("kestrane-test", (tree.home / "memory").c_str(), "tmpfs", 0, "size=4m") != 0) {
            text = std::string("skip ") + std::strerror(errno);
        } else {
            writeBytes(tree.home / "memory/on-tmpfs.bin", 100'000);
            // No boundary is passed here, unlike in the other tests that build an index, so the
            // default has to recognise the mounts. A device check alone would not find the bind
            // mount, which has the same device as the tree.
            const auto index = DirectoryIndex::build(tree.home, tree.home);
            const auto rows = index.children(tree.home, {});
            bool otherVolumeRow = false;
            for (const auto& row : rows)
                if (row.url == tree.home / "memory")
                    otherVolumeRow = row.isOtherVolume && !row.canOpen() && row.size == 0;
            bool boundRow = std::any_of(rows.begin(), rows.end(),
                                        [&](const DiskEntry& row) { return row.url == tree.home / "bound"; });
            const auto estimate = RemovalEstimate::of(tree.home, tree.home, {});
            std::ostringstream out;
            out << (index.totalSize() == referenceSum(tree.home))
                << index.size(tree.home / "bound").has_value() << index.size(tree.home / "memory").has_value()
                << otherVolumeRow << boundRow << (estimate.freed < 100'000 + referenceSum(tree.home))
                << estimate.isLowerBound;
            text = out.str();
        }
        // The child leaves through _exit so that its copy of the tree fixture is not destroyed,
        // which would delete the folders the parent still owns.
        [[maybe_unused]] auto written = ::write(channel[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    char buffer[256] = {};
    [[maybe_unused]] auto got = ::read(channel[0], buffer, sizeof buffer - 1);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string answer(buffer);
    if (answer.starts_with("skip"))
        GTEST_SKIP() << "this machine allows no private mounts (" << answer.substr(5)
                     << "); the bind mount and tmpfs part is not tested";
    // Total as the reference, the bind mount a twin, the tmpfs another volume shown as such.
    EXPECT_EQ(answer, "1001010");
}

TEST(VolumeBoundary, SortsSameDeviceMountsByWhetherTheyShowTheWalkedTree) {
    // The last column is the folder of the file system that the mount shows. Documents lies inside
    // the walked /home/u and /home contains it, so both would show the tree again; /srv/data does
    // neither. The vfat mount has another device number and belongs in neither set.
    std::vector<Mounts::Mount> table = {
        {"/", "ext4", "/dev/sda1", 2049, "/"},
        {"/home/u/inside", "ext4", "/dev/sda1", 2049, "/home/u/Documents"},
        {"/home/u/above", "ext4", "/dev/sda1", 2049, "/home"},
        {"/home/u/apart", "ext4", "/dev/sda1", 2049, "/srv/data"},
        {"/home/u/usb", "vfat", "/dev/sdb1", 2065, "/"},
    };
    const auto boundary = VolumeBoundary::of("/home/u", 2049, table);
    EXPECT_EQ(boundary.overlappingMounts, (std::set<std::string>{"/home/u/inside", "/home/u/above"}));
    EXPECT_EQ(boundary.sameDeviceMounts, (std::set<std::string>{"/home/u/apart"}));
}

TEST(DirectoryIndex, SnapshotsCutDepthLimitAndRoot) {
    DirectoryIndex index;
    index.root = "/";
    index.home = "/";
    index.directorySizes = {{"/", 900'000'000},
                            {"/a", 800'000'000},
                            {"/a/b/c/d/e", 30'000'000},
                            {"/a/b/c/d/e/f", 30'000'000},
                            {"/small", 1'000}};
    // The first path is seven levels deep and is cut to the five allowed, giving a/b/c/d/e. The
    // root becomes the empty string, which sorts first.
    index.unreadable = {"/a/b/c/d/e/f/g", "/"};
    // Of the five folders only two stay: the root is left out, e/f is six levels deep, and /small
    // is below the floor.
    const auto snapshot = index.snapshot({}, 5, true);
    EXPECT_EQ(snapshot.folders,
              (std::map<std::string, std::int64_t>{{"a", 800'000'000}, {"a/b/c/d/e", 30'000'000}}))
        << "the root itself never enters, not even as \"/\"";
    EXPECT_EQ(snapshot.unreadable, (std::vector<std::string>{"", "a/b/c/d/e"}));
    EXPECT_EQ(snapshot.floor, 25'000'000);
    // The history reads back the deepest paths a measurement stores.
    EXPECT_EQ(StorageHistory::decodeSnapshots(StorageHistory::encode({snapshot})),
              std::vector<StorageSnapshot>{snapshot});

    // Two folders pass the depth and the floor, but the limit keeps one, so the returned floor
    // rises from 25,000,000 to the 800,000,000 of /a.
    const auto [folders, floor] = index.snapshotFolders(5, 1, 25'000'000);
    EXPECT_EQ(folders.size(), 1u);
    EXPECT_EQ(floor, 800'000'000);
}

namespace {

// A chain of folders whose path runs past PATH_MAX below `top`, made and removed through held
// folders (no path that long can be named); a file of some size at its far end.
struct DeepChain {
    fs::path top;
    std::string piece = std::string(200, 'd');
    int levels = 0;

    explicit DeepChain(fs::path at) : top(std::move(at)) {
        fs::create_directories(top);
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // With a PATH_MAX of 4096 and 201 characters a level, this gives 20 + 4 = 24 levels, or
        // 4,824 characters even before the top is added.
        levels = static_cast<int>(PATH_MAX / (piece.size() + 1)) + 4;
        // Each step names a single piece relative to the folder held open, so the length of the
        // full path never matters. The parent is closed once its child is open, and a failed open
        // ends the loop.
        for (int level = 0; level < levels && fd >= 0; ++level) {
            ::mkdirat(fd, piece.c_str(), 0755);
            const int next = ::openat(fd, piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        const int file = ::openat(fd, "far.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string bytes(64 * 1024, 'x');
        if (file >= 0 && ::write(file, bytes.data(), bytes.size()) < 0) ::perror("write");
        ::close(file);
        ::close(fd);
    }
    ~DeepChain() {
        // Every folder stays open on the way down, because removing one needs a handle on its
        // parent and no path could reach it again.
        std::vector<int> held{::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        for (int level = 0; level < levels && held.back() >= 0; ++level)
            held.push_back(::openat(held.back(), piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (held.back() >= 0) ::unlinkat(held.back(), "far.bin", 0);
        // Goes from the deepest folder upwards, since a folder must be empty to be removed. The
        // top itself stays.
        for (std::size_t at = held.size(); at-- > 1;) {
            if (held[at] >= 0) ::close(held[at]);
            ::unlinkat(held[at - 1], piece.c_str(), AT_REMOVEDIR);
        }
        ::close(held.front());
    }
    // The folder path at a level (1 is the first below the top).
    std::string at(int level) const {
        std::string path = top.string();
        for (int i = 0; i < level; ++i)
            path += "/" + piece;
        return path;
    }
};

} // namespace

// A folder whose path runs past PATH_MAX cannot be opened by path: it counts as unreadable, and the
// folders above it as lower bounds, as any other place the walk could not read.
TEST(DirectoryIndex, AFolderBeyondPathMaxIsUnreadableAndItsAncestorsLowerBounds) {
    TempDir dir{"deep"};
    const fs::path home = fs::canonical(dir.path());
    DataHomeInside dataHome{home};
    writeBytes(home / "near/near.bin", 8000);
    const DeepChain chain(home / "far");
    const auto index = DirectoryIndex::build(home, home, VolumeBoundary{});
    // PATH_MAX includes the terminating null, so a path fits only while its length is below it.
    // The loop ends at the deepest level that fits; with a top of 20 characters that is level 20
    // at 4,040, and level 21 at 4,241 is the unreadable one.
    int first = 0;
    while (chain.at(first + 1).size() < PATH_MAX)
        ++first;
    ++first; // the first level whose path no longer fits
    EXPECT_EQ(index.unreadable, std::vector<std::string>{chain.at(first)});
    for (const std::string& folder :
         {home.string(), (home / "far").string(), chain.at(1), chain.at(first - 1)})
        EXPECT_TRUE(index.isLowerBound(folder)) << folder.size();
    EXPECT_FALSE(index.isLowerBound(home / "near"));
    // The last folder that can be read still lists its child, so the place where the walk stopped
    // shows up as a row.
    const auto rows = index.children(chain.at(first - 1), {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows.front().isUnreadable && rows.front().isLowerBound);
}
