// The app's scans, started from their screens in the main window, read the user's home without
// leaving a trace: every file and folder keeps the access time it had, so "Zuletzt geöffnet" keeps
// meaning the user's own last use.
#include "engine/history/CleanupHistory.h"
#include "platform/Trash.h"
#include "tests/app/shell/ShellWindowFixture.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 900 days ago: older than every modification in the fixture, so relatime updates it on any read.
timespec longAgo() {
    return {std::time(nullptr) - 900L * 86'400, 0};
}

timespec accessedAt(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_atim;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A home a user lives in, for the junk, large-files, duplicates and folder-browser scans: caches,
// logs, settings, installers in Downloads, a project under git with its packages, a large film,
// two copies of a report and a photo series.
struct FootprintHome {
    MacTree home{MacTree::Kind::home};
    MacTree system{MacTree::Kind::systemRoot};
    // Everything below the home but links, each with the access time it was given.
    std::vector<std::pair<fs::path, timespec>> entries;

    FootprintHome() {
        home.sizedFile("Library/Caches/com.example.Editor/Cache.db", 20'000);
        home.sizedFile("Library/Caches/com.example.Mail/data/blob", 8'000);
        home.file("Library/Logs/Example/run.log", "started\n");
        home.plist("Library/Preferences/com.example.Editor.plist", {{"Recent", "yes"}});
        home.file("Downloads/Tool.zip", "PK\x03\x04 not quite an archive");
        home.sizedFile("Downloads/Setup.dmg", 30'000);
        home.file("Developer/site/package.json", "{\"name\":\"site\"}");
        home.sizedFile("Developer/site/node_modules/left/index.js", 5'000);
        home.file("Developer/site/.git/HEAD", "ref: refs/heads/main\n");
        home.sizedFile("Developer/site/.git/index", 300);
        const std::string report(200'000, 'k');
        home.file("Documents/report.txt", report);
        home.file("Desktop/report copy.txt", report);
        home.file("Pictures/Series/one.jpg", std::string(40'000, 'j'));
        home.file("Pictures/Series/two.jpg", std::string(40'000, 'j'));
        const fs::path film = home / "Movies/film.mov";
        fs::create_directories(film.parent_path());
        const int fd = ::open(film.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::posix_fallocate(fd, 0, 60'000'000), 0);
        ::close(fd);
    }

    // Dates every file and folder below the home (the home too) as read long ago. Listed first,
    // dated after: the listing itself reads the folders.
    void dateLongAgo() {
        std::vector<fs::path> paths{home.root()};
        for (const auto& entry : fs::recursive_directory_iterator(home.root()))
            if (!entry.is_symlink()) paths.push_back(entry.path());
        const timespec then = longAgo();
        const timespec times[2] = {then, {0, UTIME_OMIT}};
        entries.clear();
        for (const fs::path& path : paths)
            if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0)
                entries.emplace_back(path, accessedAt(path));
    }

    // The entries whose access time changed, folders only or files only.
    std::vector<std::string> touched(bool folders) const {
        std::vector<std::string> found;
        for (const auto& [path, at] : entries)
            if (fs::is_directory(fs::symlink_status(path)) == folders && !sameTime(accessedAt(path), at))
                found.push_back(path.string());
        return found;
    }
};

// Whether this file system records reads at all: else nothing here could fail.
bool recordsReads(const FootprintHome& fixture) {
    const fs::path probe = fixture.home / "probe.txt";
    std::ofstream(probe) << "probe";
    const timespec then = longAgo();
    const timespec times[2] = {then, {0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, probe.c_str(), times, 0);
    std::string read;
    std::ifstream(probe) >> read;
    const bool records = !sameTime(accessedAt(probe), then);
    fs::remove(probe);
    return records;
}

class AppFootprint : public ::testing::Test, public ShellWindowFixture {
protected:
    FootprintHome fixture;

    void SetUp() override {
        if (!recordsReads(fixture)) GTEST_SKIP() << "this file system does not record access times";
        app.setLiveContext([this] {
            ScanContext context = fixtureContext(
                {.home = fixture.home.root(), .systemRoot = fixture.system.root()}, neverTrashes());
            // The histories live with the settings, outside the home.
            context.history = CleanupHistory::at(folder / "history.json", Trash::homeTrash(folder.path()),
                                                 [] { return std::optional<fs::path>(); });
            return context;
        });
        ASSERT_NE(showMainWindow(), nullptr);
        installWorkspace();
        ASSERT_NE(app.workspace(), nullptr);
        fixture.dateLongAgo();
        ASSERT_FALSE(fixture.entries.empty());
    }

    // Opens the area from the sidebar and presses `button` on its screen.
    void start(const QString& area, const QString& view, const QString& button) {
        click(QStringLiteral("sidebarItem-") + area);
        QQuickItem* pressed = nullptr;
        ASSERT_TRUE(QmlHarness::waitFor([&] {
            QQuickItem* screen = item(view);
            pressed = screen ? itemBelow(screen, button) : nullptr;
            return pressed != nullptr && pressed->isVisible();
        })) << area.toStdString();
        harness.click(pressed);
    }
};

TEST_F(AppFootprint, JunkLargeFilesAndDuplicatesScansLeaveEveryFilesAccessTime) {
    ui::Workspace& workspace = *app.workspace();
    start(QStringLiteral("systemJunk"), QStringLiteral("cleanupView"), QStringLiteral("scanStartButton"));
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return workspace.junk()->hasScanned() && !workspace.junk()->isRunning(); }, 60s));
    EXPECT_GT(workspace.junk()->categoryCount(), 0);

    start(QStringLiteral("largeFiles"), QStringLiteral("largeFilesView"), QStringLiteral("scanStartButton"));
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return workspace.largeFiles()->hasScanned() && !workspace.largeFiles()->isRunning(); }, 60s));
    EXPECT_FALSE(workspace.largeFiles()->files().empty());

    start(QStringLiteral("duplicates"), QStringLiteral("duplicatesView"), QStringLiteral("scanStartButton"));
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return workspace.duplicates()->shownScanned() && !workspace.duplicates()->isRunning(); }, 60s));
    EXPECT_GT(workspace.duplicates()->groupCount(), 0);

    EXPECT_EQ(fixture.touched(false), std::vector<std::string>{});
}

// The folder browser, the large files and the duplicates list every folder of the home: each
// listing leaves the folder's access time too.
TEST_F(AppFootprint, FolderBrowserLargeFilesAndDuplicatesLeaveEveryFoldersAccessTime) {
    ui::Workspace& workspace = *app.workspace();
    start(QStringLiteral("zidivIred"), QStringLiteral("zidivIredView"), QStringLiteral("scanStartButton"));
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return !workspace.zidivIred()->isRunning() && !workspace.zidivIred()->showsStart(); }, 60s));

    start(QStringLiteral("largeFiles"), QStringLiteral("largeFilesView"), QStringLiteral("scanStartButton"));
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return workspace.largeFiles()->hasScanned() && !workspace.largeFiles()->isRunning(); }, 60s));

    start(QStringLiteral("duplicates"), QStringLiteral("duplicatesView"), QStringLiteral("scanStartButton"));
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return workspace.duplicates()->shownScanned() && !workspace.duplicates()->isRunning(); }, 60s));

    EXPECT_EQ(fixture.touched(true), std::vector<std::string>{});
    EXPECT_EQ(fixture.touched(false), std::vector<std::string>{});
}

} // namespace
} // namespace kestrane::testing
