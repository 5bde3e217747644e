#pragma once

#include "app/core/IgnoreList.h"
#include "app/core/settings/UserDefaults.h"
#include "app/kit/RunningAppsSource.h"
#include "engine/cleanup/ScanContext.h"
#include "tests/fixtures/RemovalFixture.h"
#include "tests/fixtures/TempDir.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace kestrane::ui::cleanuptest {

// Whether anything (also a dangling link) stands at `path`.
bool present(const std::filesystem::path& path);

// A fixture home and system root for the clean-up model and screen: two caches, a log, a browser
// history and a system cache, a settings store with its ignore list, a scan context over them with
// the given apps simulated as running, and the running-apps source that follows that context.
struct CleanupWorld {
    explicit CleanupWorld(std::set<std::string> running);

    removaltest::RemovalWorld disk;
    testing::TempDir settings{"settings"};
    UserDefaults defaults{settings.path() / "defaults.json"};
    IgnoreList ignoreList{defaults};
    ScanContext context = disk.context();
    std::unique_ptr<removaltest::RunningHelper> helper;
    std::unique_ptr<RunningAppsSource> apps;

    std::filesystem::path cacheA, cacheB, log, browser, systemCache;

    // The helper daemon over the system root, serving the context.
    removaltest::RunningHelper& startHelper();
};

} // namespace kestrane::ui::cleanuptest
