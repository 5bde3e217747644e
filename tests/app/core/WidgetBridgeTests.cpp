/*
 * Runs a copied extension binary as a real process, deletes the copy, and checks that
 * WidgetBridge::endStaleThenRefresh ends exactly that process with SIGTERM and then runs the
 * refresh callback. Further calls without a usable app path must return no process and still
 * refresh. The home, trash and app lie below a temporary root.
 */
#include "app/core/WidgetBridge.h"
#include "tests/fixtures/ExtensionProcessFixture.h"
#include "tests/fixtures/TempDir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <optional>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The uid and the time are the real ones, as the launched process is real too and runs under this
// user.
StaleExtensionProcesses::Places placesBelow(const fs::path& root) {
    return {.home = (root / "home").string(),
            .homeTrash = (root / "home/.local/share/Trash").string(),
            .uid = ::getuid(),
            .updateFolder = std::nullopt,
            .now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count()};
}

TEST(WidgetBridgeTests, EndsTheStaleExtensionProcessesBesideTheAppBeforeTheWidgetsRefresh) {
    TempDir root("bridge");
    const fs::path executable = root / "app/Kestrane";
    const fs::path widget = testing::sleepingAppex(root / "app/PlugIns", "Widget", "KestraneWidgetExtension");
    // A copy run from elsewhere whose file is gone since: what an update leaves running.
    fs::create_directories(root / "old");
    fs::copy_file(widget, root / "old/KestraneWidgetExtension");
    const pid_t stale = testing::launchExtension(root / "old/KestraneWidgetExtension");
    // The order matters: copy, launch, then remove leaves a live process whose executable path no
    // longer exists.
    fs::remove(root / "old/KestraneWidgetExtension");

    int refreshed = 0;
    const auto ended =
        WidgetBridge::endStaleThenRefresh(executable, placesBelow(root.path()), [&] { ++refreshed; });
    EXPECT_EQ(ended, std::vector<pid_t>{stale});
    EXPECT_EQ(testing::endingSignal(stale), SIGTERM);
    EXPECT_EQ(refreshed, 1);

    // Without an executable or a plug-ins folder nothing is signalled, and the widgets still refresh.
    for (const std::optional<fs::path>& none :
         {std::optional<fs::path>(), std::optional(root / "x/Kestrane")})
        EXPECT_TRUE(
            WidgetBridge::endStaleThenRefresh(none, placesBelow(root.path()), [&] { ++refreshed; }).empty());
    // One refresh from the first call and one from each of the two loop rounds: 1 + 2 = 3.
    EXPECT_EQ(refreshed, 3);
}

} // namespace
} // namespace kestrane
