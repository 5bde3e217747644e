/*
 * Runs HelperClient::perform against real Unix sockets and checks which of its outcomes each
 * helper leads to. An empty result means the helper could not be used and did not get the job; a
 * result with didStart false means the client refused the job itself; exit code -1 with didStart
 * true means the job went out and no usable answer came back. Most tests talk to a FakeHelper
 * thread, one to a forked process of another user, and one to the real helper program when its
 * path is defined. A helper has to listen on the fixture's socket path before perform is called,
 * since the client finds it only through HelperInstallation.
 */
#include "app/core/HelperClient.h"
#include "engine/foundation/PrivilegedRequest.h"
#include "engine/foundation/ScanItem.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/maintenance/MaintenanceBatch.h"
#include "engine/maintenance/MaintenanceCatalog.h"
#include "engine/privileged/OwnSignature.h"
#include "engine/privileged/PrivilegedRemover.h"
#include "platform/PrivilegedChannel.h"
#include "tests/app/core/FakeHelper.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::dropToNobody;
using testing::FakeHelper;
using testing::nobody;
using testing::TempDir;

// Takes the first administrator task in catalog order, so no test depends on a particular task id.
// The reference points into the list from tasks(), which has to outlive the call.
const MaintenanceTask& adminTask() {
    for (const MaintenanceTask& task : MaintenanceCatalog::tasks())
        if (task.needsAdmin) return task;
    throw std::logic_error("the catalog has no administrator task");
}

// A job the verifier accepts: one administrator task as a batch, its text built as the app builds it.
PrivilegedJob acceptedJob(std::string token = "0C3E2A51-7D4B-4F0E-9A61-2B8C5D7E9F10") {
    const MaintenanceTask& task = adminTask();
    // The script is built first, from a copy of the token, because the next line moves the token
    // into the request; both have to carry the same one.
    const std::string script = MaintenanceBatch{{task}, token}.script();
    return PrivilegedJob(PrivilegedRequest::maintenance({task.id}, std::move(token)), script);
}

// Written out here instead of taken from the client, so a change to the wording shown to the user
// fails a test.
const std::string designedNoAnswer =
    "Der Helfer für Administratorrechte hat nicht geantwortet. Ob der Schritt "
    "ausgeführt wurde, zeigt ein neuer Scan.";

class HelperClientTest : public ::testing::Test {
protected:
    TempDir dir{"client"};

    // This test binary plays the installed helper, so the in-process fake passes the peer check.
    HelperInstallation installation() const {
        // value() throws when the running program cannot be determined, which fails the test at
        // once instead of leaving an empty program path to compare with.
        HelperInstallation result;
        result.appID = "app.kestrane.Kestrane";
        result.helperProgram = OwnSignature::ownProgram().value();
        result.socketPath = dir / "helper.sock";
        return result;
    }
    fs::path socket() const { return dir / "helper.sock"; }
};

TEST_F(HelperClientTest, ChecksTheVersionThenSendsTheJobOnASecondConnection) {
    FakeHelper helper(
        socket(), FakeHelper::answering("2", [](PrivilegedChannel& channel) {
            // The notice is sent on purpose: the client takes exit code and output from the answer
            // and leaves the result's notice unset.
            channel.writeFrame({{"exitCode", 3}, {"output", "fertig"}, {"notice", "ignoriert"}});
        }));
    const PrivilegedJob job = acceptedJob();

    const auto result = HelperClient(installation()).perform(job);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 3);
    EXPECT_EQ(result->output, "fertig");
    EXPECT_TRUE(result->didStart);
    EXPECT_FALSE(result->isSimulated);
    EXPECT_FALSE(result->notice);
    const auto calls = helper.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (json{{"call", "version"}}));
    EXPECT_EQ(calls[1].at("call"), "perform");
    // Comparing the parsed job with the original shows that request and command survive the way
    // through JSON unchanged.
    EXPECT_EQ(calls[1].at("job").get<PrivilegedJob>(), job);
    EXPECT_EQ(helper.connections(), 2);
}

