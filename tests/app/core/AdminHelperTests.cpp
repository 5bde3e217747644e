#include "app/core/AdminHelper.h"
#include "app/core/HelperClient.h"
#include "engine/foundation/SystemChangeGuard.h"
#include "engine/foundation/ToolProcess.h"
#include "engine/privileged/Privileged.h"
#include "tests/fixtures/TempDir.h"

#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::TempDir;

void writeFile(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, mode);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps the process-wide handle as it was before the test.
class ServiceRestore {
public:
    ServiceRestore() : saved_(Privileged::service()) {}
    ~ServiceRestore() { Privileged::setService(saved_); }

private:
    std::shared_ptr<PrivilegedService> saved_;
};

class AdminHelperTest : public ::testing::Test {
protected:
    TempDir dir{"admin"};
    ServiceRestore restore;

    // An app folder with the helper and its units as installed with the app, an empty unit folder
    // of the system, and a pkexec stand-in that would leave a mark if it ever ran.
    HelperInstallation installation() const {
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
        writeFile(dir / "tools/pkexec", "#!/bin/sh\ntouch " + (dir / "pkexec-ran").string() + "\n",
                  fs::perms(0755));
        fs::create_directories(dir / "units");
    }
    void installUnits(bool socket, bool service, bool enabled) const {
        if (socket) writeFile(dir / "units/app.kestrane.Kestrane.helper.socket", "[Socket]\n");
        if (service) writeFile(dir / "units/app.kestrane.Kestrane.helper.service", "[Service]\n");
        if (enabled) {
            fs::create_directories(dir / "units/sockets.target.wants");
            fs::create_symlink("../app.kestrane.Kestrane.helper.socket",
                               dir / "units/sockets.target.wants/app.kestrane.Kestrane.helper.socket");
        }
    }
    bool pkexecRan() const { return fs::exists(dir / "pkexec-ran"); }
};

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
        {"only the socket unit installed", [this](const fs::path&) { installUnits(true, false, true); }, true,
         HelperStatus::notRegistered},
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
             installUnits(true, true, true);
             fs::remove(d / "bin/systemd/app.kestrane.Kestrane.helper.service");
         },
         false, HelperStatus::notFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir::removeTree(dir.path());
        fs::create_directories(dir.path());
        bundle();
        c.arrange(dir.path());
        EXPECT_EQ(AdminHelper::isBundled(installation()), c.bundled);
        EXPECT_EQ(AdminHelper::status(installation()), c.status);
    }
    HelperInstallation unknown;
    EXPECT_FALSE(AdminHelper::isBundled(unknown));
    EXPECT_EQ(AdminHelper::status(unknown), HelperStatus::notFound);
}

TEST_F(AdminHelperTest, RegistrationIsOneAdministratorShellWithQuotedPaths) {
    HelperInstallation live;
    live.appID = "app.kestrane.Kestrane";
    live.bundledUnits = "/opt/Kestrane's Apps/systemd";

    const ToolCommand enroll = AdminHelper::registerCommand(live);
    const ToolCommand remove = AdminHelper::unregisterCommand(live);

    for (const ToolCommand& command : {enroll, remove}) {
        EXPECT_EQ(command.executable, "/usr/bin/pkexec");
        ASSERT_EQ(command.arguments.size(), 3u);
        EXPECT_EQ(command.arguments[0], "/bin/sh");
        EXPECT_EQ(command.arguments[1], "-c");
        EXPECT_TRUE(command.systemChanging);
    }
    EXPECT_EQ(enroll.arguments[2],
              "/usr/bin/install -m 0644 -o root -g root -t /etc/systemd/system "
              "'/opt/Kestrane'\\''s Apps/systemd/app.kestrane.Kestrane.helper.socket' "
              "'/opt/Kestrane'\\''s Apps/systemd/app.kestrane.Kestrane.helper.service' && "
              "/usr/bin/systemctl daemon-reload && /usr/bin/systemctl enable --now "
              "app.kestrane.Kestrane.helper.socket");
    EXPECT_EQ(remove.arguments[2],
              "/usr/bin/systemctl disable --now app.kestrane.Kestrane.helper.socket; "
              "/usr/bin/systemctl stop app.kestrane.Kestrane.helper.service; "
              "/usr/bin/rm -f -- /etc/systemd/system/app.kestrane.Kestrane.helper.socket "
              "/etc/systemd/system/app.kestrane.Kestrane.helper.service && /usr/bin/systemctl daemon-reload");
}

