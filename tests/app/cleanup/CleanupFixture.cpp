/*
 * Lays out the disk the clean-up tests run on: the constructor writes files of given sizes below
 * the fixture's home and system root and keeps the paths the tests compare with. It sets the
 * simulated running apps in the context before it creates the source that follows that context.
 */
#include "tests/app/cleanup/CleanupFixture.h"

#include "engine/privileged/PrivilegedService.h"

#include <sys/stat.h>

namespace kestrane::ui::cleanuptest {

namespace fs = std::filesystem;

bool present(const fs::path& path) {
    // lstat looks at the link itself, where stat would fail on a dangling one. Any failure of the
    // call counts as absent, not only a missing file.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

CleanupWorld::CleanupWorld(std::set<std::string> running) {
    // The two caches and the system cache are remembered as folders, the log and the browser
    // history as single files.
    cacheA = disk.homePath / "Library/Caches/com.example.a";
    cacheB = disk.homePath / "Library/Caches/com.example.b";
    disk.home.sizedFile("Library/Caches/com.example.a/data", 40000);
    disk.home.sizedFile("Library/Caches/com.example.b/data", 1000);
    log = disk.homePath / "Library/Logs/tool.log";
    disk.home.sizedFile("Library/Logs/tool.log", 12000);
    browser = disk.homePath / "Library/Browser/History";
    disk.home.sizedFile("Library/Browser/History", 4000);
    systemCache = disk.rootPath / "Library/Caches/com.example.daemon";
    disk.system.sizedFile("Library/Caches/com.example.daemon/state.db", 9000);
    context.runningApps = RunningApps::only(std::move(running));
    apps = std::make_unique<RunningAppsSource>(context, RunningAppsSource::Services{});
}

removaltest::RunningHelper& CleanupWorld::startHelper() {
    helper = removaltest::serveThroughHelper(disk, context);
    return *helper;
}

} // namespace kestrane::ui::cleanuptest
