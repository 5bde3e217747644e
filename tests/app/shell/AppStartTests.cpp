#include "app/core/settings/UserDefaults.h"
#include "app/health/HealthModel.h"
#include "app/shell/AppShell.h"
#include "engine/foundation/CleanupResult.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/QmlHarness.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;

// A speed test killed together with the app left its file where the last test ran; the next start
// gives it back and leaves the rest of that folder alone.
TEST(AppStart, RemovesWhatASpeedTestKilledWithTheAppLeftWhereTheLastTestRan) {
    const TempDir settings("settings");
    const TempDir folder("speed");
    const std::string killed = "Kestrane-SpeedTest-" + CleanupResult::makeId() + ".tmp";
    writeText(folder / killed, "left by a killed test");
    writeText(folder / "notes.txt", "kept");
    UserDefaults defaults(settings / "defaults.json");
    defaults.set(PreferenceValue(folder.path().string()), ui::HealthModel::speedTestFolderKey);

    ui::AppShell shell(defaults, {});
    ASSERT_TRUE(shell.claimInstance());
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !fs::exists(folder / killed); }));
    EXPECT_EQ(readText(folder / "notes.txt"), "kept");
}

} // namespace
} // namespace kestrane::testing
