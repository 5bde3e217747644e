// The snapshot writer writes keep-awake.json only when the snapshot changed, in the order asked,
// and tells of each change; what inotify sees of the folder is what was written.
#include "app/keepawake/SnapshotWriter.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"

#include <atomic>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts the files that were closed after writing or moved into the folder (an atomic write is one
// move).
class FolderWatch {
public:
    // Only what happens after construction is seen, so the folder must exist by then and earlier
    // writes do not count. Non-blocking, because writes() reads until nothing is left.
    explicit FolderWatch(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~FolderWatch() { ::close(fd_); }
    // Returns the total since construction, not since the last call: one write, then two more,
    // gives 1 and then 3.
    int writes(const std::string& name) {
        // Events are read in place through a cast pointer, so the buffer needs their alignment.
        alignas(inotify_event) char buffer[4096];
        ssize_t read = 0;
        // With the queue empty the non-blocking read returns -1, which ends the loop.
        while ((read = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + read;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Only the move into place counts; closing a file after writing is reported too
                // but skipped, so one atomic write is not counted twice.
                if (event->len > 0 && name == event->name && (event->mask & IN_MOVED_TO)) ++count_;
                // Events vary in size: `len` covers the name with its padding, and is 0 without a
                // name.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    int fd_;
    int count_ = 0;
};

// A fixed start time makes snapshots of the same minute equal and those of different minutes
// unequal, whenever the test runs.
KeepAwakeSnapshot session(int minute) {
    KeepAwakeSnapshot::Session s;
    s.started = KeepAwakeSnapshot::Clock::time_point(std::chrono::minutes(29'000'000 + minute));
    s.isHolding = true;
    return KeepAwakeSnapshot{s};
}

// Each step flushes before it looks, since publish() may return before the file is written.
TEST(SnapshotWriterTest, WritesOnlyWhatChangedInTheOrderAsked) {
    testing::TempDir dir;
    const fs::path folder = dir / "Kestrane";
    fs::create_directories(folder);
    FolderWatch watch(folder);
    std::atomic<int> changed = 0;
    SnapshotWriter writer([&] { return std::optional(folder); }, [&] { ++changed; });

    writer.publish(session(1));
    writer.publish(session(1));
    ASSERT_TRUE(writer.flush(5));
    EXPECT_EQ(watch.writes("keep-awake.json"), 1);
    EXPECT_EQ(changed, 1);

    writer.publish(session(2));
    // Equal to the file's content before this pair, yet both are written: each is compared with
    // the one before it, 1 to 2 and 2 to 1, which brings the total to 3.
    writer.publish(session(1));
    ASSERT_TRUE(writer.flush(5));
    EXPECT_EQ(watch.writes("keep-awake.json"), 3);
    EXPECT_EQ(KeepAwakeSnapshot::read(folder / "keep-awake.json"), session(1));

    // Compared with what was last written, not with the file: someone else's deletion stays.
    fs::remove(folder / "keep-awake.json");
    writer.publish(session(1));
    ASSERT_TRUE(writer.flush(5));
    EXPECT_FALSE(fs::exists(folder / "keep-awake.json"));

    // An empty snapshot differs from the last one written, so the deleted file comes back as an
    // empty object.
    writer.publish(KeepAwakeSnapshot{});
    ASSERT_TRUE(writer.flush(5));
    EXPECT_EQ(testing::readText(folder / "keep-awake.json"), "{}");
}

// The first writer finds a session left in the file and replaces it; the second starts on the idle
// file this leaves and must neither write nor report a change.
TEST(SnapshotWriterTest, StartKeepsAnIdleFileAndClearsOneLeftWithASession) {
    testing::TempDir dir;
    const fs::path folder = dir / "Kestrane";
    fs::create_directories(folder);
    {
        // Written directly, so the writer about to start has not published it itself.
        session(1).write(folder / "keep-awake.json");
        int changed = 0;
        SnapshotWriter writer([&] { return std::optional(folder); }, [&] { ++changed; });
        writer.start();
        ASSERT_TRUE(writer.flush(5));
        EXPECT_EQ(testing::readText(folder / "keep-awake.json"), "{}");
        EXPECT_EQ(changed, 1);
    }
    // Created after the first writer's work, so that write is not in the count.
    FolderWatch watch(folder);
    int changed = 0;
    SnapshotWriter writer([&] { return std::optional(folder); }, [&] { ++changed; });
    writer.start();
    ASSERT_TRUE(writer.flush(5));
    EXPECT_EQ(watch.writes("keep-awake.json"), 0);
    EXPECT_EQ(changed, 0);

    // Without a folder nothing is ever written.
    SnapshotWriter nowhere([] { return std::optional<fs::path>(); }, [&] { ++changed; });
    nowhere.publish(session(3));
    // The flush still succeeds: a snapshot with nowhere to go does not hold up the queue.
    ASSERT_TRUE(nowhere.flush(5));
    EXPECT_EQ(changed, 0);
}

// The folder lookup blocks until the test releases it, which stands in for a slow disk.
TEST(SnapshotWriterTest, AFlushTimesOutBehindAStuckWriteAndTheWriteStillRuns) {
    testing::TempDir dir;
    std::promise<void> release;
    // Shared, so the lookup may wait on it more than once; after the release each wait returns at
    // once.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> changed = 0;
    SnapshotWriter writer(
        [&]() -> std::optional<fs::path> {
            released.wait();
            return dir / "Kestrane";
        },
        [&] { ++changed; });
    writer.publish(session(1));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(writer.flush(0.2));
    // Slightly under the 200 ms asked for, to allow for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 190ms);
    release.set_value();
    // The snapshot is not published again, so the one change counted below comes from the write
    // that outlasted the first flush.
    EXPECT_TRUE(writer.flush(5));
    EXPECT_EQ(changed, 1);
}

} // namespace
} // namespace kestrane::ui
