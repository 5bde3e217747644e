/*
 * Checks the parts around the privileged helper: the process-wide service handle, the names
 * derived from the bundle identifier, the password sentences, the administrator test and the rules
 * for accepting a helper or client program. The handle is shared by the whole process, so its test
 * clears it at the start and at the end. The program tests create real files below a fixture root
 * and change their owner and mode, which takes root rights.
 */
#include "engine/privileged/AdminGroup.h"
#include "engine/privileged/AdminPrompt.h"
#include "engine/privileged/OwnSignature.h"
#include "engine/privileged/Privileged.h"
#include "engine/privileged/PrivilegedHelperInfo.h"
#include "tests/engine/privileged/PrivilegedFixture.h"

#include <atomic>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using kestrane::AdminGroup;
using kestrane::AdminPrompt;
using kestrane::CommandResult;
using kestrane::OwnSignature;
using kestrane::Privileged;
using kestrane::PrivilegedHelperInfo;
using kestrane::PrivilegedJob;
using kestrane::PrivilegedService;

namespace {

// Answers any job with its own exit code, so a test can tell from the answer which service it
// holds.
struct FixedService : PrivilegedService {
    explicit FixedService(int exitCode) : code(exitCode) {}
    std::optional<CommandResult> perform(const PrivilegedJob&) override { return CommandResult(code, ""); }
    int code;
};

// Reads the handle while it is being destroyed: a service released under the handle's lock would
// deadlock here.
struct ReadsHandleWhenGone : FixedService {
    using FixedService::FixedService;
    // The flag turns true only if the successor is already in the handle when the old service is
    // destroyed.
    ~ReadsHandleWhenGone() override { seen = Privileged::service() != nullptr; }
    // Static, because the object is gone by the time the test reads the flag.
    static inline bool seen = false;
};

// Covers ownership first, then replacement, and last swapping and reading from several threads.
TEST(Privileged, HoldsOneProcessWideService) {
    Privileged::setService(nullptr);
    EXPECT_EQ(Privileged::service(), nullptr);

    auto first = std::make_shared<FixedService>(1);
    Privileged::setService(first);
    // This copy is an owner of its own, which is why it can still answer after the handle is
    // cleared.
    const auto held = Privileged::service();
    ASSERT_EQ(held, first);
    Privileged::setService(nullptr);
    // A caller's copy outlives clearing the handle.
    EXPECT_EQ(held->perform({})->exitCode, 1);

    Privileged::setService(std::make_shared<ReadsHandleWhenGone>(2));
    Privileged::setService(std::make_shared<FixedService>(3)); // releases the last owner
    EXPECT_TRUE(ReadsHandleWhenGone::seen);
    EXPECT_EQ(Privileged::service()->perform({})->exitCode, 3);

    // Threads 0 and 2 replace the service while 1 and 3 fetch and call it. A reader's shared
    // pointer keeps its service alive during the call even if the handle moves on. Service 3 is
    // still installed at the start and only real services replace it, so readers find one.
    std::atomic<int> seen{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (t % 2 == 0)
                    Privileged::setService(std::make_shared<FixedService>(i));
                else if (auto service = Privileged::service())
                    seen += service->perform({}).has_value() ? 1 : 0;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_GT(seen.load(), 0);
    // Leaves no service behind for tests that run later in the process.
    Privileged::setService(nullptr);
}

TEST(PrivilegedHelperInfo, NamesDerivedFromTheBundleIdentifier) {
    // Version and executable name are pinned as literals, so changing either in the engine makes
    // this test fail.
    EXPECT_EQ(PrivilegedHelperInfo::protocolVersion, "2");
    EXPECT_EQ(PrivilegedHelperInfo::executable, "KestraneHelper");
    EXPECT_EQ(PrivilegedHelperInfo::label("app.kestrane.Kestrane"), "app.kestrane.Kestrane.helper");
    EXPECT_EQ(PrivilegedHelperInfo::plistName("app.kestrane.Kestrane"), "app.kestrane.Kestrane.helper.plist");
    EXPECT_EQ(PrivilegedHelperInfo::socketUnit("app.kestrane.Kestrane"),
              "app.kestrane.Kestrane.helper.socket");
    EXPECT_EQ(PrivilegedHelperInfo::serviceUnit("app.kestrane.Kestrane"),
              "app.kestrane.Kestrane.helper.service");
    // The socket file ends in .sock, while the systemd unit above ends in .socket.
    EXPECT_EQ(PrivilegedHelperInfo::socketPath("app.kestrane.Kestrane"),
              "/run/app.kestrane.Kestrane.helper.sock");
}

TEST(AdminPrompt, TheHelperSentenceWinsOverAnyCount) {
    const std::string helper =
        "Das läuft über den Helfer für Administratorrechte, ohne Passwortabfrage; nur wenn er "
        "nicht antwortet, fragt das System nach dem Passwort.";
    // With the flag set, even the count for several tasks gives way to the helper sentence; the
    // calls below clear the flag, and each count then has its own wording.
    EXPECT_EQ(AdminPrompt::note(AdminPrompt::Count::several, true), helper);
    EXPECT_EQ(AdminPrompt::note(AdminPrompt::Count::one, false),
              "Das System fragt nach dem Administratorpasswort.");
    EXPECT_EQ(AdminPrompt::note(AdminPrompt::Count::once, false),
              "Das System fragt dafür einmal nach dem Administratorpasswort.");
    EXPECT_EQ(
        AdminPrompt::note(AdminPrompt::Count::several, false),
        "Das System fragt einmal nach dem Administratorpasswort, für alle Aufgaben mit Schloss zusammen.");
}

// Whether the account database lists `uid` in one of the administrator groups, read independently.
bool listedAsAdmin(uid_t uid) {
    // A null answer means that no account has this id, which counts as not being an administrator.
    const passwd* user = ::getpwuid(uid);
    if (user == nullptr) return false;
    const std::string name = user->pw_name;
    for (const std::string& groupName : AdminGroup::groupNames()) {
        const group* entry = ::getgrnam(groupName.c_str());
        // A system need not have all of these groups, so an unknown name is skipped and the search
        // goes on.
        if (entry == nullptr) continue;
        // The primary group is compared separately because a group's member list usually leaves
        // out users who have it as their primary group.
        if (entry->gr_gid == user->pw_gid) return true;
        for (char** member = entry->gr_mem; *member != nullptr; ++member)
            if (name == *member) return true;
    }
    return false;
}

TEST(AdminGroup, RootAndMembersOfTheAdministratorGroupsOnly) {
    EXPECT_EQ(AdminGroup::groupNames(), (std::set<std::string>{"sudo", "wheel", "admin"}));
    // Root counts without being listed in any group.
    EXPECT_TRUE(AdminGroup::contains(0));
    EXPECT_EQ(AdminGroup::contains(65534), listedAsAdmin(65534));
    EXPECT_FALSE(AdminGroup::contains(65534));       // nobody is no administrator on any sane system
    EXPECT_FALSE(AdminGroup::contains(3999999999u)); // no such user
    // Every account the database knows is judged as the group file says.
    std::vector<std::pair<uid_t, std::string>> users;
    // The accounts are copied first and judged afterwards: listedAsAdmin calls getpwuid, which may
    // overwrite the static record that getpwent returns.
    setpwent();
    while (const passwd* user = ::getpwent())
        users.emplace_back(user->pw_uid, user->pw_name);
    endpwent();
    for (const auto& [uid, name] : users) {
        // Root is left out because listedAsAdmin looks only at groups, while contains accepts id 0
        // regardless.
        if (uid != 0) {
            EXPECT_EQ(AdminGroup::contains(uid), listedAsAdmin(uid)) << name;
        }
    }
}

// --- installed programs --------------------------------------------------------------------------

class OwnSignatureTest : public ::testing::Test {
protected:
    void SetUp() override {
        KESTRANE_REQUIRE_ROOT();
        bin = fs::path(fixture.path("usr/bin"));
        app = bin / "Kestrane";
        helper = bin / "KestraneHelper";
        for (const auto& program : {app, helper}) {
            // The temporary stream closes at the end of the statement, so the file is complete
            // before its mode is set. The explicit mode makes the result independent of the umask.
            std::ofstream(program) << "#!/bin/sh\n";
            ::chmod(program.c_str(), 0755);
        }
        fixture.tighten();
    }
    kestrane::testing::PrivilegedRoot fixture;
    fs::path bin, app, helper;
};

TEST_F(OwnSignatureTest, TheHelperIsTheRootControlledProgramBesideTheAppAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    // The untouched setup is accepted first. Each later step spoils one condition and, up to the
    // link case, restores it, so every refusal has a single cause.
    EXPECT_EQ(OwnSignature::helperProgram(app), helper);
    // The app's path must be absolute and free of dot segments; the second form is refused
    // although it leads to the same file.
    EXPECT_FALSE(OwnSignature::helperProgram(fs::path("usr/bin/Kestrane")));
    EXPECT_FALSE(OwnSignature::helperProgram(bin / ".." / "bin" / "Kestrane"));

    ::chmod(helper.c_str(), 0775);
    // Mode 0775 lets the group write to the helper, which is enough to refuse it.
    EXPECT_FALSE(OwnSignature::helperProgram(app));
    ::chmod(helper.c_str(), 0755);
    ::chmod(bin.c_str(), 0777);
    // A folder open to everyone is refused as well, since whoever can write there can replace the
    // helper without touching the file's own mode.
    EXPECT_FALSE(OwnSignature::helperProgram(app));
    ::chmod(bin.c_str(), 0755);
    // Asserted, because a failed chown would leave root as owner and make the next check fail for
    // the wrong reason.
    ASSERT_EQ(::chown(helper.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(OwnSignature::helperProgram(app));
    ASSERT_EQ(::chown(helper.c_str(), 0, 0), 0);

    fs::remove(helper);
    // The link's target is an ordinary system program, yet a link in the helper's place is not
    // accepted.
    fs::create_symlink("/bin/sh", helper);
    EXPECT_FALSE(OwnSignature::helperProgram(app));
    fs::remove(helper);
    EXPECT_FALSE(OwnSignature::helperProgram(app));
}

TEST_F(OwnSignatureTest, PeersMustRunTheExactProgramWithTheRightUserAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    // The arguments are the peer's user id, the program it runs and the program expected; the
    // cases below change one at a time.
    EXPECT_TRUE(OwnSignature::acceptsHelper(0, helper, helper));
    EXPECT_FALSE(OwnSignature::acceptsHelper(1000, helper, helper));
    EXPECT_FALSE(OwnSignature::acceptsHelper(0, app, helper));
    // Linux adds this suffix to a process's program path once the file has been unlinked, so a
    // helper still running from a removed file no longer matches.
    EXPECT_FALSE(OwnSignature::acceptsHelper(0, fs::path(helper.string() + " (deleted)"), helper));

    EXPECT_TRUE(OwnSignature::acceptsClient(0, app, app));
    // Unlike the helper, which must run as root, a client is judged by its user, and 65534 is the
    // id that the group test expects to be no administrator.
    EXPECT_FALSE(OwnSignature::acceptsClient(65534, app, app));
    EXPECT_FALSE(OwnSignature::acceptsClient(0, helper, app));
    ::chmod(app.c_str(), 0777);
    // Path and user still match here; the open mode of the program file alone causes the refusal.
    EXPECT_FALSE(OwnSignature::acceptsClient(0, app, app));
}

TEST(OwnSignature, OwnProgramIsThisTestBinary) {
    const auto own = OwnSignature::ownProgram();
    ASSERT_TRUE(own);
    // helperProgram turns down relative paths, so the own path has to be absolute to be of use
    // there.
    EXPECT_TRUE(own->is_absolute());
    // Tied to the name of the test executable, so renaming that target means changing this line
    // too.
    EXPECT_EQ(own->filename(), "test_privileged");
}

} // namespace
