/*
 * Checks how the admin helper's state is read from disk, how its registration is requested, and
 * when its client becomes the process-wide privileged service. The fixture builds an app folder, a
 * unit folder and a pkexec script under one temporary directory, and an installation record points
 * the code under test at them. Status and registration tests call bundle() first and then damage
 * or extend that layout; the command test needs no files. The service handle is shared by the
 * whole process, so the fixture saves it and puts it back.
 */
#include "app/core/AdminHelper.h"
#include "app/core/HelperClient.h"
#include "engine/foundation/SystemChangeGuard.h"
#include "engine/privileged/Privileged.h"
#include "tests/fixtures/TempDir.h"

#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::TempDir;

// The unnamed stream is destroyed at the end of its statement, so the text is written out before
// the mode changes. Setting the mode explicitly makes it exact whatever the umask is, which
// matters for the tests on executability and on who may write.
void writeFile(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, mode);
}

// Keeps the process-wide handle as it was before the test.
class ServiceRestore {
public:
    // Holding a shared pointer keeps the earlier service alive while a test installs its own, so
    // the destructor can hand back the same object.
    ServiceRestore() : saved_(Privileged::service()) {}
    ~ServiceRestore() { Privileged::setService(saved_); }

private:
    std::shared_ptr<PrivilegedService> saved_;
};

class AdminHelperTest : public ::testing::Test {
protected:
    TempDir dir{"admin"};
    // Declared after the folder and so destroyed before it: the earlier service is back in place
    // before the folder object goes.
    ServiceRestore restore;

    // An app folder with the helper and its units as installed with the app, an empty unit folder
    // of the system, and a pkexec stand-in that would leave a mark if it ever ran.
    HelperInstallation installation() const {
        // Only paths are put together here. Nothing exists on disk until bundle() or
        // installUnits() creates it, and a test may rely on that absence.
        HelperInstallation result;
        result.appID = "app.kestrane.Kestrane";
        result.helperProgram = dir / "bin/KestraneHelper";
        result.bundledUnits = dir / "bin/systemd";
        result.socketPath = dir / "helper.sock";
        result.unitFolder = dir / "units";
        result.pkexec = dir / "tools/pkexec";
        return result;
    }
    void bundle() const {
        writeFile(dir / "bin/KestraneHelper", "#!/bin/sh\n", fs::perms(0755));
        writeFile(dir / "bin/systemd/app.kestrane.Kestrane.helper.socket", "[Socket]\n");
        writeFile(dir / "bin/systemd/app.kestrane.Kestrane.helper.service", "[Service]\n");
        // The script's only effect is the file that pkexecRan() looks for, so a launch leaves
        // evidence even if its result is swallowed.
        writeFile(dir / "tools/pkexec", "#!/bin/sh\ntouch " + (dir / "pkexec-ran").string() + "\n",
                  fs::perms(0755));
        fs::create_directories(dir / "units");
    }
    // The three flags are independent, so partly installed states can be built. With enabled set
    // but socket false, the link is created all the same and points at nothing.
    void installUnits(bool socket, bool service, bool enabled) const {
        if (socket) writeFile(dir / "units/app.kestrane.Kestrane.helper.socket", "[Socket]\n");
        if (service) writeFile(dir / "units/app.kestrane.Kestrane.helper.service", "[Service]\n");
        if (enabled) {
            fs::create_directories(dir / "units/sockets.target.wants");
            // The target is relative to the folder that holds the link, so ../ leads from
            // sockets.target.wants back to the unit folder.
            fs::create_symlink("../app.kestrane.Kestrane.helper.socket",
                               dir / "units/sockets.target.wants/app.kestrane.Kestrane.helper.socket");
        }
    }
    bool pkexecRan() const { return fs::exists(dir / "pkexec-ran"); }
};

