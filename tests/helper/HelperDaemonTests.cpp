// The real helper binary, end to end over a fixture system root on a socket of the test's own.
// These tests start the daemon as root (as in CI); the peers that must fail drop their rights
// explicitly in a forked child.
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/ScanItem.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/privileged/PrivilegedJob.h"
#include "engine/privileged/PrivilegedRemover.h"
#include "helper/HelperDaemon.h"
#include "platform/DescriptorRemoval.h"
#include "platform/PrivilegedChannel.h"
#include "tests/fixtures/DeepTree.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/HelperProcess.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/RemadeFile.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrane::HelperDaemon;
using kestrane::PrivilegedChannel;
using kestrane::PrivilegedJob;
using kestrane::PrivilegedRequest;
using kestrane::testing::DeepTree;
using kestrane::testing::HelperProcess;
using kestrane::testing::MacTree;
using kestrane::testing::TempDir;
using json = nlohmann::json;

namespace {

fs::path ownProgram() {
    return fs::read_symlink("/proc/self/exe");
}

// Waits until the helper accepts connections (each probe is dropped or closed unanswered, which
// is no request and leaves its idle time alone).
bool waitForSocket(const fs::path& socket, HelperProcess& helper) {
    for (int i = 0; i < 500; ++i) {
        try {
            PrivilegedChannel::connect(socket);
            return true;
        } catch (const PrivilegedChannel::Failure&) {
        }
        if (helper.wait(20ms)) return false;
    }
    return false;
}

// One call on a connection of its own, as the client makes it.
std::optional<json> call(const fs::path& socket, const json& request) {
    PrivilegedChannel channel = PrivilegedChannel::connect(socket);
    channel.setReceiveTimeout(60s);
    channel.writeFrame(request);
    return channel.readFrame();
}

// Whether the helper closed the connection without answering the call.
bool dropsCall(const fs::path& socket) {
    try {
        return !call(socket, json{{"call", "version"}});
    } catch (const PrivilegedChannel::Failure&) {
        return true; // reset or broken pipe: dropped as well
    }
}

// A system root whose folders are owned by root and writable by root alone.
struct SystemRoot {
    SystemRoot() {
        tree.file("Library/Caches/com.example.app/cache.db", "cache");
        tree.file("Library/Caches/com.example.app/other.db", "other");
        for (const auto& entry : fs::recursive_directory_iterator(tree.root()))
            if (entry.is_directory()) ::chmod(entry.path().c_str(), 0755);
        ::chmod(tree.root().c_str(), 0755);
    }
    std::string path(const std::string& rel) const { return root + "/" + rel; }

    // The job the app would send for removing `paths`, its command built by the same builder, with
    // the entries at the paths now as the confirmed ones.
    PrivilegedJob removal(const std::vector<std::string>& paths) const {
        std::vector<std::optional<kestrane::FileID>> identities;
        for (const std::string& p : paths)
            identities.push_back(kestrane::FileID::of(p));
        return removal(paths, std::move(identities));
    }

    PrivilegedJob removal(const std::vector<std::string>& paths,
                          std::vector<std::optional<kestrane::FileID>> identities) const {
        std::vector<kestrane::ScanItem> items;
        for (const std::string& p : paths)
            items.emplace_back(fs::path(p), 0);
        const auto policy =
            kestrane::SystemSafetyPolicy::named(kestrane::SystemSafetyPolicy::Kind::junk, root);
        const auto plan = kestrane::PrivilegedRemover(policy).command(items);
        if (!plan || !plan->refused.empty()) throw std::runtime_error("the fixture removal is not allowed");
        return PrivilegedJob(PrivilegedRequest::removal(kestrane::SystemSafetyPolicy::Kind::junk, paths,
                                                        std::move(identities)),
                             plan->command);
    }

    MacTree tree{MacTree::Kind::systemRoot};
    const std::string root = kestrane::CanonicalPath::of(tree.root());
};

// The daemon serving this test binary as its trusted client over a fixture system root, on a
// socket in a folder of its own.
struct ServingHelper {
    explicit ServingHelper(const std::string& name) : dir(name) {}
    TempDir dir;
    const fs::path socket = dir / "helper.sock";
    SystemRoot system;
    HelperProcess helper{
        {"--socket", socket.string(), "--client", ownProgram().string(), "--system-root", system.root},
        dir / "errors.txt"};
};

} // namespace

