#include "engine/maintenance/MailSpeedUp.h"
#include "engine/maintenance/MaintenanceProbes.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A process folder laid out like /proc: numbered folders whose "exe" links to the executable.
void process(const TempDir& proc, const std::string& pid, const fs::path& executable) {
    fs::create_directories(proc / pid);
    fs::create_symlink(executable, proc / pid / "exe");
}

TEST(MaintenanceProbesTests, MailRunsWhenAnExecutableLiesInsideMail) {
    TempDir proc("proc");
    process(proc, "1", "/sbin/init");
    fs::create_directories(proc / "42"); // another user's process: its executable cannot be read
    fs::create_directories(proc / "self");
    EXPECT_EQ(MaintenanceProbes::mailRunsIn(proc.path()), false);

    // Only the bundle's inside counts, not a file merely named like it.
    process(proc, "7", "/Applications/Mail.app");
    process(proc, "8", "/Users/u/Mail.app.backup/Contents/x");
    EXPECT_EQ(MaintenanceProbes::mailRunsIn(proc.path()), false);

    process(proc, "9", "/System/Applications/Mail.app/Contents/MacOS/Mail");
    EXPECT_EQ(MaintenanceProbes::mailRunsIn(proc.path()), true);

    EXPECT_EQ(MaintenanceProbes::mailRunsIn(proc / "missing"), std::nullopt);
    // This machine's process list can be read. Whether a Mail runs is not asked here: the table is
    // shared with tests running in parallel, one of which starts a fixture Mail.
    EXPECT_TRUE(MaintenanceProbes::live().mailRuns().has_value());
}

TEST(MaintenanceProbesTests, MailRunningRefusalStartsNothing) {
    const CommandResult& refusal = MailSpeedUp::mailRunningRefusal();
    EXPECT_EQ(refusal.exitCode, -1);
    EXPECT_EQ(refusal.output, "");
    EXPECT_FALSE(refusal.isSimulated);
    EXPECT_FALSE(refusal.didStart);
    EXPECT_EQ(refusal.notice,
              "Nicht ausgeführt: Mail läuft; bitte Mail beenden, dann erneut ausführen. Nichts "
              "wurde geändert.");
    EXPECT_EQ(MailSpeedUp::taskID, "speedUpMail");
}

} // namespace
} // namespace kestrane