// Each row arranges one state of the folders and names the expected bundling and status. Missing,
// non-executable or replaced program files and a missing shipped unit give notFound, even where
// the installed units alone would read as enabled.
TEST_F(AdminHelperTest, StatusIsReadFromTheInstalledFiles) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        bool bundled;
        HelperStatus status;
    };
    const std::vector<Case> cases{
        {"bundled, units not installed", [](const fs::path&) {}, true, HelperStatus::notRegistered},
        {"installed and enabled", [this](const fs::path&) { installUnits(true, true, true); }, true,
         HelperStatus::enabled},
        {"installed, socket not enabled", [this](const fs::path&) { installUnits(true, true, false); }, true,
         HelperStatus::requiresApproval},
        // The package's units are read by systemd where they were installed: the link decides.
        {"enabled from the shipped units", [this](const fs::path&) { installUnits(false, false, true); },
         true, HelperStatus::enabled},
        {"only the socket unit copied, not enabled",
         [this](const fs::path&) { installUnits(true, false, false); }, true, HelperStatus::notRegistered},
        {"helper program missing", [](const fs::path& d) { fs::remove(d / "bin/KestraneHelper"); }, false,
         HelperStatus::notFound},
        {"helper program not executable",
         [](const fs::path& d) { fs::permissions(d / "bin/KestraneHelper", fs::perms(0644)); }, false,
         HelperStatus::notFound},
        {"helper program is a folder",
         [](const fs::path& d) {
             fs::remove(d / "bin/KestraneHelper");
             fs::create_directory(d / "bin/KestraneHelper");
         },
         false, HelperStatus::notFound},
        {"service unit not shipped",
         [this](const fs::path& d) {
             // A complete, enabled installation comes first, so the missing shipped unit is the
             // one thing that can turn the result into notFound.
             installUnits(true, true, true);
             fs::remove(d / "bin/systemd/app.kestrane.Kestrane.helper.service");
         },
         false, HelperStatus::notFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one fixture, so the tree is rebuilt for each. Leftovers would change the next
        // status, and creating the link a second time would throw. The arrangement runs after
        // bundle() because several rows remove or alter what it wrote.
        TempDir::removeTree(dir.path());
        fs::create_directories(dir.path());
        bundle();
        c.arrange(dir.path());
        EXPECT_EQ(AdminHelper::isBundled(installation()), c.bundled);
        EXPECT_EQ(AdminHelper::status(installation()), c.status);
    }
    // An installation with no fields filled in must give a plain answer rather than an error.
    HelperInstallation unknown;
    EXPECT_FALSE(AdminHelper::isBundled(unknown));
    EXPECT_EQ(AdminHelper::status(unknown), HelperStatus::notFound);
}

// pkexec picks its polkit action by the program it runs: that must be the installed helper itself
// (whose action carries the German message), never a shell, and its path goes over as one word.
TEST_F(AdminHelperTest, RegistrationRunsTheInstalledHelperThroughPkexec) {
    HelperInstallation live;
    live.appID = "app.kestrane.Kestrane";
    // The apostrophe and the space would split or break a path passed through a shell. The
    // arguments are therefore compared as a vector of exactly two words, the path unchanged and
    // the option.
    live.helperProgram = "/opt/Kestrane's Apps/lib/kestrane/KestraneHelper";

    const std::vector<std::pair<ToolCommand, std::string>> cases{
        {AdminHelper::registerCommand(live), "--register"},
        {AdminHelper::unregisterCommand(live), "--unregister"}};
    for (const auto& [command, option] : cases) {
        SCOPED_TRACE(option);
        EXPECT_EQ(command.executable, "/usr/bin/pkexec");
        EXPECT_EQ(command.arguments, (std::vector<std::string>{live.helperProgram.string(), option}));
        EXPECT_TRUE(command.systemChanging);
    }
}

TEST_F(AdminHelperTest, RegistrationInATestProcessIsRefusedAndTouchesNothing) {
    bundle();
    // Installing a known client first lets the last check compare pointers: a refused change must
    // leave this very object in place, not an equal one or none.
    const auto sentinel = std::make_shared<HelperClient>(installation());
    Privileged::setService(sentinel);

    for (const auto& change :
         std::vector<std::function<void()>>{[this] { AdminHelper::registerHelper(installation()); },
                                            [this] { AdminHelper::unregisterHelper(installation()); }}) {
        try {
            change();
            // Without this line a call that returned normally would pass unnoticed. It does not
            // end the test, so the second change is still tried.
            ADD_FAILURE() << "a registration ran in a test process";
        } catch (const AdminHelper::Failure& failure) {
            EXPECT_THAT(failure.what(), HasSubstr(SystemChangeGuard::refusalMessage()));
        }
    }
    EXPECT_FALSE(pkexecRan());
    EXPECT_EQ(Privileged::service(), sentinel);
}