TEST(HelperDaemon, RefusesToStartWithoutRootOrATrustedClientAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir dir("start");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0); // the unprivileged start may try to create its socket
    const fs::path writable = dir / "writable";
    fs::create_directory(writable);
    ASSERT_EQ(::chmod(writable.c_str(), 0777), 0);
    fs::copy_file("/bin/true", writable / "Kestrane");

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool asNobody;
        int status;
        std::string message;
    };
    const std::string socket = (dir / "helper.sock").string();
    const std::vector<Case> cases = {
        {"not root",
         {"--socket", socket, "--client", ownProgram().string()},
         true,
         64,
         "KestraneHelper runs only as root, started by launchd\n"},
        {"no client",
         {"--socket", socket},
         false,
         65,
         "KestraneHelper is not signed with a certificate; it accepts no client\n"},
        {"client that does not exist",
         {"--socket", socket, "--client", (dir / "missing").string()},
         false,
         65,
         "KestraneHelper is not signed with a certificate; it accepts no client\n"},
        {"client in a folder others may change",
         {"--socket", socket, "--client", (writable / "Kestrane").string()},
         false,
         65,
         "KestraneHelper is not signed with a certificate; it accepts no client\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperProcess helper(c.arguments, dir / "errors.txt", c.asNobody);
        const std::optional<int> status = helper.wait(20s);
        ASSERT_TRUE(status) << "still running";
        ASSERT_NE(*status, 99) << "the child did not drop to nobody";
        EXPECT_EQ(*status, c.status);
        EXPECT_EQ(helper.errors(), c.message);
        EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << "no listener may be created";
    }

    HelperProcess usage({"--client", ownProgram().string(), "--bogus"}, dir / "errors.txt");
    EXPECT_EQ(usage.wait(20s), HelperDaemon::usageStatus);
}

TEST(HelperDaemon, DropsPeersThatAreNoAdministratorAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir dir("nonadmin");
    const fs::path socket = dir / "helper.sock";
    SystemRoot system;
    HelperProcess helper(
        {"--socket", socket.string(), "--client", ownProgram().string(), "--system-root", system.root},
        dir / "errors.txt");
    ASSERT_TRUE(waitForSocket(socket, helper)) << helper.errors();

    // The child runs the trusted program itself; only its user is wrong.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!kestrane::testing::becomeNobody()) ::_exit(99);
        try {
            ::_exit(dropsCall(socket) ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 99) << "the child did not drop to nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a peer of user nobody was answered";

    // A job the same peer might have sent never ran: the fixture is untouched, and the helper still
    // serves its trusted client.
    EXPECT_TRUE(fs::exists(system.path("Library/Caches/com.example.app/cache.db")));
    EXPECT_EQ(call(socket, json{{"call", "version"}}), (json{{"version", "2"}}));
}

TEST(HelperDaemon, DropsAnAdministratorRunningAnotherProgramAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir dir("otherexe");
    const fs::path socket = dir / "helper.sock";
    SystemRoot system;
    // The trusted client is a root-controlled program this test process is not.
    const fs::path other = fs::canonical("/bin/true");
    ASSERT_NE(other, ownProgram());
    HelperProcess helper(
        {"--socket", socket.string(), "--client", other.string(), "--system-root", system.root},
        dir / "errors.txt");
    ASSERT_TRUE(waitForSocket(socket, helper)) << helper.errors();

    EXPECT_TRUE(dropsCall(socket));
    const PrivilegedJob job = system.removal({system.path("Library/Caches/com.example.app/cache.db")});
    try {
        EXPECT_EQ(call(socket, json{{"call", "perform"}, {"job", job}}), std::nullopt);
    } catch (const PrivilegedChannel::Failure&) {
    }
    EXPECT_TRUE(fs::exists(system.path("Library/Caches/com.example.app/cache.db")));
}

TEST(HelperDaemon, ServesTheTrustedClientAndEndsItsIdleTimeAfterTheLastReplyAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir dir("trusted");
    const fs::path socket = dir / "helper.sock";
    SystemRoot system;
    ASSERT_TRUE(kestrane::isRootControlledProgram(ownProgram()))
        << "the test binary serves as the trusted client: its folders must be root-owned and not writable by "
           "others";
    // A shorter idle time than the live one (HelperOptions' default), so the end is seen soon.
    HelperProcess helper({"--socket", socket.string(), "--client", ownProgram().string(), "--system-root",
                          system.root, "--idle-exit", "3"},
                         dir / "errors.txt");
    ASSERT_TRUE(waitForSocket(socket, helper)) << helper.errors();

    EXPECT_EQ(call(socket, json{{"call", "version"}}), (json{{"version", "2"}}));

    // A removal the user confirmed runs and is gone.
    const std::string cache = system.path("Library/Caches/com.example.app/cache.db");
    const PrivilegedJob removal = system.removal({cache});
    const std::optional<json> removed = call(socket, json{{"call", "perform"}, {"job", removal}});
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, (json{{"exitCode", 0}, {"output", ""}}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache)));

    // The same request with a command that is not the one confirmed runs nothing.
    const std::string other = system.path("Library/Caches/com.example.app/other.db");
    PrivilegedJob changed = system.removal({other});
    changed.command += " ";
    const std::optional<json> refused = call(socket, json{{"call", "perform"}, {"job", changed}});
    const auto lastReply = std::chrono::steady_clock::now();
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused,
              (json{{"exitCode", -1}, {"output", PrivilegedJob::Refusal::notThisCommand().text()}}));
    EXPECT_TRUE(fs::exists(other));

    // The idle time it was given, counted from the last reply (not from its start), with status 0.
    const std::optional<int> status = helper.wait(30s);
    const auto idle = std::chrono::steady_clock::now() - lastReply;
    ASSERT_TRUE(status) << "still running long after its last reply";
    EXPECT_EQ(*status, 0) << helper.errors();
    EXPECT_GE(idle, 2500ms);
    EXPECT_LE(idle, 9s);
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << "the socket file is removed on the way out";
}

