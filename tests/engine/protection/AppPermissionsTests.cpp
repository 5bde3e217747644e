/*
 * Checks which apps hold macOS privacy grants, read from a user and a system TCC database, and how
 * such grants are revoked. Tests on the Permissions fixture write the databases first and then
 * call scan(), which hands over both roots, a counting lookup from bundle ID to app path, and a
 * folder for copies. A scan answers twice: allowed holds the raw grants, permissions only those
 * matched to an installed app. The remaining tests need no fixture class and cover the time limit
 * of a query, the revoke command lines, the ID check and the comparison after a revoke.
 */
#include "engine/protection/AppPermissions.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/PermissionDatabase.h"
#include "tests/fixtures/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::grantRow;
using testing::MacTree;
using testing::permissionDatabase;
using testing::permissionDatabaseWithRowsInItsLog;
using testing::TempDir;
using Service = PermissionService;

// The home folder and the system root are separate trees, so a test can leave out, link or damage
// one database while the other stays readable.
class Permissions : public ::testing::Test {
protected:
    MacTree home{MacTree::Kind::home};
    MacTree system{MacTree::Kind::systemRoot};
    MacTree apps;
    TempDir temporary{"private"};
    // Keyed by bundle ID. An ID without an entry stands for an app that has been removed while its
    // grant is still in the database.
    std::map<std::string, fs::path> installed;
    // Raised by the lookup in scan() and not reset there, so it adds up over several scans within
    // one test.
    int asked = 0;

    // The same function gives both paths. Only the root differs, so the database lies at the same
    // place below the home folder and below the system root.
    fs::path userDatabase() const { return AppPermissions::database(home.root()); }
    fs::path systemDatabase() const { return AppPermissions::database(system.root()); }

    // A second app with the same bundle ID would replace the first in the map, which is why the
    // two apps named atlas carry different IDs.
    void install(const std::string& name, const std::string& bundleID) {
        installed[bundleID] = apps.app(".", name, bundleID);
    }

    // The lookup captures the fixture by reference and answers nullopt for an unknown ID. The last
    // argument is the folder in which the scan puts its copies of the databases.
    PermissionsScan scan() {
        return AppPermissions::scan(
            home.root(), system.root(),
            [&](const std::string& bundleID) -> std::optional<fs::path> {
                ++asked;
                const auto found = installed.find(bundleID);
                if (found == installed.end()) return std::nullopt;
                return found->second;
            },
            temporary.path());
    }

    // The folder itself belongs to the fixture and stays. What must be gone after a scan, even
    // after one that failed, is its content.
    bool temporaryIsEmpty() const { return fs::is_empty(temporary.path()); }
};

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
std::vector<std::string> idsOf(const std::vector<AppPermission>& permissions) {
    std::vector<std::string> ids;
    for (const AppPermission& permission : permissions)
        ids.push_back(permission.id());
    return ids;
}

