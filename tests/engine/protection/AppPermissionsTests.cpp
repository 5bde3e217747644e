#include "engine/protection/AppPermissions.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;
using testing::TempDir;
using Service = PermissionService;

constexpr const char* accessTable =
    "CREATE TABLE access(service TEXT, client TEXT, client_type INTEGER, auth_value INTEGER);";

// One SQL statement as one argument of the sqlite3 tool, quoted for /bin/sh.
std::string argument(const std::string& statement) {
    std::string quoted = "'";
    for (const char c : statement)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A permission database made by the sqlite3 tool: the access table and the given statements.
void database(const fs::path& file, const std::vector<std::string>& inserts) {
    fs::create_directories(file.parent_path());
    std::string command = "sqlite3 " + argument(file.string()) + " " + argument(accessTable);
    for (const std::string& insert : inserts)
        command += " " + argument(insert);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The same in write-ahead mode, its rows only in the log: the files are copied aside while the
// tool still holds them, before its closing checkpoint folds the log into the database.
void databaseWithRowsInItsLog(const fs::path& file, const std::vector<std::string>& inserts) {
    fs::create_directories(file.parent_path());
    const std::string scratch = (file.parent_path() / "scratch.db").string();
    std::string command = "sqlite3 " + argument(scratch) + " 'PRAGMA journal_mode=WAL;' " +
                          "'PRAGMA wal_autocheckpoint=0;' " + argument(accessTable);
    for (const std::string& insert : inserts)
        command += " " + argument(insert);
    command += " " + argument(".system cp " + argument(scratch) + " " + argument(file.string()) + " && cp " +
                              argument(scratch + "-wal") + " " + argument(file.string() + "-wal"));
    command += " >/dev/null && rm -f " + argument(scratch);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_GT(fs::file_size(file.string() + "-wal"), 0u);
}

std::string grant(const std::string& service, const std::string& client, int clientType = 0, int auth = 2) {
    return "INSERT INTO access VALUES('" + service + "','" + client + "'," + std::to_string(clientType) +
           "," + std::to_string(auth) + ");";
}

class Permissions : public ::testing::Test {
protected:
    MacTree home{MacTree::Kind::home};
    MacTree system{MacTree::Kind::systemRoot};
    MacTree apps;
    TempDir temporary{"private"};
    std::map<std::string, fs::path> installed;
    int asked = 0;

    fs::path userDatabase() const { return AppPermissions::database(home.root()); }
    fs::path systemDatabase() const { return AppPermissions::database(system.root()); }

    void install(const std::string& name, const std::string& bundleID) {
        installed[bundleID] = apps.app(".", name, bundleID);
    }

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

    bool temporaryIsEmpty() const { return fs::is_empty(temporary.path()); }
};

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
    database(userDatabase(), {
                                 grant("kTCCServiceCamera", "com.example.zeichner"),
                                 grant("kTCCServiceMicrophone", "com.example.atlas", 0, 0),
                                 grant("kTCCServiceCamera", "/usr/local/bin/tool", 1),
                                 grant("kTCCServiceUnknownThing", "com.example.atlas"),
                                 "INSERT INTO access VALUES(NULL,'com.example.atlas',0,2);",
                                 "INSERT INTO access VALUES('kTCCServiceCamera',NULL,0,2);",
                                 grant("kTCCServiceCamera", ".hidden.app"),
                                 grant("kTCCServiceCamera", "com.example.not-installed"),
                                 grant("kTCCServiceCamera", "org.other.atlas"),
                             });
    databaseWithRowsInItsLog(systemDatabase(), {
                                                   grant("kTCCServiceCamera", "com.example.zeichner"),
                                                   grant("kTCCServiceMicrophone", "com.example.atlas"),
                                                   grant("kTCCServiceCamera", "com.example.atlas"),
                                                   grant("kTCCServiceAccessibility", "com.example.atlas"),
                                               });

    const PermissionsScan found = scan();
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
    EXPECT_EQ(found.permissions[1].appName, "Atlas");
    EXPECT_EQ(found.permissions[1].appURL, installed["org.other.atlas"]);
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
    EXPECT_EQ(asked, 6) << "once per distinct grant that may name an app";
    EXPECT_TRUE(temporaryIsEmpty()) << "the copies are gone";
}

TEST_F(Permissions, ALinkedDatabaseIsNoFileAndAMissingOneOnlyAFlag) {
    EXPECT_EQ(scan(), (PermissionsScan{.userDatabaseMissing = true})) << "neither database there";

    database(system / "elsewhere/TCC.db", {grant("kTCCServiceCamera", "com.example.zeichner")});
    fs::create_directories(userDatabase().parent_path());
    fs::create_symlink(system / "elsewhere/TCC.db", userDatabase());
    const PermissionsScan found = scan();
    EXPECT_EQ(found.failures, std::vector<std::string>{userDatabase().string() + ": keine Datei"});
    EXPECT_FALSE(found.isComplete());
    EXPECT_TRUE(found.allowed.empty()) << "nothing read through the link";
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(Permissions, AFileThatIsNoDatabaseIsAFailureOfItsOwn) {
    database(userDatabase(), {grant("kTCCServiceCamera", "com.example.zeichner")});
    fs::create_directories(systemDatabase().parent_path());
    { std::ofstream(systemDatabase()) << "this is not a database at all, not even close to one"; }
    const PermissionsScan found = scan();
    ASSERT_EQ(found.failures.size(), 1u);
    EXPECT_TRUE(found.failures.front().starts_with(systemDatabase().string() + ": "))
        << found.failures.front();
    EXPECT_EQ(found.allowed, std::set<std::string>{"kTCCServiceCamera com.example.zeichner"});
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST(AppPermissions, RevokeLinesQuoteOnlyWhatNeedsIt) {
    const std::vector<std::pair<AppPermission, std::string>> cases = {
        {{Service::camera, "com.example.zeichner", "", ""},
         "/usr/bin/tccutil reset Camera com.example.zeichner"},
        {{Service::allFiles, "it's mine", "", ""},
         "/usr/bin/tccutil reset SystemPolicyAllFiles 'it'\\''s mine'"},
        {{Service::endpointSecurity, "", "", ""}, "/usr/bin/tccutil reset EndpointSecurityClient ''"},
    };
    for (const auto& [permission, line] : cases)
        EXPECT_EQ(AppPermissions::revokeCommand(permission), line);

    const MaintenanceTask task = AppPermissions::revokeTask(cases.front().first);
    EXPECT_EQ(task, (MaintenanceTask{.id = "kTCCServiceCamera com.example.zeichner",
                                     .title = "Kamera",
                                     .detail = "",
                                     .command = "/usr/bin/tccutil reset Camera com.example.zeichner"}));
}

TEST(AppPermissions, PlainBundleIdentifiers) {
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
    const AppPermissions::RevokeResults results = {
        {camera, CommandResult(0, "")},
        {photos, CommandResult(1, "Fehler")},
        {microphone, CommandResult(0, "")},
    };
    PermissionsScan after{.allowed = {camera.id()}};
    EXPECT_EQ(AppPermissions::stillAllowed(results, after), (std::vector<AppPermission>{camera, photos}))
        << "the failed command's permission stays though the scan no longer lists it";

    after.needsFullDiskAccess = true;
    EXPECT_EQ(AppPermissions::stillAllowed(results, after), std::nullopt);
    EXPECT_EQ(AppPermissions::stillAllowed(results, PermissionsScan{.failures = {"x: y"}}), std::nullopt);
    EXPECT_EQ(AppPermissions::stillAllowed({}, PermissionsScan{}), std::vector<AppPermission>{});
}

} // namespace
} // namespace kestrane
