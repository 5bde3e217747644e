#include "engine/foundation/LocalFile.h"
#include "platform/BoundedRead.h"
#include "platform/FileReading.h"
#include "platform/HeldFolder.h"
#include "platform/RootedFolder.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/RefusedSystemCall.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::TempDir;
using testing::writeText;

// Older than the file's modification: relatime then updates the access time on a read.
constexpr timespec longAgo{978'307'200, 0}; // 2001-01-01
constexpr timespec modifiedAt{1'600'000'000, 0};

void dateBack(const fs::path& file) {
    const timespec times[2] = {longAgo, modifiedAt};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct Times {
    timespec accessed;
    timespec modified;
};

Times timesOf(const fs::path& file) {
    struct stat info {};
    ::lstat(file.c_str(), &info);
    return {info.st_atim, info.st_mtim};
}

bool same(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What went wrong with the file's times after a read; empty when both are as dated back.
std::string timesLeft(const fs::path& file) {
    const Times now = timesOf(file);
    std::string wrong;
    if (!same(now.accessed, longAgo))
        wrong += "access time changed to " + std::to_string(now.accessed.tv_sec) + "; ";
    if (!same(now.modified, modifiedAt)) wrong += "modification time changed; ";
    return wrong;
}

// The readers of the toolkit, each reading the whole file "f" in a folder.
struct Reader {
    const char* name;
    std::function<std::optional<std::string>(const fs::path& folder)> read;
};

const std::vector<Reader>& readers() {
    static const std::vector<Reader> list = {
        {"bounded read",
         [](const fs::path& folder) { return BoundedRead::ofFile(folder / "f", false, 1 << 20).bytes; }},
        {"held folder",
         [](const fs::path& folder) {
             const auto held = HeldFolder::open(folder);
             return held ? held->readFile("f", 1 << 20) : std::nullopt;
         }},
        {"rooted folder",
         [](const fs::path& folder) {
             return RootedFolder::reach(folder.string()).readFile("f", 1 << 20, {0});
         }},
        {"local file",
         [](const fs::path& folder) -> std::optional<std::string> {
             const auto bytes = LocalFile::contents(folder / "f", 1 << 20);
             if (!bytes) return std::nullopt;
             return std::string(bytes->begin(), bytes->end());
         }},
    };
    return list;
}

// Each reader of the toolkit leaves the access time as it was; a plain read on the same file
// system shows that it would have been changed.
TEST(FileReading, ReadsLeaveTheAccessTime) {
    TempDir dir("atime");
    writeText(dir / "f", "content");
    dateBack(dir / "f");
    EXPECT_EQ(readText(dir / "f"), "content");
    if (same(timesOf(dir / "f").accessed, longAgo)) GTEST_SKIP() << "this file system records no reads";

    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        dateBack(dir / "f");
        EXPECT_EQ(reader.read(dir.path()), "content");
        EXPECT_EQ(timesLeft(dir / "f"), "");
    }
}

// Where the kernel refuses the flag, the file is still read and its access time is put back,
// the modification time untouched.
TEST(FileReading, WhereTheFlagIsRefusedTheAccessTimeIsPutBack) {
    TempDir dir("atime");
    writeText(dir / "f", "content");
    const testing::RefusedSystemCall refused{SYS_openat, EPERM, std::pair{2, std::uint64_t{O_NOATIME}},
                                             nullptr};
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        dateBack(dir / "f");
        EXPECT_EQ(testing::runRefusing(refused,
                                       [&]() -> std::string {
                                           const int flagged =
                                               ::open((dir / "f").c_str(), O_RDONLY | O_NOATIME);
                                           if (flagged >= 0 || errno != EPERM) return "the flag was taken";
                                           if (reader.read(dir.path()) != "content") return "not read";
                                           return timesLeft(dir / "f");
                                       }),
                  "");
    }
}

// A file of another owner, which the kernel lets this process read but not keep unmarked: still
// read through the fallback.
TEST(FileReading, AFileOfAnotherOwnerIsStillReadAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir dir("atime");
    writeText(dir / "f", "content");
    ::chmod((dir / "f").c_str(), 0644);
    dateBack(dir / "f");
    const auto answer = testing::runAsNobody([&] {
        const auto bytes = BoundedRead::ofFile(dir / "f", false, 1 << 20).bytes;
        return bytes == "content" ? 0 : 1;
    });
    EXPECT_EQ(answer, 0);
}

// What the page cache holds is told without reading: a file dropped from the cache is not held,
// one read is, and an empty range always is.
TEST(FileReading, TellsWhatThePageCacheHolds) {
    TempDir dir("cached");
    writeText(dir / "f", std::string(1 << 20, 'c'));
    const int fd = FileReading::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fdatasync(fd), 0);
    EXPECT_TRUE(FileReading::isCached(fd, 0, 0));
    struct statfs volume {};
    ASSERT_EQ(::fstatfs(fd, &volume), 0);
    // A memory file system keeps every page: nothing can be dropped there.
    if (volume.f_type != TMPFS_MAGIC) {
        ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
        EXPECT_FALSE(FileReading::isCached(fd, 0, 1 << 20));
        EXPECT_FALSE(FileReading::isCached(fd, 4096, 1));
    }
    std::string bytes(1 << 20, '\0');
    ASSERT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(FileReading::isCached(fd, 0, 1 << 20));
    EXPECT_TRUE(FileReading::isCached(fd, 4095, 2)); // across a page boundary
    FileReading::close(fd);
}

} // namespace
} // namespace kestrane