TEST_F(Permissions, ReadsBothDatabasesTheLogIncludedUserRowsFirst) {
    install("Zeichner", "com.example.zeichner");
    install("atlas", "com.example.atlas");
    install("Atlas", "org.other.atlas");
    // The rows that need care: the microphone row carries 0 as its last value and is no grant, the
    // tool is a client given by path, the rows with NULL lack a service or a client, and one
    // service is unknown to the scan. None of these may become a permission with an app.
    permissionDatabase(userDatabase(), {
                                           grantRow("kTCCServiceCamera", "com.example.zeichner"),
                                           grantRow("kTCCServiceMicrophone", "com.example.atlas", 0, 0),
                                           grantRow("kTCCServiceCamera", "/usr/local/bin/tool", 1),
                                           grantRow("kTCCServiceUnknownThing", "com.example.atlas"),
                                           "INSERT INTO access VALUES(NULL,'com.example.atlas',0,2);",
                                           "INSERT INTO access VALUES('kTCCServiceCamera',NULL,0,2);",
                                           grantRow("kTCCServiceCamera", ".hidden.app"),
                                           grantRow("kTCCServiceCamera", "com.example.not-installed"),
                                           grantRow("kTCCServiceCamera", "org.other.atlas"),
                                       });
    // These rows are in the database's log, so reading the main file alone would miss them. The
    // camera row for com.example.zeichner repeats one of the user's database on purpose.
    permissionDatabaseWithRowsInItsLog(systemDatabase(),
                                       {
                                           grantRow("kTCCServiceCamera", "com.example.zeichner"),
                                           grantRow("kTCCServiceMicrophone", "com.example.atlas"),
                                           grantRow("kTCCServiceCamera", "com.example.atlas"),
                                           grantRow("kTCCServiceAccessibility", "com.example.atlas"),
                                       });

    const PermissionsScan found = scan();
    // Rows that are skipped, such as those with NULL, do not make a scan incomplete.
    EXPECT_TRUE(found.isComplete());
    EXPECT_FALSE(found.userDatabaseMissing);
    // By service, then by lower-cased name; "Atlas" of the user's database before the system's
    // "atlas", the camera grant of both databases once.
    EXPECT_EQ(idsOf(found.permissions), (std::vector<std::string>{
                                            "kTCCServiceAccessibility com.example.atlas",
                                            "kTCCServiceCamera org.other.atlas",
                                            "kTCCServiceCamera com.example.atlas",
                                            "kTCCServiceCamera com.example.zeichner",
                                            "kTCCServiceMicrophone com.example.atlas",
                                        }));
    // Both apps are called atlas once lower-cased, and by bundle ID com.example.atlas would come
    // first. Index 1 therefore shows that equal names keep the order in which the databases were
    // read.
    EXPECT_EQ(found.permissions[1].appName, "Atlas");
    EXPECT_EQ(found.permissions[1].appURL, installed["org.other.atlas"]);
    // Wider than the permissions: path clients, unknown services, odd IDs and apps no longer
    // installed are kept. The microphone grant for com.example.atlas comes from the system's
    // database, as the user's row refuses it.
    EXPECT_EQ(found.allowed, (std::set<std::string>{
                                 "kTCCServiceCamera com.example.zeichner",
                                 "kTCCServiceCamera /usr/local/bin/tool",
                                 "kTCCServiceUnknownThing com.example.atlas",
                                 "kTCCServiceCamera .hidden.app",
                                 "kTCCServiceCamera com.example.not-installed",
                                 "kTCCServiceCamera org.other.atlas",
                                 "kTCCServiceMicrophone com.example.atlas",
                                 "kTCCServiceCamera com.example.atlas",
                                 "kTCCServiceAccessibility com.example.atlas",
                             }));
    // The six are camera for zeichner, not-installed, org.other.atlas and com.example.atlas, then
    // microphone and accessibility for com.example.atlas. The count goes by grant and not by app,
    // so com.example.atlas is looked up three times. The path client, the unknown service and
    // ".hidden.app" never reach the lookup.
    EXPECT_EQ(asked, 6) << "once per distinct grant that may name an app";
    EXPECT_TRUE(temporaryIsEmpty()) << "the copies are gone";
}

