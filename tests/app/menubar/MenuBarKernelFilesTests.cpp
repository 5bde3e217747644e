/*
 * Checks that the model opens the files under /proc only while it is shown. It copies a few kernel
 * files into a temporary folder, points the monitor's readers at the copies and lets inotify
 * report which of them are opened. The watch gathers names until it is told to forget them, so the
 * test clears it after hiding and then expects silence.
 */
#include "app/menubar/MenuBarModel.h"
#include "platform/SystemProbe.h"
#include "platform/SystemReadings.h"
#include "tests/app/menubar/MenuBarWorld.h"
#include "tests/fixtures/TempDir.h"

#include <QElapsedTimer>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kestrane::SystemProbe;
using kestrane::SystemReadings;
using kestrane::testing::TempDir;
using kestrane::ui::MenuBarModel;
using kestrane::ui::menubartest::World;

// The names of the files opened in a folder, as inotify reports them.
class OpenWatch {
public:
    // Non-blocking, so that opened() returns at once when nothing is waiting. The watch covers the
    // folder itself and not its subfolders: an opening of net/dev would not be reported as "dev".
    explicit OpenWatch(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool isWatching() const { return fd_ >= 0; }
    // Takes in what was reported since the last call.
    const std::multiset<std::string>& opened() {
        // The buffer is read as inotify_event records and needs their alignment. Its size must
        // hold at least one event with the longest file name, or read fails.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t length; (length = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            // One read can deliver several events of different lengths; len counts the padding
            // after the name, so it leads exactly to the next record.
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event for the watched folder itself carries no name.
                if (event->len > 0) names_.insert(event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return names_;
    }
    void forget() {
        // Queued events are drained first; otherwise they would turn up after the clearing and
        // look new.
        opened();
        names_.clear();
    }

private:
    int fd_;
    // The kernel may merge identical events that follow each other unread, so a count is a lower
    // limit, and the test asks only whether it is above zero.
    std::multiset<std::string> names_;
};

// A copy of the kernel's file: the kernel reports a size of 0, so it is read, not copied.
void copyKernelFile(const fs::path& from, const fs::path& to) {
    std::ifstream in(from);
    std::stringstream text;
    text << in.rdbuf();
    fs::create_directories(to.parent_path());
    std::ofstream(to) << text.str();
}

TEST(MenuBarModel, ReadsTheKernelsFilesOnlyWhileShown) {
    TempDir root("kernel");
    for (const char* name : {"stat", "meminfo", "net/dev"})
        copyKernelFile(fs::path("/proc") / name, root / "proc" / name);
    fs::create_directories(root / "sys" / "class" / "net");
    fs::create_directories(root / "sys" / "class" / "power_supply");

    World world;
    MenuBarModel::Services services = world.services();
    const auto probe = std::make_shared<SystemProbe>(root / "proc", root / "sys", [](std::int32_t) {
        return std::optional<std::vector<kestrane::DefaultRoute::Route>>();
    });
    const auto readings = std::make_shared<SystemReadings>(root / "proc", root / "sys");
    // Each lambda shares ownership of its reader, which therefore lives as long as the services
    // do.
    services.monitor.cpuTicks = [probe] { return probe->cpuTicks(); };
    services.monitor.memory = [probe] { return probe->memory(); };
    services.monitor.network = [probe] { return probe->network(); };
    services.monitor.swap = [readings] { return readings->swap(); };
    services.monitor.bootTime = [readings] { return readings->bootTime(); };
    services.monitor.battery = [readings] { return readings->battery(); };
    // Readings every 50 ms: a second of hiding spans twenty of them.
    services.readingInterval = std::chrono::milliseconds(50);
    MenuBarModel model(std::move(services));
    // Set up after the copying, so that the test's own openings are not counted.
    OpenWatch watch(root / "proc");
    ASSERT_TRUE(watch.isWatching());
    const auto readsBoth = [&] {
        return watch.opened().count("stat") > 0 && watch.opened().count("meminfo") > 0;
    };
    const auto readsEither = [&] {
        return watch.opened().count("stat") > 0 || watch.opened().count("meminfo") > 0;
    };

    // The second round shows that reading resumes after a hiding.
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        QElapsedTimer shown;
        shown.start();
        model.setVisible(true);
        EXPECT_TRUE(QTest::qWaitFor(readsBoth, 2500)) << "no reading within 2.5 s of showing";
        EXPECT_LE(shown.elapsed(), 2500);
        // Hidden once the pass's figures are in: nothing of it is left to run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.monitor().snapshot().has_value(); }, 30000));
        model.setVisible(false);
        watch.forget();
        // Here the wait is meant to run out: a full second without either file being opened.
        EXPECT_FALSE(QTest::qWaitFor(readsEither, 1000)) << "read while hidden";
    }
}

} // namespace
