/*
 * Asks the removal policies which paths below a system root may go, using a small imitation of
 * such a root. The fixture builds the folders, files and links anew for each test, and expectTable
 * then puts relative paths to a policy one by one. Each kind of policy has its own table, and
 * removalPath is checked beside canRemove because it shows the resolved path. The last tests need
 * no tree: they check the name tables and the JSON form of the kinds.
 */
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "tests/fixtures/MacTree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kestrane::CanonicalPath;
using kestrane::SystemSafetyPolicy;
using kestrane::testing::MacTree;
using kestrane::testing::TempDir;
using PolicyKind = SystemSafetyPolicy::Kind;

namespace {

struct SystemPolicyCase {
    std::string item; // relative to the fixture root
    bool allowed;
};

class SystemSafetyPolicyTest : public ::testing::Test {
protected:
    // The tables also ask about paths that are not created here, such as gone-meanwhile, so an
    // answer does not require the item to exist. Using tree, outside and root is fine at this
    // point, because members are initialised before the constructor body runs.
    SystemSafetyPolicyTest() {
        tree.folder("Library/Caches/com.example.app/a/b");
        tree.file("Library/Caches/com.apple.iconservices.store/store.db");
        tree.file("private/var/log/system.log");
        tree.file("private/var/log/powermanagement/x");
        tree.file("Library/Logs/DiagnosticReports/x.crash");
        tree.file("Library/LaunchDaemons/com.example.plist");
        tree.folder("Library/QuickLook Disabled/x.qlgenerator/Contents");
        tree.folder("Library/ExampleVendor/Sub");
        tree.folder("Library/Application Support/ExampleVendor/App/Data");
        tree.file("Library/PrivilegedHelperTools/com.example.helper");
        tree.file("Library/Preferences/x");
        tree.symlink("var", "private/var");
        outside.folder("escape");
        tree.symlink("Library/Caches/link-out", outside / "escape");
        tree.symlink("Library/Caches/link-in", root + "/Library/Caches/com.example.app");
        tree.symlink("Library/Caches/dangling", outside / "not-yet");
    }

    void expectTable(const SystemSafetyPolicy& policy, const std::vector<SystemPolicyCase>& cases) {
        for (const auto& c : cases)
            EXPECT_EQ(policy.canRemove(tree / c.item), c.allowed) << c.item;
    }