TEST_F(Permissions, ALinkedDatabaseIsNoFileAndAMissingOneOnlyAFlag) {
    // Comparing the whole result shows that a missing system database leaves no trace, neither a
    // failure nor a flag.
    EXPECT_EQ(scan(), (PermissionsScan{.userDatabaseMissing = true})) << "neither database there";

    // The link's target is a good database with a real grant, so following the link would show up
    // as an entry in allowed.
    permissionDatabase(system / "elsewhere/TCC.db", {grantRow("kTCCServiceCamera", "com.example.zeichner")});
    // Only the folder is made: create_symlink needs the parent to exist, and the link itself takes
    // the database's name.
    fs::create_directories(userDatabase().parent_path());
    fs::create_symlink(system / "elsewhere/TCC.db", userDatabase());
    const PermissionsScan found = scan();
    EXPECT_EQ(found.failures, std::vector<std::string>{userDatabase().string() + ": keine Datei"});
    // One failure is enough to make the scan incomplete, which later decides whether
    // stillAllowed() gives an answer at all.
    EXPECT_FALSE(found.isComplete());
    EXPECT_TRUE(found.allowed.empty()) << "nothing read through the link";
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(Permissions, AFileThatIsNoDatabaseIsAFailureOfItsOwn) {
    permissionDatabase(userDatabase(), {grantRow("kTCCServiceCamera", "com.example.zeichner")});
    // The user's database above is good. Only the system's place gets a plain text file, so the
    // test can tell the two apart.
    fs::create_directories(systemDatabase().parent_path());
    { std::ofstream(systemDatabase()) << "this is not a database at all, not even close to one"; }
    const PermissionsScan found = scan();
    ASSERT_EQ(found.failures.size(), 1u);
    // Only the path in front is fixed. The reason after it is left open and printed if the check
    // fails.
    EXPECT_TRUE(found.failures.front().starts_with(systemDatabase().string() + ": "))
        << found.failures.front();
    // A failure in one database does not discard what the other one yielded.
    EXPECT_EQ(found.allowed, std::set<std::string>{"kTCCServiceCamera com.example.zeichner"});
    EXPECT_TRUE(temporaryIsEmpty());
}

// The database is another program's file: an access view that computes for ever ends at the limit.
TEST(AppPermissions, AQueryThatNeverEndsStopsAtItsLimit) {
    TempDir folder;
    // The recursion counts up from 1 without end, and the condition i < 0 matches none of its
    // rows. The query therefore never returns even one row, so a limit checked only between rows
    // would never be reached.
    testing::sqliteDatabase(
        folder / "TCC.db",
        {"CREATE VIEW access AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
         "SELECT 'c' AS client, 's' AS service, 0 AS client_type, 2 AS auth_value "
         "FROM n WHERE i < 0;"});
    const auto started = std::chrono::steady_clock::now();
    const AppPermissions::Rows read = AppPermissions::rows(folder / "TCC.db", std::chrono::milliseconds(200));
    // The limit is 200 milliseconds. Five seconds leave room for a slow machine and still tell a
    // stopped query from one that runs on.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Must end the test on failure, because std::get on the other alternative would throw.
    ASSERT_TRUE(std::holds_alternative<AppPermissions::ReadError>(read));
    EXPECT_EQ(std::get<AppPermissions::ReadError>(read), AppPermissions::ReadError::failed("interrupted"));
}

TEST(AppPermissions, RevokeLinesQuoteOnlyWhatNeedsIt) {
    // The service goes into the command without its "kTCCService" prefix. A single quote inside
    // quoted text closes the quotes, adds an escaped quote and opens them again, so it's mine
    // becomes 'it'\''s mine'.
    const std::vector<std::pair<AppPermission, std::string>> cases = {
        {{Service::camera, "com.example.zeichner", "", ""},
         "/usr/bin/tccutil reset Camera com.example.zeichner"},
        {{Service::allFiles, "it's mine", "", ""},
         "/usr/bin/tccutil reset SystemPolicyAllFiles 'it'\\''s mine'"},
        {{Service::endpointSecurity, "", "", ""}, "/usr/bin/tccutil reset EndpointSecurityClient ''"},
    };
    for (const auto& [permission, line] : cases)
        EXPECT_EQ(AppPermissions::revokeCommand(permission), line);

    // The task takes over the permission's own id, the German name of the service as its title,
    // and the same line that revokeCommand() gives.
    const MaintenanceTask task = AppPermissions::revokeTask(cases.front().first);
    EXPECT_EQ(task, (MaintenanceTask{.id = "kTCCServiceCamera com.example.zeichner",
                                     .title = "Kamera",
                                     .detail = "",
                                     .command = "/usr/bin/tccutil reset Camera com.example.zeichner"}));
}

TEST(AppPermissions, PlainBundleIdentifiers) {
    // A plain ID starts with an ASCII letter or digit and goes on with letters, digits, dots,
    // dashes and underscores. "9to5.app" passes, while "_under" fails for its first character
    // alone. The last case holds the two UTF-8 bytes of an accented letter, which do not count as
    // letters here.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"com.example.App_2-beta", true},
        {"9to5.app", true},
        {"", false},
        {".hidden", false},
        {"-dash", false},
        {"_under", false},
        {"with blank", false},
        {"a/b", false},
        {"caf\xc3\xa9.app", false},
    };
    for (const auto& [text, plain] : cases)
        EXPECT_EQ(AppPermissions::isPlainBundleID(text), plain) << text;
}

TEST(AppPermissions, StillAllowedAfterARevoke) {
    const AppPermission camera{Service::camera, "com.example.a", "A", "/Applications/A.app"};
    const AppPermission photos{Service::photos, "com.example.a", "A", "/Applications/A.app"};
    const AppPermission microphone{Service::microphone, "com.example.b", "B", "/Applications/B.app"};
    // One case for each way out: camera was reset but is still listed by the scan, photos failed
    // with exit code 1, and microphone was reset and is gone from the scan.
    const AppPermissions::RevokeResults results = {
        {camera, CommandResult(0, "")},
        {photos, CommandResult(1, "Fehler")},
        {microphone, CommandResult(0, "")},
    };
    // Permissions are matched with the scan by id. Microphone has exit code 0 and no entry here,
    // so it alone drops out of the answer.
    PermissionsScan after{.allowed = {camera.id()}};
    EXPECT_EQ(AppPermissions::stillAllowed(results, after), (std::vector<AppPermission>{camera, photos}))
        << "the failed command's permission stays though the scan no longer lists it";

    // A scan that could not see everything proves nothing about a permission it does not list. The
    // answer is then nullopt, which callers must keep apart from an empty list.
    after.needsFullDiskAccess = true;
    EXPECT_EQ(AppPermissions::stillAllowed(results, after), std::nullopt);
    EXPECT_EQ(AppPermissions::stillAllowed(results, PermissionsScan{.failures = {"x: y"}}), std::nullopt);
    // With a complete scan and nothing revoked the answer is known, so it is an empty list and not
    // nullopt.
    EXPECT_EQ(AppPermissions::stillAllowed({}, PermissionsScan{}), std::vector<AppPermission>{});
}

} // namespace
} // namespace kestrane
