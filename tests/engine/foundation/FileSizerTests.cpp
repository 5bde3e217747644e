/*
 * Checks FileSizer's disk usage against block counts taken separately with lstat, for different
 * splitting depths, worker counts and pools. Most tests write a temporary tree, add up what its
 * files occupy, and compare that with allocatedSize or with the sum of a tally. A stopped
 * measurement gives an empty optional, whereas links and missing items give a real zero, and the
 * comparisons keep the two apart. The last two tests need no files: they feed SizeSum and Tally
 * numbers directly to pin down clamping and the counting of identities.
 */
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/SizeSum.h"
#include "platform/WorkerPool.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using kestrane::FileSizer;
using kestrane::SizeSum;
using kestrane::testing::runAsNobody;
using kestrane::testing::TempDir;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// st_blocks counts units of 512 bytes whatever block size the file system uses. lstat measures a
// link itself and not its target.
std::int64_t blocksOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

fs::path write(const fs::path& path, std::size_t bytes) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before a caller asks for its blocks.
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'k');
    return path;
}

// A tree with files at every depth, one file hard-linked from the top level, a split leaf, a
// deep folder and its own folder, a name that is not UTF-8, and links to big things outside that
// must not be followed. expected is what it occupies, the linked file once.
struct SizingTree {
    // Declared before root, whose initialiser uses it.
    TempDir dir{"sizer"};
    fs::path root = dir / "measured";
    std::int64_t expected = 0;

    SizingTree() {
        for (const auto& [rel, bytes] :
             std::initializer_list<std::pair<const char*, std::size_t>>{{"top.bin", 3000},
                                                                        {"a/a1.bin", 5000},
                                                                        {"a/b/c/deep.bin", 9000},
                                                                        {"a/b/c/d/e/deeper.bin", 100},
                                                                        {"x/\xff\xfe.bin", 7000},
                                                                        {"x/y/linked.bin", 20000}})
            expected += blocksOf(write(root / rel, bytes));
        // Made after the sum above, so the 20000-byte file has five names but is in expected once.
        // The names lie at different depths, so split parts of a measurement can meet the same
        // inode separately.
        for (const char* link : {"linkTop", "a/b/linkInLeaf", "a/b/c/d/linkDeep", "x/y/linkBeside"})
            fs::create_hard_link(root / "x/y/linked.bin", root / link);
        // expected holds blocks of files alone, so these folders must add nothing, not even the
        // blocks a folder itself may take.
        fs::create_directories(root / "empty/inner");
        // At 4 MiB against roughly 44 KB of file contents inside the tree, following either
        // symlink would be unmistakable in the total.
        write(dir / "outside/big.bin", 4 << 20);
        fs::create_symlink(dir / "outside/big.bin", root / "a/toBigFile");
        fs::create_symlink(dir / "outside", root / "a/b/toOutsideFolder");
    }
};

} // namespace

TEST(FileSizer, OneByteFileReportsItsAllocatedBlocks) {
    TempDir dir;
    const auto file = write(dir / "one", 1);
    const auto size = FileSizer::allocatedSize(file, dir.path(), 0, 1);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, blocksOf(file));
    // The file is one byte long, so a result above 1 rules out that its length was returned.
    EXPECT_GT(*size, 1);
}

TEST(FileSizer, EveryDepthOfSplittingCountsHardLinksOnceAndFollowsNoLinks) {
    SizingTree tree;
    // The deepest file lies five folders below the root, so 6 asks for more splitting than the
    // tree has levels, and 0 covers measuring without a split.
    for (int splitting : {0, 1, 2, 3, 6}) {
        for (int workers : {1, 3, 8}) {
            SCOPED_TRACE("splitting " + std::to_string(splitting) + ", workers " + std::to_string(workers));
            EXPECT_EQ(FileSizer::allocatedSize(tree.root, tree.dir.path(), splitting, workers),
                      tree.expected);
        }
    }
    const auto tally = FileSizer::tally(tree.root, tree.dir.path());
    ASSERT_TRUE(tally);
    EXPECT_EQ(tally->sum(), tree.expected);
    // The five names of the linked file share one identity and therefore one entry.
    EXPECT_EQ(tally->linked.size(), 1u);
}

// Split measurements running on every thread of a small pool, each asking the pool for helpers
// that no thread is free to begin: every one still completes with the whole total.
TEST(FileSizer, SplitMeasurementsOnABusyPoolComplete) {
    SizingTree tree;
    for (const std::size_t threads : {std::size_t{1}, std::size_t{2}}) {
        kestrane::WorkerPool pool(threads);
        // Each call fills its own element, so no lock is needed. The elements start empty, so a
        // measurement that never ran would fail the comparison too.
        std::vector<std::optional<std::int64_t>> sizes(6);
        pool.forEach(sizes.size(), [&](std::size_t i) {
            sizes[i] = FileSizer::allocatedSize(tree.root, tree.dir.path(), 2, 8, {}, pool);
        });
        for (const auto& size : sizes)
            EXPECT_EQ(size, tree.expected) << threads << " threads";
    }
}

