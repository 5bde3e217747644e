/*
 * Runs the disk speed test on real folders and checks both the figures it reports and the files it
 * leaves behind. Failures arrive as a thrown SpeedTestError; errorOf turns it into a value, so
 * that its kind, reason and byte counts can be compared. After a run, isEmptyFolder looks for test
 * files by their name prefix. The cases work in temporary folders, except the last, which uses the
 * user's cache folder, and one case mounts file systems of its own, which needs the right to do
 * so.
 */
#include "engine/foundation/CleanupResult.h"
#include "engine/monitors/MacHealth.h"
#include "platform/SystemProbe.h"
#include "platform/UncachedFile.h"
#include "platform/UserFolders.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sys/mount.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Kind = SpeedTestError::Kind;
constexpr std::int64_t mebibyte = 1 << 20;

// Whether no test file lies in the folder.
bool isEmptyFolder(const fs::path& folder) {
    // Only direct entries with the test's prefix count, so a folder with other content, such as
    // the cache folder, still passes as empty.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("Kestrane-SpeedTest-")) return false;
    return true;
}

// The kind of error a test gives, absent when it gave a result.
std::optional<SpeedTestError> errorOf(const std::function<void()>& test) {
    // Any other exception passes through and fails the calling test.
    try {
        test();
    } catch (const SpeedTestError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(SpeedTestTest, MeasuresBothWaysAndLeavesNoFile) {
    const TempDir folder("speed");
    // The numbers are the test's size, the space to keep free beyond it, and the block size. With
    // 0 to keep free, only the 16 MiB themselves must fit.
    const auto result = MacHealth::speedTest(folder.path(), 16 * mebibyte, 0, MacHealth::speedTestBlock);
    EXPECT_EQ(result.bytes, 16 * mebibyte);
    EXPECT_GT(result.writeBytesPerSecond, 0);
    EXPECT_GT(result.readBytesPerSecond, 0);
    EXPECT_TRUE(isEmptyFolder(folder.path()));
    // A block that does not divide the size, nor the page, ends with a short transfer.
    EXPECT_EQ(MacHealth::speedTest(folder.path(), 5 * mebibyte + 3, 0, 1000000).bytes, 5 * mebibyte + 3);
    // Nothing to transfer gives rates of 0, not a division by an elapsed time near zero.
    EXPECT_EQ(MacHealth::speedTest(folder.path(), 0, 0, 4096), (SpeedTestResult{0, 0, 0}));
    EXPECT_TRUE(isEmptyFolder(folder.path()));
}

TEST(SpeedTestTest, TooLittleSpaceStopsBeforeAnythingIsWritten) {
    const TempDir folder("speed");
    // Asking to keep all the present space free makes the test need 1 MiB more than there is,
    // whatever the size of the disk.
    const std::int64_t free = SystemProbe::disk(folder.path())->available;
    const auto error = errorOf([&] { MacHealth::speedTest(folder.path(), mebibyte, free, 4096); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::notEnoughSpace);
    EXPECT_EQ(error->needed(), free + mebibyte);
    // Other programs may write or delete between the two readings of the free space, so they need
    // only agree within 64 MiB.
    EXPECT_NEAR(static_cast<double>(error->free()), static_cast<double>(free), 64.0 * mebibyte);
    EXPECT_TRUE(isEmptyFolder(folder.path()));
    const auto nowhere = errorOf([&] { MacHealth::speedTest(folder / "missing", mebibyte, 0, 4096); });
    ASSERT_TRUE(nowhere);
    EXPECT_EQ(nowhere->kind(), Kind::notEnoughSpace) << "no space known counts as none";
    EXPECT_EQ(nowhere->free(), 0);
}

TEST(SpeedTestTest, AFileAlreadyAtTheTestsNameIsLeftAlone) {
    const TempDir folder("speed");
    testing::writeText(folder / "Kestrane-SpeedTest-planted.tmp", "not the test's");
    // This overload takes the file's name, which lets the test provoke a collision that a random
    // name would not give.
    const auto error = errorOf(
        [&] { MacHealth::speedTest(folder.path(), "Kestrane-SpeedTest-planted.tmp", mebibyte, 0, 4096); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::failed);
    // EEXIST is the error of an exclusive create: the file must not be opened and overwritten when
    // its name is taken.
    EXPECT_EQ(error->reason(), std::strerror(EEXIST));
    EXPECT_EQ(testing::readText(folder / "Kestrane-SpeedTest-planted.tmp"), "not the test's");
}

// What a test killed mid-run leaves (its file, no longer locked) goes before the next test starts;
// a running test's file, a link, a folder, a name of the user's own and another user's file stay.
TEST(SpeedTestTest, ATestFirstRemovesTheFilesOfKilledTestsAndNothingElse) {
    const TempDir folder("speed");
    const TempDir outside("outside");
    // The id in the middle matters: the killed test's file has such a name and goes, while the one
    // with "notes" in that place stays.
    const auto testName = [] { return "Kestrane-SpeedTest-" + CleanupResult::makeId() + ".tmp"; };
    const std::string killed = testName();
    testing::writeText(folder / killed, std::string(64 * 1024, 'x'));
    const std::string running = testName();
    // The file must stay open until the folder has been listed, because being held is what sets it
    // apart from the killed test's file.
    const UncachedFile held = UncachedFile::create(folder / running);
    ASSERT_TRUE(held.isOpen());
    const std::string link = testName();
    testing::writeText(outside / "target", "kept");
    fs::create_symlink(outside / "target", folder / link);
    const std::string inFolder = testName();
    fs::create_directory(folder / inFolder);
    const std::string usersOwn = "Kestrane-SpeedTest-notes.tmp";
    testing::writeText(folder / usersOwn, "kept");
    std::set<std::string> kept{running, link, inFolder, usersOwn};
    // Only root can give a file to another user, so this case joins the expected set only then.
    if (::geteuid() == 0) {
        const std::string others = testName();
        testing::writeText(folder / others, "theirs");
        ASSERT_EQ(::chown((folder / others).c_str(), testing::nobody().pw_uid, testing::nobody().pw_gid), 0);
        kept.insert(others);
    }

    // The run does the cleaning itself and then removes its own file, so exactly the kept names
    // remain.
    EXPECT_EQ(MacHealth::speedTest(folder.path(), mebibyte, 0, 4096).bytes, mebibyte);
    std::set<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, kept);
    EXPECT_EQ(testing::readText(outside / "target"), "kept");
    // The run above already took the one leftover, so a second cleaning counts none and spares the
    // rest again.
    EXPECT_EQ(MacHealth::removeLeftoverSpeedTests(folder.path()), 0u);
}

TEST(SpeedTestTest, ACancelledTestLeavesNoFile) {
    const TempDir folder("speed");
    std::stop_source stop;
    // Stopping before the start keeps the outcome independent of the disk's speed.
    stop.request_stop();
    const auto error =
        errorOf([&] { MacHealth::speedTest(folder.path(), mebibyte, 0, 4096, stop.get_token()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::cancelled);
    EXPECT_TRUE(isEmptyFolder(folder.path()));
}

// A folder of its own file system, unmounted when the test ends.
class Mounted {
public:
    // Mounts at once. A caller that wants the reason for a failure must read errno directly
    // afterwards.
    Mounted(const fs::path& at, const char* source, const char* type, unsigned long flags,
            const char* options)
        : at_(at), ok_(::mount(source, at.c_str(), type, flags, options) == 0) {}
    ~Mounted() {
        // Detaching takes the mount off the folder even while something still uses it, so the
        // folder below can be deleted.
        if (ok_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool ok() const { return ok_; }

private:
    fs::path at_;
    bool ok_;
};

TEST(SpeedTestTest, MemoryAndReadOnlyFoldersFailWithoutAFileAsRoot) {
    const TempDir folder("speed");
    fs::create_directories(folder / "memory");
    // Declared after the TempDir and so destroyed before it: the mount is gone when the folder is
    // removed.
    const Mounted memory(folder / "memory", "kestrane-test", "tmpfs", MS_NOSUID | MS_NODEV, "size=64m");
    ASSERT_TRUE(memory.ok()) << std::strerror(errno);
    // Too small for the test as well: that it lies in memory is what tells the user why.
    const auto tooSmall = errorOf([&] {
        MacHealth::speedTest(folder / "memory", MacHealth::speedTestBytes, MacHealth::speedTestReserve,
                             MacHealth::speedTestBlock);
    });
    ASSERT_TRUE(tooSmall);
    EXPECT_EQ(tooSmall->kind(), Kind::failed);
    EXPECT_EQ(tooSmall->reason(), "Der Ordner liegt im Arbeitsspeicher, nicht auf einem Laufwerk.");
    // 16 MiB fit into the 64 MiB mount, so here lack of space cannot be the reason.
    const auto inMemory = errorOf([&] { MacHealth::speedTest(folder / "memory", 16 * mebibyte, 0, 4096); });
    ASSERT_TRUE(inMemory);
    EXPECT_EQ(inMemory->kind(), Kind::failed);
    EXPECT_TRUE(isEmptyFolder(folder / "memory"));

    fs::create_directories(folder / "disk");
    // Binding the folder onto itself makes it a mount point of its own, which can turn read-only
    // without touching the file system around it.
    const Mounted bound(folder / "disk", (folder / "disk").c_str(), nullptr, MS_BIND, nullptr);
    ASSERT_TRUE(bound.ok());
    // A first bind mount ignores the read-only flag, so it takes this second call, a remount.
    ASSERT_EQ(::mount(nullptr, (folder / "disk").c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
              0);
    const auto readOnly = errorOf([&] { MacHealth::speedTest(folder / "disk", mebibyte, 0, 4096); });
    ASSERT_TRUE(readOnly);
    EXPECT_EQ(readOnly->kind(), Kind::failed);
    EXPECT_EQ(readOnly->reason(), std::strerror(EROFS));
    EXPECT_TRUE(isEmptyFolder(folder / "disk"));
}

TEST(SpeedTestTest, AQuarterGibibyteInTheCacheFolder) {
    const auto home = UserFolders::home();
    ASSERT_TRUE(home);
    const auto cache = std::optional<fs::path>(UserFolders::cacheHome(*home));
    fs::create_directories(*cache);
    // The speed test refuses folders in memory, so there would be nothing to measure.
    if (UncachedFile::isInMemory(*cache)) GTEST_SKIP() << "the cache folder lies in memory here";
    const auto result = MacHealth::speedTest(*cache, 256 * mebibyte, 0, MacHealth::speedTestBlock);
    EXPECT_GT(result.writeBytesPerSecond, 0);
    EXPECT_GT(result.readBytesPerSecond, 0);
    EXPECT_TRUE(isEmptyFolder(*cache));
}

} // namespace
} // namespace kestrane
