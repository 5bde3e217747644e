/*
 * Drives the privacy reads and the permission reset through a scan context, first the live one and
 * then one built over fixture folders. The fixture tests write a permission database and a
 * preferences file below a made-up home, then check what is read back through the context. The
 * reset test swaps the step that would run a command for one that records it, so no real grant is
 * changed.
 */
#include "engine/cleanup/ScanContext.h"
#include "engine/cleanup/ScanContextPrivacy.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/PermissionDatabase.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::grantRow;

// The expected scan sets only userDatabaseMissing and leaves the other fields at their defaults,
// so a missing database has to come back as that flag with no permissions listed.
TEST(ScanContextPrivacy, TheLiveContextHereFindsNothingToShow) {
    const ScanContext context = ScanContext::live();
    EXPECT_TRUE(ScanContextPrivacy::weakenedSettings(context).empty());
    EXPECT_TRUE(ScanContextPrivacy::wifiNetworks(context).empty());
    EXPECT_EQ(ScanContextPrivacy::appPermissions(context), (PermissionsScan{.userDatabaseMissing = true}))
        << "the user database missing, the scan complete";
}

// The two trees are declared before the context because members are initialised in declaration
// order and the context's initialiser reads paths from both.
class PrivacyThroughContext : public ::testing::Test {
protected:
    testing::MacTree home{testing::MacTree::Kind::home};
    testing::MacTree apps;
    ScanContext context = testing::fixtureContext(
        {.home = home.root(), .appFolders = {apps / "Applications"}, .systemRoot = home / "system"});
};

TEST_F(PrivacyThroughContext, ResolvesGrantsToTheAppsOfItsFoldersThroughAPrivateCopy) {
    const fs::path editor = apps.app("Applications/Tools", "Zeichner", "com.Example.Zeichner");
    // Two grants go in but one permission comes out: com.example.zeichner matches the app bundle
    // despite its capitals, while com.example.gone has no app in the context's folders and is
    // dropped.
    testing::permissionDatabase(home / "Library/Application Support/com.apple.TCC/TCC.db",
                                {grantRow("kTCCServiceCamera", "com.example.zeichner"),
                                 grantRow("kTCCServiceCamera", "com.example.gone")});
    testing::writeText(home / "Library/Preferences/.GlobalPreferences.plist",
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                       "<key>NSAppSleepDisabled</key><integer>1</integer></dict></plist>");

    const PermissionsScan found = ScanContextPrivacy::appPermissions(context);
    EXPECT_TRUE(found.isComplete());
    ASSERT_EQ(found.permissions.size(), 1u);
    EXPECT_EQ(found.permissions[0].appName, "Zeichner");
    EXPECT_EQ(found.permissions[0].appURL, editor) << "the identifier compared ignoring case";

    const auto temporary = ScanContext::confstrFolder(ScanContext::darwinUserTempDir);
    ASSERT_TRUE(temporary);
    // A copy left behind after the read would show up here under its Kestrane-TCC- prefix, so this
    // loop proves the copy is removed again.
    for (const auto& entry : fs::directory_iterator(*temporary))
        EXPECT_FALSE(entry.path().filename().string().starts_with("Kestrane-TCC-")) << entry.path();

    const std::vector<WeakenedSetting> weakened = ScanContextPrivacy::weakenedSettings(context);
    ASSERT_EQ(weakened.size(), 1u);
    EXPECT_EQ(weakened[0].id(), "NSGlobalDomain NSAppSleepDisabled") << "read from the context's home";
}

TEST_F(PrivacyThroughContext, RevokesOneAfterAnotherAsTheUser) {
    std::vector<std::vector<std::string>> ran;
    MaintenanceRunner::Steps steps;
    steps.mayRunForReal = [] { return true; };
    // The command is recorded before the size is tested, so the first call sees a size of 1 and
    // succeeds, and the second sees 2 and fails with exit code 1.
    steps.execute = [&](const ToolCommand& command, std::stop_token) {
        ran.push_back(command.arguments);
        ran.back().insert(ran.back().begin(), command.executable.string());
        return ran.size() == 1 ? CommandResult(0, "") : CommandResult(1, "tccutil: not found");
    };
    EXPECT_TRUE(ScanContextPrivacy::revokePermissions(context, {}, steps).empty());
    EXPECT_TRUE(ran.empty()) << "nothing to revoke, nothing run";

    const AppPermission camera{PermissionService::camera, "com.example.a", "A", "/Applications/A.app"};
    const AppPermission files{PermissionService::allFiles, "com.example.b", "B", "/Applications/B.app"};
    const AppPermissions::RevokeResults results =
        ScanContextPrivacy::revokePermissions(context, {camera, files}, steps);
    EXPECT_EQ(ran, (std::vector<std::vector<std::string>>{
                       {"/bin/sh", "-c", "/usr/bin/tccutil reset Camera com.example.a"},
                       {"/bin/sh", "-c", "/usr/bin/tccutil reset SystemPolicyAllFiles com.example.b"},
                   }));
    // Results keep the order of the request and pair each permission with its own outcome, so the
    // failure of the second stays visible beside the success of the first.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].first, camera);
    EXPECT_EQ(results[0].second.exitCode, 0);
    EXPECT_EQ(results[1].first, files);
    EXPECT_EQ(results[1].second.exitCode, 1);
}

} // namespace
} // namespace kestrane