TEST_F(HelperClientTest, HelperOfAnotherVersionOrWithoutVersionAnswerGetsNoJob) {
    // Only the text "2" counts as the right version: the number 2 and "2 " with a blank are
    // refused like "1". The raw frame starts with a four-byte length, here 3 for "abc"; the
    // explicit size 7 is needed because a plain literal would end at its first zero byte.
    const std::vector<std::pair<const char*, FakeHelper::Handler>> cases{
        {"older version",
         [](PrivilegedChannel& c, const json&) {
             c.writeFrame({{"version", "1"}});
         }},
        {"version as number",
         [](PrivilegedChannel& c, const json&) {
             c.writeFrame({{"version", 2}});
         }},
        {"version with a blank",
         [](PrivilegedChannel& c, const json&) {
             c.writeFrame({{"version", "2 "}});
         }},
        {"no version key", [](PrivilegedChannel& c, const json&) { c.writeFrame(json::object()); }},
        {"closes without answer", [](PrivilegedChannel&, const json&) {}},
        {"not JSON",
         [](PrivilegedChannel& c, const json&) { FakeHelper::writeRaw(c, std::string("\0\0\0\3abc", 7)); }},
    };
    for (const auto& [name, handler] : cases) {
        SCOPED_TRACE(name);
        // Lives for one pass: its destructor joins the thread before the next helper binds the
        // same path.
        FakeHelper helper(socket(), handler);
        EXPECT_FALSE(HelperClient(installation()).perform(acceptedJob()));
        const auto calls = helper.calls();
        // One call means that no job followed and that the version was not asked for again, even
        // where the helper closed without an answer.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].at("call"), "version");
    }
}

TEST_F(HelperClientTest, HelperThatCannotBeReachedIsNoResult) {
    // Nothing listens here, as the test starts no helper and the socket file does not exist.
    EXPECT_FALSE(HelperClient(installation()).perform(acceptedJob()));
}

// Once the job is out, any missing or unreadable answer may hide a run: the designed no-answer
// result, never a fallback. The wait ends as soon as the helper's end closes.
TEST_F(HelperClientTest, MissingOrUnreadableAnswerToTheJobIsTheNoAnswerResultAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    using Job = std::function<void(PrivilegedChannel&)>;
    // Each entry answers the job only; the version call before it succeeds. In "half a frame" the
    // length bytes promise 64 bytes (0x40) and 6 follow, so the client is left waiting for the
    // rest until the connection closes.
    const std::vector<std::pair<const char*, Job>> cases{
        {"closes without answer", [](PrivilegedChannel&) {}},
        {"dies a while after taking the job",
         [](PrivilegedChannel&) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }},
        {"half a frame",
         [](PrivilegedChannel& c) { FakeHelper::writeRaw(c, std::string("\0\0\0\x40{\"exit", 10)); }},
        {"bytes that are not JSON",
         [](PrivilegedChannel& c) { FakeHelper::writeRaw(c, std::string("\0\0\0\2no", 6)); }},
        {"length above the limit",
         [](PrivilegedChannel& c) { FakeHelper::writeRaw(c, "\x7f\xff\xff\xff{}"); }},
        {"exit code as text",
         [](PrivilegedChannel& c) {
             // The text "0" must not be converted to the number, or an unreadable answer would
             // pass for success.
             c.writeFrame({{"exitCode", "0"}, {"output", ""}});
         }},
        {"no output",
         [](PrivilegedChannel& c) {
             c.writeFrame({{"exitCode", 0}});
         }},
        {"exit code beyond 32 bits",
         [](PrivilegedChannel& c) {
             // 1ll << 40 has 32 zero bits at its low end: cut down to a 32-bit int it would become
             // 0 and report success.
             c.writeFrame({{"exitCode", 1ll << 40}, {"output", ""}});
         }},
    };
    for (const auto& [name, onJob] : cases) {
        SCOPED_TRACE(name);
        FakeHelper helper(socket(), FakeHelper::answering("2", onJob));
        const auto started = std::chrono::steady_clock::now();

        const auto result = HelperClient(installation()).perform(acceptedJob());

        // Far above the 300 ms of the slowest case, but low enough to fail a client that goes on
        // waiting after the helper's end has closed.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitCode, -1);
        EXPECT_EQ(result->output, designedNoAnswer);
        EXPECT_TRUE(result->didStart);
        EXPECT_FALSE(result->isSimulated);
        EXPECT_FALSE(result->notice);
        // The version call and a single job: once the helper has read the job it must not be sent
        // again, as that could run it twice.
        EXPECT_EQ(helper.calls().size(), 2u);
    }
}