// systemd runs the registered files as root: files another user could have replaced are never
// registered, and no password is asked for them.
TEST_F(AdminHelperTest, RegistrationRefusesFilesOthersCouldChangeOrThatAreMissing) {
    bundle();
    // The program stays in order and only the folder of the shipped units is open to others, so
    // the refusal must come from checking that folder.
    fs::permissions(dir / "bin/systemd", fs::perms(0777));
    EXPECT_THROW(
        {
            try {
                AdminHelper::registerHelper(installation());
            } catch (const AdminHelper::Failure& failure) {
                EXPECT_THAT(failure.what(), HasSubstr("den nicht allein das System ändern kann"));
                // Thrown again so that the surrounding EXPECT_THROW sees the exception and checks
                // its type. The text check matters because a registration refused for running in a
                // test process raises the same type with another message.
                throw;
            }
        },
        AdminHelper::Failure);

    // A helper in a folder others may write to, as in a build folder, could be swapped for another.
    fs::permissions(dir / "bin/systemd", fs::perms(0755));
    // The units' folder was closed again just before, which leaves the program's folder as the
    // single cause. The expected message has to name the program's own path.
    fs::permissions(dir / "bin", fs::perms(0777));
    try {
        AdminHelper::registerHelper(installation());
        ADD_FAILURE() << "a helper others could replace was registered";
    } catch (const AdminHelper::Failure& failure) {
        EXPECT_THAT(failure.what(),
                    HasSubstr((dir / "bin/KestraneHelper").string() +
                              " liegt an einem Ort, den nicht allein das System ändern kann"));
    }
    fs::permissions(dir / "bin", fs::perms(0755));

    fs::remove(dir / "bin/KestraneHelper");
    EXPECT_THROW(AdminHelper::registerHelper(installation()), AdminHelper::Failure);
    EXPECT_FALSE(pkexecRan());
}

TEST_F(AdminHelperTest, OnlyAnAdministratorWithAnEnabledHelperGetsTheHelperClient) {
    const HelperInstallation setup = installation();
    // Four statuses times two kinds of user give eight combinations, and just one of them, enabled
    // with an administrator, may end with a client.
    for (const HelperStatus status : {HelperStatus::notRegistered, HelperStatus::enabled,
                                      HelperStatus::requiresApproval, HelperStatus::notFound}) {
        for (const bool admin : {false, true}) {
            SCOPED_TRACE(std::string(toString(status)) + (admin ? ", administrator" : ", no administrator"));
            // Starting each round with a client in place means the seven other combinations have
            // to clear it, not merely refrain from setting one.
            Privileged::setService(std::make_shared<HelperClient>(setup));
            AdminHelper::refreshService(setup, status, admin);
            const auto service = Privileged::service();
            if (status == HelperStatus::enabled && admin) {
                const auto* client = dynamic_cast<const HelperClient*>(service.get());
                // Fatal on purpose, since the next lines dereference the pointer.
                ASSERT_NE(client, nullptr);
                EXPECT_EQ(client->appID(), "app.kestrane.Kestrane");
                EXPECT_EQ(client->installation().socketPath, setup.socketPath);
            } else {
                EXPECT_EQ(service, nullptr);
            }
        }
    }

    // Read anew: a helper that is not installed with the app clears the service.
    Privileged::setService(std::make_shared<HelperClient>(setup));
    // Without a status argument the state is read from disk. This test never called bundle(), so
    // there is no helper program and the client set above must go.
    AdminHelper::refreshService(setup);
    EXPECT_EQ(Privileged::service(), nullptr);
}

} // namespace
} // namespace kestrane