    // root is initialised from tree, so tree has to stay declared before it. root holds the
    // canonical spelling, which differs from tree.root() if that path contains a link, so expected
    // paths are built from root.
    MacTree tree{MacTree::Kind::systemRoot};
    MacTree outside;
    const std::string root = CanonicalPath::of(tree.root());
};

// The roots themselves stay, while entries at any depth below them may go. CachesX begins like
// Library/Caches but is another folder, so the comparison has to end at a path separator. A
// protected name blocks the item itself and what lies in it, as the two iconservices rows show,
// and var/log is accepted because var is a link to private/var.
TEST_F(SystemSafetyPolicyTest, JunkAllowsEntriesBelowItsRootsOnly) {
    expectTable(SystemSafetyPolicy::named(PolicyKind::junk, tree.root()),
                {
                    {"Library/Caches", false},
                    {"Library/Logs", false},
                    {"Library/Caches/com.example.app", true},
                    {"Library/Caches/com.example.app/a/b", true},
                    {"Library/Caches/gone-meanwhile", true},
                    {"Library/Caches/com.apple.iconservices.store", false},
                    {"Library/Caches/com.apple.iconservices.store/store.db", false},
                    {"private/var/log/system.log", true},
                    {"var/log/system.log", true},
                    {"private/var/log/powermanagement/x", false},
                    {"Library/Logs/DiagnosticReports/x.crash", true},
                    {"Library/Preferences/x", false},
                    {"Library/CachesX/y", false},
                    {"Library/LaunchDaemons/com.example.plist", false},
                });
}

TEST_F(SystemSafetyPolicyTest, ExtensionsAllowAnyDepthInPluginAndLaunchFolders) {
    expectTable(
        SystemSafetyPolicy::named(PolicyKind::extensions, tree.root()),
        {
            {"Library/LaunchDaemons", false},
            {"Library/LaunchDaemons/com.example.plist", true},
            {"Library/QuickLook Disabled/x.qlgenerator", true},
            {"Library/QuickLook Disabled/x.qlgenerator/Contents", true},
            {"Library/LaunchAgents/com.apple.xpc.launchd", false}, // protected names hold for every kind
            {"Library/Caches/com.example.app", false},
        });
}

// Depth decides here. Directly below Library one level is allowed, so ExampleVendor may go but
// ExampleVendor/Sub may not. Application Support allows a second level: ExampleVendor/App passes
// and ExampleVendor/App/Data does not. A standard or com.apple name on the way refuses the path,
// as in ExampleVendor/Caches and com.apple.example/x. DiagnosticReports is a root of its own, so
// it stays while x.crash in it may go.
TEST_F(SystemSafetyPolicyTest, UninstallerAllowsDirectEntriesAndVendorFoldersOnly) {
    expectTable(SystemSafetyPolicy::uninstaller(tree.root()),
                {
                    {"Library/ExampleVendor", true},
                    {"Library/Caches", false},
                    {"Library/Application Support", false},
                    {"Library/com.apple.example", false},
                    {"Library/.hidden", false},
                    {"Library/ExampleVendor/Sub", false},
                    {"Library/Application Support/ExampleVendor", true},
                    {"Library/Application Support/ExampleVendor/App", true},
                    {"Library/Application Support/ExampleVendor/App/Data", false},
                    {"Library/Application Support/ExampleVendor/Caches", false},
                    {"Library/Application Support/com.apple.example/x", false},
                    {"Library/LaunchDaemons/com.example.plist", true},
                    {"Library/PrivilegedHelperTools/com.example.helper", true},
                    {"Library/Logs/DiagnosticReports", false},
                    {"Library/Logs/DiagnosticReports/x.crash", true},
                    {"Library/Logs/ExampleVendor/keybagd.log.0", false},
                });
}

// The last component of a path is not followed, so a link is itself the item and is refused. Links
// among the parents are resolved first, and the result must still lie below a root: link-in/a
// becomes com.example.app/a and passes, while link-out/x lands in the other tree and fails.
TEST_F(SystemSafetyPolicyTest, LinksAndDotDotCannotLeaveARoot) {
    expectTable(SystemSafetyPolicy::named(PolicyKind::junk, tree.root()),
                {
                    {"Library/Caches/link-out", false},   // the item is a link
                    {"Library/Caches/link-in", false},    // even one that stays inside
                    {"Library/Caches/link-out/x", false}, // resolves to the outside folder
                    {"Library/Caches/link-in/a", true},   // resolves inside the root
                    {"Library/Caches/dangling/x", false}, // would follow the link once its target exists
                    {"Library/Caches/com.example.app/../../Preferences/x", false},
                    {"Library/Caches/com.example.app/../../../../..", false},
                    {"Library/Caches/..", false},
                    {"Library/Caches/.", false},
                });
    // A path comes back even for a link that canRemove refuses, so a returned path alone is no
    // permission to remove.
    const auto link = SystemSafetyPolicy::removalPath(tree / "Library/Caches/link-in");
    EXPECT_EQ(link, root + "/Library/Caches/link-in");
    EXPECT_EQ(SystemSafetyPolicy::removalPath(tree / "Library/Caches/link-in/a"),
              root + "/Library/Caches/com.example.app/a");
    EXPECT_EQ(SystemSafetyPolicy::removalPath(tree / "var/log/system.log"),
              root + "/private/var/log/system.log");
}

TEST_F(SystemSafetyPolicyTest, NamesThatCannotBeWrittenSafelyHaveNoRemovalPath) {
    const auto policy = SystemSafetyPolicy::named(PolicyKind::junk, tree.root());
    // The length 20 carries the string past its NUL byte: 15 characters for Library/Caches/, 3 for
    // nul, the NUL and the x. Without it the string would end after nul and be an ordinary name.
    const std::vector<fs::path> unsafe = {
        tree / "Library/Caches/line\nfeed",
        tree / "Library/Ca\nches/x",
        tree / std::string("Library/Caches/nul\0x", 20),
        tree / "Library/Caches/\xff\xfe",
        "Library/Caches/relative",
        "/",
        "",
    };
    for (const auto& item : unsafe) {
        EXPECT_EQ(SystemSafetyPolicy::removalPath(item), std::nullopt) << item;
        EXPECT_FALSE(policy.canRemove(item)) << item;
    }
    // A trailing slash is dropped, so a folder gives the same path with and without one.
    EXPECT_EQ(SystemSafetyPolicy::removalPath(tree.root().string() + "/Library/Caches/com.example.app/"),
              root + "/Library/Caches/com.example.app");
}

TEST_F(SystemSafetyPolicyTest, RootsAreCanonicalLongestFirstUnderTheGivenSystemRootOnly) {
    MacTree elsewhere;
    const fs::path viaLink = elsewhere.symlink("root-link", tree.root());
    const auto policy = SystemSafetyPolicy::uninstaller(viaLink);
    ASSERT_EQ(policy.roots().size(), 7u);
    EXPECT_EQ(policy.roots().front(), root + "/Library/Logs/DiagnosticReports");
    EXPECT_EQ(policy.roots().back(), root + "/Library");
    EXPECT_TRUE(policy.directEntriesOnly());
    EXPECT_EQ(policy.vendorRoots(),
              (std::vector<std::string>{root + "/Library/Application Support", root + "/Library/Logs"}));
    EXPECT_EQ(policy.kind(), PolicyKind::uninstaller);
    EXPECT_TRUE(policy.canRemove(viaLink / "Library/ExampleVendor"));

    const auto junk = SystemSafetyPolicy::named(PolicyKind::junk, tree.root());
    // Longest first means private/var/log with 15 characters, then Library/Caches with 14 and
    // Library/Logs with 12.
    EXPECT_EQ(junk.roots(), (std::vector<std::string>{root + "/private/var/log", root + "/Library/Caches",
                                                      root + "/Library/Logs"}));
    // A policy answers for its own system root and no other: the one for the fixture refuses the
    // real /Library, and the one for / refuses the fixture.
    EXPECT_FALSE(junk.canRemove("/Library/Caches/com.example.app"));
    EXPECT_FALSE(
        SystemSafetyPolicy::named(PolicyKind::junk, "/").canRemove(tree / "Library/Caches/com.example.app"));

    SystemSafetyPolicy plain(tree.root(), {"Library/Caches"}, false, {});
    EXPECT_EQ(plain.kind(), std::nullopt);
    EXPECT_TRUE(plain.canRemove(tree / "Library/Caches/com.example.app"));
    auto copy = plain;
    copy.setKind(PolicyKind::junk);
    EXPECT_EQ(copy.kind(), PolicyKind::junk);
    EXPECT_EQ(plain.kind(), std::nullopt);
}

TEST(SystemSafetyPolicy, StandardEntriesIgnoreCaseAndCoverHiddenAndSystemNames) {
    EXPECT_EQ(SystemSafetyPolicy::standardSystemEntries().size(), 94u);
    // com.applesauce shows that the prefix needs its closing dot, and Caches2 that a listed name
    // has to match as a whole. The empty name counts as standard, the answer that goes with a
    // refusal in the uninstaller table.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Caches", true},          {"APPLICATION SUPPORT", true},
        {"lkdc-setup.log", true},  {"Xsan", true},
        {".hidden", true},         {"", true},
        {"Com.Apple.Foo", true},   {"ExampleVendor", false},
        {"com.applesauce", false}, {"Caches2", false},
    };
    for (const auto& [name, standard] : cases)
        EXPECT_EQ(SystemSafetyPolicy::isStandardSystemEntry(name), standard) << name;
}