// A helper whose slots are all taken closes a connection at accept, before reading a byte: the
// call cannot have run, and the client makes it again until the helper takes it, or, when the
// helper never does within the admission wait, reports that the helper could not be used.
TEST_F(HelperClientTest, CallClosedUnreadAtAcceptIsMadeAgainWithinTheAdmissionWait) {
    struct Case {
        const char* name;
        std::set<int> closedUnread;
        bool answered;
    };
    // Numbers count connections, not calls. With {1, 2}, connection 0 carries the version, 1 and 2
    // are closed on the job, and 3 delivers it. The last list has to hold more numbers than the
    // client makes attempts in its 300 ms wait; attempt number 20 would be read and answered.
    const std::vector<Case> cases{
        {"the version call, three times", {0, 1, 2}, true},
        {"the job, twice", {1, 2}, true},
        {"every call", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelper helper(
            socket(),
            FakeHelper::answering("2",
                                  [](PrivilegedChannel& channel) {
                                      channel.writeFrame({{"exitCode", 0}, {"output", "fertig"}});
                                  }),
            c.closedUnread);
        HelperInstallation installation = this->installation();
        // The answered cases get a wait longer than the 3 seconds allowed below, so they pass by
        // being admitted soon and not by running into the limit. The last case gets a short one,
        // because it has to run out.
        installation.admissionWait = std::chrono::milliseconds(c.answered ? 5000 : 300);
        const auto started = std::chrono::steady_clock::now();

        const auto result = HelperClient(installation).perform(acceptedJob());

        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
        if (!c.answered) {
            EXPECT_FALSE(result) << "a call the helper never read is reported as sent";
            EXPECT_TRUE(helper.calls().empty());
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitCode, 0);
        EXPECT_EQ(result->output, "fertig");
        const auto calls = helper.calls();
        ASSERT_EQ(calls.size(), 2u) << "each call is taken once";
        EXPECT_EQ(calls[0].at("call"), "version");
        EXPECT_EQ(calls[1].at("call"), "perform");
        // Two calls that were read plus the ones closed unread: 2 + 3 = 5 for the first case, 2 +
        // 2 = 4 for the second. A higher count would mean that the version was asked for again
        // after the job was turned away.
        EXPECT_EQ(helper.connections(), static_cast<int>(2 + c.closedUnread.size()));
    }
}

// The client's own verification is final: the job is reported refused and not started, so no
// caller takes it to the administrator prompt instead; the helper never hears of it.
TEST_F(HelperClientTest, JobRefusedByTheClientsOwnVerificationIsFinalAndNeverSent) {
    // This helper would answer with exit code 0, so a job that slipped through would show up as a
    // success below.
    FakeHelper helper(socket(), FakeHelper::answering("2", [](PrivilegedChannel& channel) {
                          channel.writeFrame({{"exitCode", 0}, {"output", ""}});
                      }));
    PrivilegedJob changedBySpace = acceptedJob();
    // Doubles the first blank in the command. That one character is enough for a refusal, so the
    // command has to match the expected text exactly. Without a blank, find gives npos and insert
    // throws.
    changedBySpace.command.insert(changedBySpace.command.find(' '), " ");
    const PrivilegedJob unknownTask(PrivilegedRequest::maintenance({"noSuchTask"}, "t"), "true");
    const PrivilegedJob noTasks(PrivilegedRequest::maintenance({}, "t"), "");
    const std::vector<std::pair<PrivilegedJob, PrivilegedJob::Refusal>> cases{
        {changedBySpace, PrivilegedJob::Refusal::notThisCommand()},
        {unknownTask, PrivilegedJob::Refusal::unknownTask("noSuchTask")},
        {noTasks, PrivilegedJob::Refusal::empty()},
    };
    for (const auto& [job, refusal] : cases) {
        SCOPED_TRACE(refusal.text());
        const auto result = HelperClient(installation()).perform(job);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitCode, -1);
        EXPECT_EQ(result->output, refusal.text());
        EXPECT_FALSE(result->didStart);
    }
    // Not even the version was asked for: the check comes before the client connects.
    EXPECT_EQ(helper.connections(), 0);
}