TEST(FileSizer, LinksAndMissingItemsGiveZero) {
    TempDir dir;
    write(dir / "big.bin", 1 << 20);
    fs::create_directories(dir / "folder");
    write(dir / "folder/inner.bin", 1 << 20);
    fs::create_symlink(dir / "big.bin", dir / "fileLink");
    fs::create_symlink(dir / "folder", dir / "folderLink");
    for (const char* name : {"fileLink", "folderLink", "missing"}) {
        for (int splitting : {0, 2}) {
            SCOPED_TRACE(name);
            // The targets hold 1 MiB each, so a followed link could not pass as zero. An empty
            // optional would fail as well, because it does not equal 0.
            EXPECT_EQ(FileSizer::allocatedSize(dir / name, dir.path(), splitting, 2), 0);
        }
    }
}

TEST(FileSizer, SparseFileCountsAllocatedBlocksNotLength) {
    TempDir dir;
    const fs::path file = dir / "folder/sparse.img";
    fs::create_directories(file.parent_path());
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Stretches the file to 64 MiB without writing data. The single byte written at 32 MiB then
    // makes the file system allocate a little space in the middle of the hole.
    ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
    ASSERT_EQ(::pwrite(fd, "x", 1, 32 << 20), 1);
    ::close(fd);
    // If the holes were filled in, length and allocation would be nearly alike and the comparisons
    // below would prove nothing.
    ASSERT_LT(blocksOf(file), 1 << 20) << "the file system did not keep the file sparse";

    EXPECT_EQ(FileSizer::allocatedSize(file, dir.path(), 0, 1), blocksOf(file));
    for (int splitting : {0, 2})
        EXPECT_EQ(FileSizer::allocatedSize(dir.path(), dir.path(), splitting, 2), blocksOf(file));
}

// Run as root the locked folders would be read; the measurement runs in a child that gave up
// root for nobody, and the child refuses to measure if that did not take.
TEST(FileSizer, UnreadableFoldersCountOnlyWhatCouldBeReadAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir dir;
    const fs::path root = dir / "measured";
    const std::int64_t readable =
        blocksOf(write(root / "open.bin", 4000)) + blocksOf(write(root / "a/b/ok.bin", 6000));
    const std::int64_t locked = blocksOf(write(root / "locked/secret.bin", 100000)) +
                                blocksOf(write(root / "a/leaf/secret.bin", 50000));
    fs::permissions(root / "locked", fs::perms::none);
    fs::permissions(root / "a/leaf", fs::perms::none);
    // Shows that the locked files count when they can be read, so the smaller total in the child
    // comes from the permissions alone.
    ASSERT_EQ(FileSizer::allocatedSize(root, dir.path(), 0, 1), readable + locked) << "root reads everything";

    // The child has its own memory, so its sizes come back through a pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const auto status = runAsNobody([&] {
        // -1 marks a measurement that gave no value; the -2 set in the parent below marks a size
        // that never arrived.
        std::int64_t sizes[3] = {FileSizer::allocatedSize(root, dir.path(), 0, 1).value_or(-1),
                                 FileSizer::allocatedSize(root, dir.path(), 1, 2).value_or(-1),
                                 FileSizer::allocatedSize(root, dir.path(), 2, 2).value_or(-1)};
        return ::write(fds[1], sizes, sizeof sizes) == static_cast<ssize_t>(sizeof sizes) ? 0 : 4;
    });
    ::close(fds[1]);
    std::int64_t sizes[3] = {-2, -2, -2};
    // The parent's write end is already closed, so a child that wrote nothing gives end of file
    // here and not an endless wait. Both ends are closed before the assertions, which may leave
    // the test early.
    const ssize_t got = ::read(fds[0], sizes, sizeof sizes);
    ::close(fds[0]);
    ASSERT_TRUE(status) << "the child could not drop root";
    ASSERT_EQ(*status, 0) << "the child could not report its sizes";
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof sizes));
    for (std::int64_t size : sizes)
        EXPECT_EQ(size, readable);
}