TEST(HelperDaemon, RemovesATreeFarDeeperThanItsDescriptorLimitWhileConnectionsCrowdInAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir dir("crowded");
    const fs::path socket = dir / "helper.sock";
    SystemRoot system;
    const std::string item = system.path("Library/Caches/com.example.deep");
    DeepTree deep(item, 5000);
    HelperProcess helper(
        {"--socket", socket.string(), "--client", ownProgram().string(), "--system-root", system.root},
        dir / "errors.txt");
    ASSERT_TRUE(waitForSocket(socket, helper)) << helper.errors();
    // Far fewer descriptors than the tree has levels.
    const rlimit lowered{64, 64};
    ASSERT_EQ(::prlimit(helper.pid(), RLIMIT_NOFILE, &lowered, nullptr), 0) << std::strerror(errno);

    PrivilegedChannel removal = PrivilegedChannel::connect(socket);
    removal.setReceiveTimeout(120s);
    removal.writeFrame(json{{"call", "perform"}, {"job", system.removal({item})}});

    // While the removal runs: connections that say nothing and stay, far more than the helper has
    // descriptors, and a stream of calls. Each call is answered or cleanly refused (the connection
    // refused or closed unanswered).
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::atomic<int> refused{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> crowd;
    for (int caller = 0; caller < 4; ++caller)
        crowd.emplace_back([&] {
            while (!done) {
                try {
                    const std::optional<json> reply = call(socket, json{{"call", "version"}});
                    if (!reply)
                        ++refused;
                    else if (*reply == json{{"version", "2"}})
                        ++answered;
                    else
                        ++wrong;
                } catch (const PrivilegedChannel::Failure&) {
                    ++refused;
                }
            }
        });
    std::vector<PrivilegedChannel> silent;
    for (int i = 0; i < 200; ++i) {
        try {
            silent.push_back(PrivilegedChannel::connect(socket));
        } catch (const PrivilegedChannel::Failure&) {
            ++refused;
        }
    }

    std::optional<json> removed;
    try {
        removed = removal.readFrame();
    } catch (const PrivilegedChannel::Failure& failure) {
        ADD_FAILURE() << failure.what();
    }
    done = true;
    for (std::thread& caller : crowd)
        caller.join();
    silent.clear();
    ASSERT_EQ(helper.wait(0ms), std::nullopt) << "the helper ended: " << helper.errors();
    ASSERT_TRUE(removed) << helper.errors();
    EXPECT_EQ(*removed, (json{{"exitCode", 0}, {"output", ""}}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(item))) << "a part of the tree is left";
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(answered + refused, 0);

    // With the crowd gone, the helper answers again.
    std::optional<json> version;
    for (int attempt = 0; attempt < 100 && !version; ++attempt) {
        try {
            version = call(socket, json{{"call", "version"}});
        } catch (const PrivilegedChannel::Failure&) {
        }
        if (!version) std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(version, (json{{"version", "2"}}));
    EXPECT_EQ(helper.wait(0ms), std::nullopt) << helper.errors();
}

TEST(HelperDaemon, RemovesOnlyTheEntryConfirmedAtEachPathAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    ServingHelper serving("confirmed");
    const fs::path& socket = serving.socket;
    const SystemRoot& system = serving.system;
    HelperProcess& helper = serving.helper;
    ASSERT_TRUE(waitForSocket(socket, helper)) << helper.errors();

    const std::string item = system.path("Library/Caches/com.example.app/cache.db");
    const std::string beside = system.path("Library/Caches/com.example.app/beside.db");
    const std::string notConfirmed =
        "Eintrag 1: nicht entfernt: " + kestrane::DescriptorRemoval::notTheConfirmedEntry() + "\n";
    struct Case {
        const char* name;
        bool nothingConfirmed; // else the entry at the path now
        bool replacedAfterConfirming;
        bool presentWhenRun;
        json reply;
    };
    const std::vector<Case> cases{
        {"the confirmed entry", false, false, true, json{{"exitCode", 0}, {"output", ""}}},
        {"another file put in its place", false, true, true, json{{"exitCode", 1}, {"output", notConfirmed}}},
        {"something where nothing was", true, false, true, json{{"exitCode", 1}, {"output", notConfirmed}}},
        {"nothing where nothing was", true, false, false,
         json{{"exitCode", 0}, {"output", "Eintrag 1: schon entfernt\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(item) << "cache";
        if (c.nothingConfirmed) fs::remove(item);
        const PrivilegedJob job =
            system.removal({item}, {c.nothingConfirmed ? std::nullopt : kestrane::FileID::of(item)});
        if (c.replacedAfterConfirming) {
            // Written beside it first, so the new file cannot get the old one's inode.
            std::ofstream(beside) << "other";
            fs::rename(beside, item);
        }
        if (c.presentWhenRun && !fs::exists(item)) std::ofstream(item) << "late";
        const std::optional<json> reply = call(socket, json{{"call", "perform"}, {"job", job}});
        ASSERT_TRUE(reply) << helper.errors();
        EXPECT_EQ(*reply, c.reply);
        EXPECT_EQ(fs::exists(fs::symlink_status(item)), c.presentWhenRun && c.reply["exitCode"] != 0);
    }

    // Deleted after the confirmation and made again, the file system giving the new file the old
    // one's inode number: the birth time the app confirmed tells them apart, and it stays.
    std::ofstream(item) << "cache";
    const PrivilegedJob confirmed = system.removal({item}, {kestrane::FileID::withBirth(item)});
    if (!confirmed.request.removal()->identities[0]->birth) {
        std::cout << "[ NOTE     ] not checked: this file system keeps no birth time\n";
    } else if (!kestrane::testing::remadeWithItsInode(item, "again")) {
        std::cout << "[ NOTE     ] not checked: this file system gave the inode number to no new file\n";
    } else {
        EXPECT_EQ(call(socket, json{{"call", "perform"}, {"job", confirmed}}),
                  (json{{"exitCode", 1}, {"output", notConfirmed}}));
        EXPECT_EQ(kestrane::testing::readText(item), "again");
    }

    // A request that does not say which entries were confirmed does not decode, and runs nothing.
    std::ofstream(item) << "cache";
    json unchecked = system.removal({item});
    unchecked["request"]["removal"].erase("identities");
    EXPECT_EQ(call(socket, json{{"call", "perform"}, {"job", unchecked}}),
              (json{{"exitCode", -1}, {"output", PrivilegedJob::Refusal::empty().text()}}));
    EXPECT_TRUE(fs::exists(item));
}

// Another user holds hundreds of connections and keeps making new ones, and the trusted client's
// own program holds many that never say a word: the client is still admitted within a second each
// time it asks, its removal runs, and the silent connections are closed after a short wait.
TEST(HelperDaemon, AdmitsItsClientWithinASecondThroughAFloodAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    ServingHelper serving("flood");
    const fs::path& socket = serving.socket;
    const SystemRoot& system = serving.system;
    HelperProcess& helper = serving.helper;
    ASSERT_TRUE(waitForSocket(socket, helper)) << helper.errors();
    // The descriptors a service gets by default, which bound the connections served at once.
    const rlimit serviceDefault{1024, 1024};
    ASSERT_EQ(::prlimit(helper.pid(), RLIMIT_NOFILE, &serviceDefault, nullptr), 0) << std::strerror(errno);

    constexpr int held = 500;
    constexpr auto floodTime = 4s;
    int counted[2];
    ASSERT_EQ(::pipe2(counted, O_CLOEXEC), 0);
    const pid_t flood = ::fork();
    ASSERT_GE(flood, 0);
    if (flood == 0) {
        ::close(counted[0]);
        if (!kestrane::testing::becomeNobody()) ::_exit(99);
        // Holds `held` connections and replaces each one the helper closes, until its time is up.
        long made = 0;
        try {
            std::vector<PrivilegedChannel> open;
            const auto end = std::chrono::steady_clock::now() + floodTime;
            while (std::chrono::steady_clock::now() < end) {
                if (open.size() < held) {
                    try {
                        open.push_back(PrivilegedChannel::connect(socket));
                        ++made;
                    } catch (const PrivilegedChannel::Failure&) {
                    }
                    continue;
                }
                std::erase_if(open, [](const PrivilegedChannel& channel) {
                    pollfd entry{channel.fd(), POLLIN, 0};
                    return ::poll(&entry, 1, 0) != 0;
                });
            }
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(::write(counted[1], &made, sizeof made) == sizeof made ? 0 : 3);
    }
    ::close(counted[1]);

    // Admitted connections of the trusted program that never send a call.
    std::vector<PrivilegedChannel> silent;
    for (int i = 0; i < 50; ++i)
        silent.push_back(PrivilegedChannel::connect(socket));
    const auto silentSince = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(200ms);

    // The client asks again and again while the flood lasts, as the app does before a removal.
    const std::string cache = system.path("Library/Caches/com.example.app/cache.db");
    const auto floodEnds = std::chrono::steady_clock::now() + floodTime - 1s;
    int asked = 0;
    while (std::chrono::steady_clock::now() < floodEnds) {
        const auto start = std::chrono::steady_clock::now();
        std::optional<json> reply;
        try {
            reply = call(socket, json{{"call", "version"}});
        } catch (const PrivilegedChannel::Failure& failure) {
            ADD_FAILURE() << failure.what();
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(reply, (json{{"version", "2"}})) << "call " << asked << " was dropped";
        EXPECT_LT(waited, 1s) << "call " << asked;
        ++asked;
        std::this_thread::sleep_for(100ms);
    }
    const std::optional<json> removed =
        call(socket, json{{"call", "perform"}, {"job", system.removal({cache})}});
    EXPECT_EQ(removed, (json{{"exitCode", 0}, {"output", ""}})) << helper.errors();
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache)));

    // Each silent connection was closed, unanswered, a few seconds at most after it was made.
    for (PrivilegedChannel& channel : silent) {
        channel.setReceiveTimeout(5s);
        std::optional<json> frame;
        bool closed = true;
        try {
            frame = channel.readFrame();
        } catch (const PrivilegedChannel::Failure&) {
            closed = false; // still open when the wait ran out
        }
        EXPECT_TRUE(closed && !frame);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - silentSince, 8s);

    int status = 0;
    ASSERT_EQ(::waitpid(flood, &status, 0), flood);
    long made = 0;
    const bool read = ::read(counted[0], &made, sizeof made) == sizeof made;
    ::close(counted[0]);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 99) << "the flood did not drop to nobody";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(read);
    EXPECT_GE(made, held) << "the flood never held its connections";
    EXPECT_EQ(helper.wait(0ms), std::nullopt) << helper.errors();
}

namespace {

// The most the process `pid` has held in memory so far (VmHWM), in bytes.
long long peakResident(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    throw std::runtime_error("no VmHWM for the helper");
}

} // namespace

// Admitted callers that each announce the largest frame and then send nothing cost the helper next
// to nothing: it holds the bytes that arrived, not the lengths announced.
TEST(HelperDaemon, HoldsLittleForCallsAnnouncedButNeverSentAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    ServingHelper serving("announced");
    HelperProcess& helper = serving.helper;
    ASSERT_TRUE(waitForSocket(serving.socket, helper)) << helper.errors();
    ASSERT_EQ(call(serving.socket, json{{"call", "version"}}), (json{{"version", "2"}}));
    const long long before = peakResident(helper.pid());

    constexpr int callers = 64;
    static_assert(PrivilegedChannel::maxFrameBytes == 0x01000000);
    const std::string largest("\x01\x00\x00\x00", 4);
    std::vector<PrivilegedChannel> announced;
    for (int i = 0; i < callers; ++i) {
        announced.push_back(PrivilegedChannel::connect(serving.socket));
        ASSERT_EQ(::send(announced.back().fd(), largest.data(), largest.size(), MSG_NOSIGNAL), 4);
    }
    const auto sent = std::chrono::steady_clock::now();
    // Each is closed once its time for the call ran out, having waited for its body all along.
    for (PrivilegedChannel& channel : announced) {
        channel.setReceiveTimeout(20s);
        EXPECT_EQ(channel.readFrame(), std::nullopt);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 1500ms) << "the calls were not waited for";

    const long long grown = peakResident(helper.pid()) - before;
    EXPECT_LT(grown, 64ll << 20) << "the helper grew by " << (grown >> 20) << " MiB for " << callers
                                 << " calls that never came";
    EXPECT_EQ(helper.wait(0ms), std::nullopt) << helper.errors();
}

// The client's own user holds every connection its share allows and says nothing on any: the
// client's calls are still answered, its removal runs, and the silent ones stay where they were.
TEST(HelperDaemon, KeepsASlotForItsClientWhileItsUserHoldsSilentConnectionsAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    ServingHelper serving("share");
    const fs::path& socket = serving.socket;
    HelperProcess& helper = serving.helper;
    ASSERT_TRUE(waitForSocket(socket, helper)) << helper.errors();

    std::vector<PrivilegedChannel> silent;
    for (std::size_t i = 0; i < HelperDaemon::Limits{}.perUser; ++i)
        silent.push_back(PrivilegedChannel::connect(socket));
    const std::string cache = serving.system.path("Library/Caches/com.example.app/cache.db");
    std::optional<json> version, removed;
    try {
        version = call(socket, json{{"call", "version"}});
        removed = call(socket, json{{"call", "perform"}, {"job", serving.system.removal({cache})}});
    } catch (const PrivilegedChannel::Failure& failure) {
        ADD_FAILURE() << "closed at accept: " << failure.what();
    }
    EXPECT_EQ(version, (json{{"version", "2"}}));
    EXPECT_EQ(removed, (json{{"exitCode", 0}, {"output", ""}})) << helper.errors();
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache)));
    // The silent connections were admitted and waited for, not traded for the client's calls.
    for (PrivilegedChannel& channel : silent) {
        pollfd entry{channel.fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&entry, 1, 0), 0) << "a silent connection was closed before its time";
    }
}