TEST_F(HelperClientTest, JobLargerThanAFrameIsRefusedBeforeAnythingIsSent) {
    FakeHelper helper(socket(), FakeHelper::answering("2", [](PrivilegedChannel& channel) {
                          channel.writeFrame({{"exitCode", 0}, {"output", ""}});
                      }));
    // The token is not checked for form and stands in the request once and in the script twice:
    // a job the verifier accepts, just over the limit.
    const std::string token(PrivilegedChannel::maxFrameBytes / 3 + 1024, 'A');
    const PrivilegedJob job = acceptedJob(token);
    // Confirms the setup: three tokens of a third of the limit plus 1024 bytes come to about 3072
    // bytes over it. If the script held the token less often, the job could fit and the test would
    // check nothing.
    ASSERT_GT(job.command.size() + token.size(), PrivilegedChannel::maxFrameBytes);

    const auto result = HelperClient(installation()).perform(job);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, -1);
    EXPECT_EQ(result->output, HelperClient::tooLargeText());
    EXPECT_FALSE(result->didStart);
    // The size is checked before the version call, so the helper sees no connection at all.
    EXPECT_EQ(helper.connections(), 0);
}

TEST_F(HelperClientTest, HelperRunningAnotherProgramIsNeverSentAnything) {
    FakeHelper helper(socket(), FakeHelper::answering("2", [](PrivilegedChannel& channel) {
                          channel.writeFrame({{"exitCode", 0}, {"output", ""}});
                      }));
    HelperInstallation other = installation();
    // Any existing program other than this test binary will do. canonical() resolves links, as
    // /bin/sh is often a link to another shell.
    other.helperProgram = fs::canonical("/bin/sh");

    EXPECT_FALSE(HelperClient(other).perform(acceptedJob()));
    // Connections are not checked, because the client has to connect before it can tell who is
    // listening.
    EXPECT_TRUE(helper.calls().empty());
}