// Listing a folder is reading it: under relatime a folder whose access time lies before its
// change would be dated by the first measurement, so every folder is set up that way.
TEST(FileSizer, MeasuringLeavesTheFoldersAccessTimes) {
    SizingTree tree;
    // Gathered before the dates are set, because this walk lists the folders itself and could date
    // them.
    std::vector<fs::path> folders{tree.root};
    for (const auto& entry : fs::recursive_directory_iterator(tree.root))
        if (entry.is_directory() && !entry.is_symlink()) folders.push_back(entry.path());
    // lstat reads the inode and not the folder's contents, so checking the time does not change
    // it.
    const auto accessed = [](const fs::path& folder) {
        struct stat st {};
        EXPECT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
        return st.st_atim.tv_sec;
    };
    // The first element is the access time, set far in the past; UTIME_OMIT leaves the
    // modification time alone, so access lies before change.
    const timespec longAgo[2] = {{1'000'000'000, 0}, {0, UTIME_OMIT}};
    for (const auto& folder : folders)
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), longAgo, AT_SYMLINK_NOFOLLOW), 0) << folder;

    for (int splitting : {0, 2})
        EXPECT_EQ(FileSizer::allocatedSize(tree.root, tree.dir.path(), splitting, 3), tree.expected);
    // Measures once more with a listing callback, so that this way through the tally is held to
    // the same rule. What it reports is ignored.
    FileSizer::Listing listing;
    listing.depth = 1;
    listing.entry = [](const std::string&, const std::string&, FileSizer::Kind) {};
    EXPECT_TRUE(FileSizer::tally(tree.root, tree.dir.path(), listing));
    for (const auto& folder : folders)
        EXPECT_EQ(accessed(folder), longAgo[0].tv_sec) << folder;
}

TEST(FileSizer, StoppedMeasurementGivesNoSize) {
    SizingTree tree;
    std::stop_source source;
    // Requested before any measurement starts, so the outcome does not depend on timing.
    source.request_stop();
    for (int splitting : {0, 1, 2})
        EXPECT_FALSE(FileSizer::allocatedSize(tree.root, {}, splitting, 2, source.get_token()));
    EXPECT_FALSE(FileSizer::tally(tree.root, {}, source.get_token()));
}

// A stop that lands anywhere during a split measurement gives either no size or the whole size,
// never a part of it.
TEST(FileSizer, StopDuringSplitMeasurementNeverGivesAPartialTotal) {
    TempDir dir;
    std::int64_t whole = 0;
    for (int top = 0; top < 8; ++top)
        for (int leaf = 0; leaf < 25; ++leaf)
            for (int file = 0; file < 4; ++file)
                whole += blocksOf(
                    write(dir / std::to_string(top) / std::to_string(leaf) / std::to_string(file), 10));
    ASSERT_EQ(FileSizer::allocatedSize(dir.path(), {}, 2, 2), whole);

    int stopped = 0;
    // Twenty tries, from 0 to 3800 microseconds, spread the stop over the measurement of 800
    // files.
    for (int delayMicros = 0; delayMicros < 4000; delayMicros += 200) {
        std::stop_source source;
        // Declared after source, so it is destroyed and joined first, and the thread never uses a
        // source that is gone.
        std::jthread stopper([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delayMicros));
            source.request_stop();
        });
        const auto size = FileSizer::allocatedSize(dir.path(), {}, 2, 2, source.get_token());
        if (!size)
            ++stopped;
        else
            EXPECT_EQ(*size, whole) << "after " << delayMicros << " µs";
    }
    // Without a single stopped try, the loop would have compared whole totals and tested nothing
    // about stopping.
    EXPECT_GT(stopped, 0);
}

TEST(SizeSum, IgnoresNegativeSizesAndSaturates) {
    struct Case {
        std::int64_t total, size, sum;
    };
    // A negative size leaves 5 at 5, and a negative total counts as zero, so -7 and 3 give 3. kMax
    // - 1 plus 5 is held at kMax, while kMax - 5 plus 5 lands on it exactly.
    for (const auto& c : {Case{0, 5, 5}, Case{5, -3, 5}, Case{-7, 3, 3}, Case{kMax - 1, 5, kMax},
                          Case{kMax, kMax, kMax}, Case{kMax - 5, 5, kMax}}) {
        EXPECT_EQ(SizeSum::add(c.total, c.size), c.sum) << c.total << " + " << c.size;
    }
    // The -2 is skipped: 1 + 3 gives 4, where plain addition would give 2.
    EXPECT_EQ(SizeSum::of(std::vector<std::int64_t>{1, -2, 3}), 4);
    // kMax is odd, so two halves come to kMax - 1 and it is the third that would overflow.
    EXPECT_EQ(SizeSum::of(std::vector<std::int64_t>{kMax / 2, kMax / 2, kMax / 2}), kMax);
}

TEST(FileSizer, TallyCountsAnIdentityOnceAndItsSumSaturates) {
    FileSizer::Tally tally;
    const FileSizer::Item linked{kMax / 2, 2, kestrane::FileIdentity{7, 42}};
    tally.add(linked);
    tally.add(linked);
    tally.add({-100, 1, kestrane::FileIdentity{7, 43}});
    // The second add of the same identity changed nothing, and neither did the negative size.
    EXPECT_EQ(tally.sum(), kMax / 2);
    tally.add({kMax / 2, 1, kestrane::FileIdentity{7, 44}});
    tally.add({kMax / 2, 3, kestrane::FileIdentity{8, 42}}); // same inode number, another device
    // These are 7/42 and 8/42. The items whose second number is 1 go into the sum without being
    // kept here.
    EXPECT_EQ(tally.linked.size(), 2u);
    EXPECT_EQ(tally.sum(), kMax);
}