// The scripts run by the shell with logging stand-ins for the tools (not through pkexec): each
// tool gets exactly its arguments, a path with a blank and an apostrophe as one word.
TEST_F(AdminHelperTest, RegistrationScriptsHandEachToolItsArguments) {
    const fs::path log = dir / "tools.log";
    const std::string logger = "#!/bin/sh\nprintf '%s|' \"$(basename \"$0\")\" \"$@\" >> " + log.string() +
                               "\nprintf '\\n' >> " + log.string() + "\n";
    HelperInstallation setup;
    setup.appID = "app.kestrane.Kestrane";
    setup.bundledUnits = dir / "Kestrane's Apps/systemd";
    setup.unitFolder = dir / "unit folder";
    for (const char* tool : {"install", "systemctl", "rm"})
        writeFile(dir / "tools" / tool, logger, fs::perms(0755));
    setup.install = dir / "tools/install";
    setup.systemctl = dir / "tools/systemctl";
    setup.remove = dir / "tools/rm";
    const auto run = [](const ToolCommand& command) {
        ToolCommand shell;
        shell.executable = command.arguments[0];
        shell.arguments = {command.arguments[1], command.arguments[2]};
        return ToolProcess(shell, true).run();
    };

    ASSERT_TRUE(run(AdminHelper::registerCommand(setup)).succeeded());
    const std::string units = setup.bundledUnits.string() + "/app.kestrane.Kestrane.helper.";
    EXPECT_EQ(readFile(log), "install|-m|0644|-o|root|-g|root|-t|" + setup.unitFolder.string() + "|" + units +
                                 "socket|" + units +
                                 "service|\n"
                                 "systemctl|daemon-reload|\n"
                                 "systemctl|enable|--now|app.kestrane.Kestrane.helper.socket|\n");

    fs::remove(log);
    ASSERT_TRUE(run(AdminHelper::unregisterCommand(setup)).succeeded());
    const std::string installed = setup.unitFolder.string() + "/app.kestrane.Kestrane.helper.";
    EXPECT_EQ(readFile(log), "systemctl|disable|--now|app.kestrane.Kestrane.helper.socket|\n"
                             "systemctl|stop|app.kestrane.Kestrane.helper.service|\n"
                             "rm|-f|--|" +
                                 installed + "socket|" + installed +
                                 "service|\n"
                                 "systemctl|daemon-reload|\n");
}

TEST_F(AdminHelperTest, RegistrationInATestProcessIsRefusedAndTouchesNothing) {
    bundle();
    const auto sentinel = std::make_shared<HelperClient>(installation());
    Privileged::setService(sentinel);

    for (const auto& change :
         std::vector<std::function<void()>>{[this] { AdminHelper::registerHelper(installation()); },
                                            [this] { AdminHelper::unregisterHelper(installation()); }}) {
        try {
            change();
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
    fs::permissions(dir / "bin/systemd", fs::perms(0777));
    EXPECT_THROW(
        {
            try {
                AdminHelper::registerHelper(installation());
            } catch (const AdminHelper::Failure& failure) {
                EXPECT_THAT(failure.what(), HasSubstr("den nicht allein das System ändern kann"));
                throw;
            }
        },
        AdminHelper::Failure);

    fs::remove(dir / "bin/KestraneHelper");
    EXPECT_THROW(AdminHelper::registerHelper(installation()), AdminHelper::Failure);
    EXPECT_FALSE(pkexecRan());
}

TEST_F(AdminHelperTest, OnlyAnAdministratorWithAnEnabledHelperGetsTheHelperClient) {
    const HelperInstallation setup = installation();
    for (const HelperStatus status : {HelperStatus::notRegistered, HelperStatus::enabled,
                                      HelperStatus::requiresApproval, HelperStatus::notFound}) {
        for (const bool admin : {false, true}) {
            SCOPED_TRACE(std::string(toString(status)) + (admin ? ", administrator" : ", no administrator"));
            Privileged::setService(std::make_shared<HelperClient>(setup));
            AdminHelper::refreshService(setup, status, admin);
            const auto service = Privileged::service();
            if (status == HelperStatus::enabled && admin) {
                const auto* client = dynamic_cast<const HelperClient*>(service.get());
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
    AdminHelper::refreshService(setup);
    EXPECT_EQ(Privileged::service(), nullptr);
}

} // namespace
} // namespace kestrane