namespace {

// The values of the service section of the helper's unit as built (beside the helper), by key.
std::map<std::string, std::string> serviceLines() {
    std::ifstream unit(fs::path(KESTRANE_HELPER_PATH).parent_path() /
                       "systemd/app.kestrane.Kestrane.helper.service");
    if (!unit) throw std::runtime_error("the helper's unit was not built beside it");
    std::map<std::string, std::string> lines;
    bool inService = false;
    for (std::string line; std::getline(unit, line);) {
        if (line.starts_with('[')) inService = line == "[Service]";
        const auto equals = line.find('=');
        if (inService && !line.starts_with('#') && equals != std::string::npos)
            lines[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return lines;
}

// The unit's confinement as far as it can be set up without systemd: no new privileges, its
// capability bounding set, a network of its own.
std::vector<std::string> confinementOf(const std::map<std::string, std::string>& service) {
    std::vector<std::string> launcher{"/usr/bin/setpriv"};
    if (service.contains("NoNewPrivileges") && service.at("NoNewPrivileges") == "yes")
        launcher.push_back("--no-new-privs");
    if (service.contains("CapabilityBoundingSet")) {
        std::string set = "-all";
        std::istringstream names(service.at("CapabilityBoundingSet"));
        for (std::string name; names >> name;) {
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            set += ",+" + name.substr(std::string("cap_").size());
        }
        launcher.insert(launcher.end(), {"--bounding-set", set});
    }
    launcher.push_back("--");
    if (service.contains("PrivateNetwork") && service.at("PrivateNetwork") == "yes")
        launcher.insert(launcher.end(), {"/usr/bin/unshare", "--net", "--"});
    return launcher;
}

} // namespace

// The helper's service confines it (systemd is not needed to read the unit), and under the part of
// that confinement that can be set up without systemd the helper still serves its client and
// removes a confirmed tree holding what other accounts own: a folder of theirs only they may open,
// and their file in a sticky folder.
TEST(HelperDaemon, ServesAndRemovesUnderItsServicesConfinementAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    const std::map<std::string, std::string> service = serviceLines();
    for (const std::string option :
         {"NoNewPrivileges=yes", "RestrictAddressFamilies=AF_UNIX", "PrivateNetwork=yes",
          "ProtectKernelModules=yes", "ProtectKernelLogs=yes", "ProtectKernelTunables=yes",
          "ProtectClock=yes", "ProtectHostname=yes", "RestrictNamespaces=yes", "RestrictRealtime=yes",
          "LockPersonality=yes", "SystemCallArchitectures=native"}) {
        const std::string key = option.substr(0, option.find('='));
        EXPECT_EQ(service.contains(key) ? key + "=" + service.at(key) : "", option);
    }
    // What would keep a removal from its item: another view of the file system.
    for (const char* hiding : {"ProtectSystem", "ProtectHome", "PrivateTmp", "ReadOnlyPaths",
                               "InaccessiblePaths", "TemporaryFileSystem", "RootDirectory"})
        EXPECT_FALSE(service.contains(hiding)) << hiding;
    // "Arbeitsspeicher freigeben" writes the one setting of the kernel's that the unit opens again.
    EXPECT_EQ(service.contains("ReadWritePaths") ? service.at("ReadWritePaths") : "",
              "-/proc/sys/vm/drop_caches");

    TempDir dir("confined");
    ::chmod(dir.path().c_str(), 0755);
    const fs::path socket = dir / "helper.sock";
    SystemRoot system;
    const std::string item = system.path("Library/Caches/com.example.confined");
    const uid_t nobody = kestrane::testing::nobody().pw_uid;
    const gid_t nobodyGroup = kestrane::testing::nobody().pw_gid;
    fs::create_directories(fs::path(item) / "theirs");
    fs::create_directories(fs::path(item) / "shared");
    std::ofstream(fs::path(item) / "theirs/data") << "theirs";
    std::ofstream(fs::path(item) / "shared/file") << "theirs";
    for (const char* own : {"theirs", "theirs/data", "shared", "shared/file"})
        ASSERT_EQ(::lchown((fs::path(item) / own).c_str(), nobody, nobodyGroup), 0);
    ASSERT_EQ(::chmod((fs::path(item) / "theirs").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((fs::path(item) / "theirs/data").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((fs::path(item) / "shared").c_str(), 01777), 0);

    HelperProcess helper(
        {"--socket", socket.string(), "--client", ownProgram().string(), "--system-root", system.root},
        dir / "errors.txt", false, confinementOf(service));
    ASSERT_TRUE(waitForSocket(socket, helper)) << helper.errors();
    EXPECT_EQ(call(socket, json{{"call", "version"}}), (json{{"version", "2"}}));
    EXPECT_EQ(call(socket, json{{"call", "perform"}, {"job", system.removal({item})}}),
              (json{{"exitCode", 0}, {"output", ""}}))
        << helper.errors();
    EXPECT_FALSE(fs::exists(fs::symlink_status(item)));
}
