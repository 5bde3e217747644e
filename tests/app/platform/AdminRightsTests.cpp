#include "app/platform/AdminRights.h"
#include "tests/fixtures/EnvironmentVariable.h"
#include "tests/fixtures/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace kestrane {
namespace {

namespace fs = std::filesystem;

TEST(AdminRights, SaysInGermanWhyNoRightsCanBeAskedFor) {
    testing::TempDir dir("rights");
    const fs::path pkexec = dir / "pkexec";
    const testing::EnvironmentVariable nowhere("DBUS_SYSTEM_BUS_ADDRESS",
                                               "unix:path=" + (dir / "no-bus").string());

    // No pkexec at all, or a file that cannot run: the prompt is missing.
    const auto missing = AdminRights::unavailability(pkexec);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, "Nicht verfügbar: Für Administratorrechte fehlt hier pkexec („" + pkexec.string() +
                            "“), und der Helfer für Administratorrechte ist nicht eingerichtet.");
    EXPECT_EQ(AdminRights::missingReason(pkexec),
              "Für Administratorrechte fehlt hier pkexec („" + pkexec.string() + "“)");
    std::ofstream(pkexec) << "#!/bin/sh\n";
    EXPECT_EQ(AdminRights::unavailability(pkexec), missing);

    // pkexec is there, but no polkit authority answers on the system bus.
    fs::permissions(pkexec, fs::perms::owner_all);
    EXPECT_FALSE(AdminRights::hasPolkitAuthority());
    // The helper's set-up and removal set this clause into their own sentences.
    EXPECT_EQ(AdminRights::missingReason(pkexec),
              "Auf diesem System antwortet kein polkit-Dienst, der Administratorrechte erteilt");
    EXPECT_EQ(AdminRights::unavailability(pkexec),
              "Nicht verfügbar: Auf diesem System antwortet kein polkit-Dienst, der Administratorrechte "
              "erteilt, und der Helfer für Administratorrechte ist nicht eingerichtet.");
}

} // namespace
} // namespace kestrane