// A process of an unprivileged user listening on the helper's socket (a forked child that drops
// to "nobody") must get no byte. The child reports what it read through a pipe.
TEST_F(HelperClientTest, HelperNotRunningAsRootIsNeverSentAnythingAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    ASSERT_EQ(::geteuid(), 0u) << "needs root to start a helper as another user";
    ASSERT_NE(nobody().pw_uid, 0u); // looked up before the fork, so the child needs no name service
    const fs::path open = dir / "open";
    fs::create_directory(open);
    // Binding a socket creates a file, so the child needs write permission in this folder after
    // giving up root.
    fs::permissions(open, fs::perms::all);
    const fs::path path = open / "helper.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed address keeps the path
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports by single letters, since a failed gtest assertion here would not reach the
    // parent: 'd' could not drop to nobody, 'b' could not listen, 'L' listening, 't' timed out,
    // '0' closed without data, 'X' anything else. It leaves through _exit, so the fixture it
    // shares by copy is not torn down a second time.
    if (child == 0) {
        ::close(report[0]);
        const auto say = [&](char c) { (void)!::write(report[1], &c, 1); };
        if (!dropToNobody()) say('d'), ::_exit(1);
        // The leading :: is needed, as a plain socket would find the fixture's method of that
        // name.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (listener < 0 ||
            ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener, 4) != 0)
            say('b'), ::_exit(1);
        // Sent only after listen has succeeded, so the parent does not connect too early.
        say('L');
        pollfd waiting{listener, POLLIN, 0};
        // The 10-second limits keep the child from waiting forever when the client never connects
        // or never closes.
        if (::poll(&waiting, 1, 10000) != 1) say('t'), ::_exit(1);
        const int connection = ::accept(listener, nullptr, nullptr);
        pollfd reading{connection, POLLIN, 0};
        if (connection < 0 || ::poll(&reading, 1, 10000) != 1) say('t'), ::_exit(1);
        char buffer[64];
        // read gives 0 only when the client closed without sending a byte; data and a read error
        // both count as 'X'.
        say(::read(connection, buffer, sizeof(buffer)) == 0 ? '0' : 'X');
        ::_exit(0);
    }
    ::close(report[1]);
    char ready = 0;
    // The parent has closed its own write end, so a child that dies silently makes read return 0
    // here instead of blocking.
    ASSERT_EQ(::read(report[0], &ready, 1), 1);
    ASSERT_EQ(ready, 'L') << "the child could not become an unprivileged helper";

    HelperInstallation installation = this->installation();
    installation.socketPath = path;
    EXPECT_FALSE(HelperClient(installation).perform(acceptedJob()));

    char received = 0;
    EXPECT_EQ(::read(report[0], &received, 1), 1);
    EXPECT_EQ(received, '0') << "the unprivileged helper was sent data";
    ::close(report[0]);
    int status = 0;
    // Collects the child, so no zombie stays behind, and gives its exit status.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

#ifdef KESTRANE_HELPER_PATH
// The real helper over a fixture system root, trusting this test binary as its client: one
// round trip that removes a file in a system folder.
TEST_F(HelperClientTest, RealHelperRemovesAFixtureFileInASystemFolder) {
    const fs::path root = dir / "root";
    const fs::path cache = root / "Library/Caches/com.example.tool";
    fs::create_directories(cache);
    const fs::path file = cache / "cache.db";
    std::ofstream(file) << "cached";
    const auto self = OwnSignature::ownProgram();
    ASSERT_TRUE(self);

    const std::string program = KESTRANE_HELPER_PATH;
    HelperInstallation installation = this->installation();
    installation.helperProgram = program;
    installation.systemRoot = root;
    // The policy gets the fixture root, so the paths it judges lie below that folder and not in
    // the real system. The 6 is the size of the "cached" text just written.
    const auto plan = PrivilegedRemover(SystemSafetyPolicy::named(SystemSafetyPolicy::Kind::junk, root))
                          .command({ScanItem(file, 6)});
    ASSERT_TRUE(plan);
    // FileID::of looks at the file on disk, so the file has to exist by now and must not be
    // replaced before the helper runs.
    const PrivilegedJob job(PrivilegedRequest::removal(SystemSafetyPolicy::Kind::junk, {file.string()},
                                                       {kestrane::FileID::of(file)}),
                            plan->command);

    std::vector<std::string> words{program,        "--socket",      socket().string(), "--client",
                                   self->string(), "--system-root", root.string()};
    // argv holds pointers into words, so words must not change or go away before posix_spawn
    // returns; the list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t daemon = -1;
    ASSERT_EQ(::posix_spawn(&daemon, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Waits for the daemon to create its socket, at most 500 * 20 ms = 10 seconds. If it never
    // does, the call below gives no result and the test fails there.
    for (int i = 0; i < 500 && !fs::exists(socket()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // The result is judged only after the daemon has been stopped and collected, because a failing
    // ASSERT leaves the test and would keep it running.
    const auto result = HelperClient(installation).perform(job);

    ::kill(daemon, SIGTERM);
    int status = 0;
    ::waitpid(daemon, &status, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 0) << result->output;
    EXPECT_TRUE(result->didStart);
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as not removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
}
#endif

} // namespace
} // namespace kestrane
