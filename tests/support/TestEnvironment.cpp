#include "tests/support/TestEnvironment.h"

#include "engine/foundation/TestProcess.h"
#include "tests/fixtures/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <system_error>
#include <utility>

namespace kestrane::testing {

namespace {

namespace fs = std::filesystem;

// Points HOME, the XDG folders and the runtime folder (mode 0700) into `root`.
void isolateUserFolders(const fs::path& root) {
    const fs::path home = root / "home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    const std::pair<const char*, const char*> xdg[] = {
        {"XDG_CONFIG_HOME", ".config"},
        {"XDG_DATA_HOME", ".local/share"},
        {"XDG_CACHE_HOME", ".cache"},
        {"XDG_STATE_HOME", ".local/state"},
    };
    for (const auto& [name, rel] : xdg) {
        fs::create_directories(home / rel);
        setenv(name, (home / rel).c_str(), 1);
    }
    // The machine's desktop entries, MIME defaults and autostart entries stay out of sight: the
    // system-wide folders are the test's own, which lend only the machine's MIME type database,
    // icon and window themes, and the window manager's settings.
    const fs::path systemData = root / "system" / "share";
    const fs::path systemConfig = root / "system" / "config";
    fs::create_directories(systemData);
    fs::create_directories(systemConfig);
    std::error_code absent;
    for (const char* lent : {"mime", "icons", "themes"})
        if (fs::is_directory(fs::path("/usr/share") / lent) && !fs::exists(systemData / lent, absent))
            fs::create_directory_symlink(fs::path("/usr/share") / lent, systemData / lent);
    // The window manager the live tests run reads its settings and theme there as well.
    if (fs::is_directory("/etc/xdg/openbox") && !fs::exists(systemConfig / "openbox", absent))
        fs::create_directory_symlink("/etc/xdg/openbox", systemConfig / "openbox");
    setenv("XDG_DATA_DIRS", systemData.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", systemConfig.c_str(), 1);
    const fs::path runtime = root / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

// Fresh user folders for every test, below the process's temporary root (removed with it).
class FoldersPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        isolateUserFolders(TempDir::processRoot() / ("test-" + std::to_string(++started_)));
    }
    int started_ = 0;
};

} // namespace

void prepareTestProcess() {
    TestProcess::markActive();
    isolateUserFolders(TempDir::processRoot());
    ::testing::UnitTest::GetInstance()->listeners().Append(new FoldersPerTest);
}

} // namespace kestrane::testing