TEST(SystemSafetyPolicy, DerivedTablesFollowTheCatalogAndThePluginFolders) {
    EXPECT_EQ(SystemSafetyPolicy::junkRoots(),
              (std::set<std::string>{"Library/Caches", "Library/Logs", "private/var/log"}));
    EXPECT_EQ(SystemSafetyPolicy::protectedNames(),
              (std::set<std::string>{"com.apple.amsengagementd.classicdatavault",
                                     "com.apple.iconservices.store", "powermanagement",
                                     "com.apple.xpc.launchd", "com.apple.wifi.analytics", "keybagd.log.0"}));
    EXPECT_EQ(SystemSafetyPolicy::extensionRoots().size(), 12u);
    EXPECT_TRUE(SystemSafetyPolicy::extensionRoots().contains("Library/Screen Savers Disabled"));
}

TEST(SystemSafetyPolicy, KindTravelsAsItsRawTextAndRejectsAnythingElse) {
    for (PolicyKind kind : {PolicyKind::junk, PolicyKind::extensions, PolicyKind::uninstaller}) {
        const nlohmann::json encoded = kind;
        EXPECT_EQ(encoded, kestrane::toString(kind));
        EXPECT_EQ(encoded.get<PolicyKind>(), kind);
    }
    EXPECT_EQ(nlohmann::json(PolicyKind::extensions).dump(), "\"extensions\"");
    // The raw strings keep their JSON quotes, so the first three are valid JSON strings with a
    // wrong value: other case, empty, and a leading space. The last two have the wrong type. Each
    // must throw and not fall back to some kind.
    for (const char* raw : {R"("Junk")", R"("")", R"(" junk")", "3", "null"})
        EXPECT_THROW(nlohmann::json::parse(raw).get<PolicyKind>(), nlohmann::json::exception) << raw;
    EXPECT_EQ(SystemSafetyPolicy::kindFromString("uninstallers"), std::nullopt);
}

} // namespace
