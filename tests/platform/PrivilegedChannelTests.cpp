/*
 * Exercises a channel that carries JSON objects over Unix stream sockets, each behind a four-byte
 * big-endian length. The frame tests join two channels by a socket pair and send either through
 * writeFrame or as raw bytes, to reach what the writer would refuse. The listener tests bind a
 * socket file, connect and accept, and the peer tests check which process is named at the other
 * end. Closing is done by assigning PrivilegedChannel(-1) over an end, so that the other side sees
 * the connection finish.
 */
#include "platform/PrivilegedChannel.h"
#include "tests/fixtures/DescriptorLimit.h"
#include "tests/fixtures/HelperProcess.h"
#include "tests/fixtures/RefusedSystemCall.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using kestrane::PrivilegedChannel;
using kestrane::testing::LoweredDescriptorLimit;
using kestrane::testing::TempDir;
using Reason = PrivilegedChannel::BadFrame::Reason;
using json = nlohmann::json;

namespace {

// Two joined ends, either of which may be closed alone. The value -1 means no descriptor.
struct Pair {
    PrivilegedChannel left{-1};
    PrivilegedChannel right{-1};
};

// Each channel takes over one descriptor. A stream socket keeps no message borders, so the length
// prefix alone separates frames.
Pair connectedPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error("socketpair");
    return {PrivilegedChannel(fds[0]), PrivilegedChannel(fds[1])};
}

// Goes past encodeFrame and its checks, so that a test can send broken or partial frames.
// MSG_NOSIGNAL turns a closed peer into an error instead of a fatal SIGPIPE.
void sendRaw(const PrivilegedChannel& channel, const std::string& bytes) {
    ASSERT_EQ(::send(channel.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// Most significant byte first: 300 is 0x0000012C and gives the bytes 00 00 01 2C.
std::string prefix(std::uint32_t size) {
    return {static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
            static_cast<char>(size)};
}

// An object whose compact JSON text is exactly `size` bytes.
json objectOfSize(std::size_t size) {
    // The frame text {"a":""} takes 8 bytes, so a size of 300 needs 292 letters. A size below 8
    // would wrap around in the subtraction.
    const std::size_t overhead = json{{"a", ""}}.dump().size();
    return json{{"a", std::string(size - overhead, 'x')}};
}

} // namespace

TEST(PrivilegedChannelFrames, RoundTripWithBigEndianLength) {
    // The length 6 is passed explicitly because the text starts with zero bytes, at which a plain
    // C string would end.
    EXPECT_EQ(PrivilegedChannel::encodeFrame(json::object()), std::string("\0\0\0\x02{}", 6));
    const std::string long300 = PrivilegedChannel::encodeFrame(objectOfSize(300));
    EXPECT_EQ(long300.substr(0, 4), std::string("\0\0\x01\x2c", 4));

    // Both frames are written before either is read, so the reader must stop at the first one's
    // end and leave the second in the stream. The umlaut and ß make the byte length differ from
    // the character count.
    auto [client, helper] = connectedPair();
    const json call{{"call", "perform"}, {"job", {{"command", "/bin/rm -rf -- '/Library/Caches/Grüße'"}}}};
    client.writeFrame(call);
    client.writeFrame(json{{"call", "version"}});
    EXPECT_EQ(helper.readFrame(), call);
    EXPECT_EQ(helper.readFrame(), (json{{"call", "version"}}));
    // A close between frames is the normal end.
    client = PrivilegedChannel(-1);
    EXPECT_EQ(helper.readFrame(), std::nullopt);
}

TEST(PrivilegedChannelFrames, SixteenMebibytesIsTheLimitBothWays) {
    const std::size_t limit = PrivilegedChannel::maxFrameBytes;
    ASSERT_EQ(limit, 16u * 1024u * 1024u);
    try {
        PrivilegedChannel::encodeFrame(objectOfSize(limit + 1));
        FAIL() << "a frame one byte over the limit was encoded";
    } catch (const PrivilegedChannel::BadFrame& error) {
        EXPECT_EQ(error.reason(), Reason::tooLarge);
    }

    // A frame of exactly the limit goes out and arrives whole.
    auto [client, helper] = connectedPair();
    // The writer needs its own thread: a frame this large exceeds the socket's buffer, so
    // writeFrame blocks until the other end reads. Done in one thread, the write would never
    // return.
    std::jthread writer([&client] { client.writeFrame(objectOfSize(PrivilegedChannel::maxFrameBytes)); });
    const std::optional<json> big = helper.readFrame();
    writer.join();
    ASSERT_TRUE(big);
    const std::size_t overhead = json{{"a", ""}}.dump().size();
    EXPECT_EQ(big->at("a").get_ref<const std::string&>().size() + overhead, limit);

    // A larger announced length is refused from the prefix alone: no body is sent, and the read
    // must neither wait for one nor allocate it.
    sendRaw(client, prefix(static_cast<std::uint32_t>(limit + 1)));
    try {
        helper.readFrame();
        FAIL() << "an oversized length was accepted";
    } catch (const PrivilegedChannel::BadFrame& error) {
        EXPECT_EQ(error.reason(), Reason::tooLarge);
    }
    // The largest length the prefix can hold, which would be -1 if read as signed. The stream is
    // at a frame start again, because the refused prefix before it was sent without a body.
    sendRaw(client, prefix(0xFFFFFFFFu));
    EXPECT_THROW(helper.readFrame(), PrivilegedChannel::BadFrame);
}

TEST(PrivilegedChannelFrames, MalformedFramesAreRefusedAsRoot) {
    struct Case {
        const char* name;
        std::string body;
        Reason reason;
    };
    // Two kinds of refusal are told apart. Bytes that are not exactly one JSON text in valid UTF-8
    // give notJson, which includes anything after the first value; valid JSON of another type
    // gives notObject. The bytes ED A0 80 encode the surrogate U+D800, and C0 AF is a two-byte
    // form of "/", both forbidden in UTF-8.
    const std::vector<Case> cases = {
        {"empty body", "", Reason::notJson},
        {"cut-off JSON", "{\"call\":", Reason::notJson},
        {"trailing bytes", "{}x", Reason::notJson},
        {"two objects", "{}{}", Reason::notJson},
        {"invalid UTF-8 byte", "{\"call\":\"\xff\"}", Reason::notJson},
        {"UTF-8 encoded surrogate", "{\"call\":\"\xed\xa0\x80\"}", Reason::notJson},
        {"overlong encoding", "{\"call\":\"\xc0\xaf\"}", Reason::notJson},
        {"lone escaped surrogate", "{\"call\":\"\\ud800\"}", Reason::notJson},
        {"array", "[{\"call\":\"version\"}]", Reason::notObject},
        {"string", "\"version\"", Reason::notObject},
        {"null", "null", Reason::notObject},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [client, helper] = connectedPair();
        // The announced length matches the body, so the refusal can only come from the content.
        sendRaw(client, prefix(static_cast<std::uint32_t>(c.body.size())) + c.body);
        try {
            helper.readFrame();
            ADD_FAILURE() << "accepted";
        } catch (const PrivilegedChannel::BadFrame& error) {
            EXPECT_EQ(error.reason(), c.reason);
        }
    }
}

TEST(PrivilegedChannelFrames, ConnectionEndingInsideAFrameIsAFailureNotAnEnd) {
    // The first input stops after two of the four prefix bytes; the second announces ten bytes of
    // body and delivers two.
    for (const std::string& bytes : {std::string("\0\0", 2), prefix(10) + "{}"}) {
        auto [client, helper] = connectedPair();
        sendRaw(client, bytes);
        client = PrivilegedChannel(-1);
        // BadFrame has its own handler ahead of Failure, so that the wrong kind of error is
        // reported instead of passing for the expected one.
        try {
            helper.readFrame();
            ADD_FAILURE() << "a cut frame read as a frame or as a clean end";
        } catch (const PrivilegedChannel::BadFrame&) {
            ADD_FAILURE() << "a cut frame is a broken connection, not a bad frame";
        } catch (const PrivilegedChannel::Failure&) {
        }
    }
}

TEST(PrivilegedChannelFrames, WriterRefusesBeforeSendingAndSurvivesAGonePeer) {
    auto [client, helper] = connectedPair();
    // Both calls must throw before any byte leaves: an array is no object, and FF is no valid
    // UTF-8. A partly sent frame would garble the valid one that follows.
    EXPECT_THROW(client.writeFrame(json::array({1})), PrivilegedChannel::BadFrame);
    EXPECT_THROW(client.writeFrame(json{{"call", std::string("\xff")}}), PrivilegedChannel::BadFrame);
    client.writeFrame(json{{"call", "version"}});
    // Only the valid frame went out.
    EXPECT_EQ(helper.readFrame(), (json{{"call", "version"}}));

    helper = PrivilegedChannel(-1);
    // No SIGPIPE: the process would die here if the send raised it.
    EXPECT_THROW(client.writeFrame(json{{"call", "version"}}), PrivilegedChannel::Failure);
}

// Only a call the peer never took whole may be made again, so a peer that closed with our frame
// unread (before it was sent, or with none or part of it read) is told apart from one that read it
// and closed without a word.
TEST(PrivilegedChannelFrames, PeerClosingWithOurFrameUnreadIsToldApartFromOneThatTookIt) {
    const json call{{"call", "version"}};
    // Four prefix bytes and the 18 of {"call":"version"} make 22. Reading 3 of them stops inside
    // the prefix, so even that much must count as unread.
    const std::size_t whole = PrivilegedChannel::encodeFrame(call).size();
    struct Case {
        const char* name;
        bool closedBeforeSending;
        std::size_t bytesRead;
        bool unread;
    };
    // On Linux a Unix stream socket closed with data still unread resets the connection, while one
    // closed after reading everything ends it normally. A send to an already closed peer fails at
    // once.
    const std::vector<Case> cases{
        {"closed before it was sent", true, 0, true},
        {"closed with none of it read", false, 0, true},
        {"closed with part of it read", false, 3, true},
        {"closed after taking it whole", false, whole, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [client, helper] = connectedPair();
        bool unread = false;
        // The write and the read share one try block because a closed peer may show up in either,
        // depending on when it closed.
        try {
            if (c.closedBeforeSending) helper = PrivilegedChannel(-1);
            client.writeFrame(call);
            std::string taken(c.bytesRead, '\0');
            if (c.bytesRead > 0) {
                // MSG_WAITALL makes recv wait for the full count, so the case really leaves the
                // number of unread bytes it names.
                ASSERT_EQ(::recv(helper.fd(), taken.data(), taken.size(), MSG_WAITALL),
                          static_cast<ssize_t>(c.bytesRead));
            }
            helper = PrivilegedChannel(-1);
            // Reached without an exception only if the peer took the whole frame; the end then
            // looks like any close between frames.
            EXPECT_EQ(client.readFrame(), std::nullopt);
        } catch (const PrivilegedChannel::Unread&) {
            unread = true;
        }
        EXPECT_EQ(unread, c.unread);
    }
}

TEST(PrivilegedChannelFrames, ReceiveTimeoutEndsAWait) {
    // The client stays open and silent, so only the timeout can end the read. The bound of 5
    // seconds leaves a slow machine ample room over the 100 milliseconds set.
    auto [client, helper] = connectedPair();
    helper.setReceiveTimeout(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(helper.readFrame(), PrivilegedChannel::Failure);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(PrivilegedChannelListener, BindsReplacesOnlyStaleSocketsAndCleansUp) {
    TempDir dir("listen");
    const fs::path socket = dir / "helper.sock";
    {
        // The inner scope ends the listener's life, and with it the socket file must go, as
        // checked after the block.
        auto listener = PrivilegedChannel::Listener::bind(socket);
        struct stat info {};
        ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        // Connecting to a Unix socket needs write permission on its file, so 0666 lets every
        // account connect whatever the umask was.
        EXPECT_EQ(info.st_mode & 07777, 0666u);
        // With nobody connecting, a wait that runs out is an empty result and not an exception.
        EXPECT_EQ(listener.accept(std::chrono::milliseconds(50)), std::nullopt);

        // A live socket is never taken over.
        PrivilegedChannel client = PrivilegedChannel::connect(socket);
        // The client's connect has already returned: the connection waits in the listen queue
        // until it is accepted here.
        std::optional<PrivilegedChannel> accepted = listener.accept(std::chrono::seconds(5));
        ASSERT_TRUE(accepted);
        client.writeFrame(json{{"call", "version"}});
        EXPECT_EQ(accepted->readFrame(), (json{{"call", "version"}}));

        // A live socket is never taken over.
        EXPECT_THROW(PrivilegedChannel::Listener::bind(socket), PrivilegedChannel::Failure);
    }
    // symlink_status looks at the name itself, so a dangling link left there would count as
    // existing too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));

    // A socket left behind by a helper that died is replaced.
    {
        // Binding by hand creates the socket file, and closing the descriptor does not remove it.
        // That is the state a killed process leaves.
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path holds 108 bytes with the terminator, so the temporary folder's path must stay
        // short.
        std::strcpy(address.sun_path, socket.c_str());
        ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(stale);
        // The returned listener is a temporary and is destroyed at once, which removes the socket
        // again. The regular file written next needs the name free, because a socket cannot be
        // opened as a file.
        EXPECT_NO_THROW(PrivilegedChannel::Listener::bind(socket));
    }

    // Any other file at the place is left alone.
    std::ofstream(socket) << "keep";
    EXPECT_THROW(PrivilegedChannel::Listener::bind(socket), PrivilegedChannel::Failure);
    EXPECT_TRUE(fs::is_regular_file(socket));
    EXPECT_THROW(PrivilegedChannel::connect(dir / "nothing.sock"), PrivilegedChannel::Failure);
}

TEST(PrivilegedChannelListener, AProcessOutOfDescriptorsLeavesTheConnectionQueued) {
    TempDir dir("crowded");
    const fs::path socket = dir / "helper.sock";
    auto listener = PrivilegedChannel::Listener::bind(socket);
    // Connected before the limit is lowered, so the connection is already queued when accept finds
    // no descriptor for it.
    PrivilegedChannel client = PrivilegedChannel::connect(socket);
    std::vector<int> taken;
    std::optional<PrivilegedChannel> crowded;
    std::exception_ptr thrown;
    {
        // Every descriptor below the lowered limit is taken, as a busy helper's removals and
        // connections may take them; nothing is reported before they are given back.
        const LoweredDescriptorLimit limit(64);
        // dup takes the lowest free number each time and fails once none is left below the limit,
        // which ends the loop.
        for (int fd = ::dup(STDIN_FILENO); fd >= 0; fd = ::dup(STDIN_FILENO))
            taken.push_back(fd);
        // An exception is only stored here, since reporting it might need a descriptor itself. It
        // is rethrown and reported after the limit is restored.
        try {
            crowded = listener.accept(std::chrono::milliseconds(200));
        } catch (...) {
            thrown = std::current_exception();
        }
        for (const int fd : taken)
            ::close(fd);
    }
    if (thrown) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "accept threw: " << error.what();
        }
    }
    // Running out of descriptors looks like a timeout to the caller, who can simply call accept
    // again.
    EXPECT_EQ(crowded, std::nullopt);
    // Once descriptors are back, the connection that waited is taken.
    std::optional<PrivilegedChannel> accepted = listener.accept(std::chrono::seconds(5));
    ASSERT_TRUE(accepted);
    client.writeFrame(json{{"call", "version"}});
    EXPECT_EQ(accepted->readFrame(), (json{{"call", "version"}}));
}

TEST(PrivilegedChannelPeer, NamesTheConnectingProcessOnlyWhileItRuns) {
    TempDir dir("peer");
    const fs::path socket = dir / "helper.sock";
    auto listener = PrivilegedChannel::Listener::bind(socket);
    // The pipe controls the child's life: its read returns when the last write end is closed.
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child closes its own copy of the write end first, or its read would never see the end.
    // It leaves through _exit in each branch, so that the inherited listener's destructor does not
    // remove the parent's socket and no test code runs twice.
    if (child == 0) {
        ::close(hold[1]);
        try {
            PrivilegedChannel channel = PrivilegedChannel::connect(socket);
            char byte;
            // Stay connected and alive until the parent closes its end of the pipe.
            while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
            }
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    ::close(hold[0]);
    std::optional<PrivilegedChannel> accepted = listener.accept(std::chrono::seconds(10));
    ASSERT_TRUE(accepted);

    const std::optional<PrivilegedChannel::Peer> peer = accepted->peer();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->pid, child);
    EXPECT_EQ(peer->uid, ::geteuid());
    // The child was forked without an exec, so it still runs this test's own executable.
    EXPECT_EQ(peer->executable, fs::read_symlink("/proc/self/exe"));

    // Once the peer has ended (still unreaped, then reaped), nothing may be said about it: its pid
    // is free to name another program.
    ::close(hold[1]);
    // WNOWAIT waits for the exit but leaves the child a zombie. Its pid is still taken at this
    // point, yet peer() must already answer nothing.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(accepted->peer(), std::nullopt);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Status 3 would mean that the child never connected.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(accepted->peer(), std::nullopt);
}

// Kernels 6.5 to 6.14 answer SO_PEERPIDFD with EINVAL once the peer has been reaped (newer ones
// hand out a pidfd of the ended process). Its pid is then free, and the process that took it over
// must not pass for the peer.
TEST(PrivilegedChannelPeer, APeerReapedBeforeItsPidfdIsNotTheProcessNowAtItsPidAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir dir("reused");
    const fs::path socket = dir / "helper.sock";
    kestrane::testing::RefusedSystemCall refused;
    refused.number = __NR_getsockopt;
    refused.error = EINVAL;
    // The option name is getsockopt's argument 2, counted from zero. 77 is 64 + 8 + 4 + 1 and
    // contains the bit 64, 17 is 16 + 1 and does not, so only the pidfd query fails.
    refused.whenArgumentHas = {{2, 64}}; // SO_PEERPIDFD (77), not SO_PEERCRED (17)
    const std::string skipped = "this system lets nobody choose a new process's pid";
    // The function returns its verdict as text: empty for success, the skip text where the setup
    // is not permitted, and otherwise what went wrong.
    const std::string said = kestrane::testing::runRefusing(refused, [&]() -> std::string {
        auto listener = PrivilegedChannel::Listener::bind(socket);
        const pid_t gone = ::fork();
        if (gone < 0) return "fork failed";
        if (gone == 0) {
            try {
                PrivilegedChannel channel = PrivilegedChannel::connect(socket);
            } catch (...) {
            }
            ::_exit(0);
        }
        std::optional<PrivilegedChannel> accepted = listener.accept(std::chrono::seconds(10));
        // Reaping the child frees its pid. This must come before clone3, which cannot give out a
        // pid that a zombie still holds.
        int status = 0;
        ::waitpid(gone, &status, 0);
        if (!accepted) return "no connection";
        // Another program takes the freed pid over, as the pid counter would in time.
        int hold[2];
        if (::pipe(hold) != 0) return "pipe failed";
        pid_t wanted = gone;
        clone_args arguments{};
        // SIGCHLD as the exit signal makes the new process an ordinary child that a plain waitpid
        // can reap.
        arguments.exit_signal = SIGCHLD;
        // set_tid points to an array of wanted pids, one per pid namespace; a single entry sets it
        // in the current one.
        arguments.set_tid = reinterpret_cast<std::uint64_t>(&wanted);
        arguments.set_tid_size = 1;
        // Without a stack or sharing flags clone3 acts like fork: both processes go on from here,
        // the child with 0.
        const long successor = ::syscall(SYS_clone3, &arguments, sizeof arguments);
        if (successor == 0) {
            ::close(hold[1]);
            char byte;
            // The successor must stay alive while peer() is asked, or an empty answer would prove
            // nothing about a reused pid.
            while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(hold[0]);
        // A container may withhold choosing the pid (no CAP_CHECKPOINT_RESTORE, or clone3 filtered).
        if (successor < 0 && (errno == EPERM || errno == ENOSYS)) return skipped;
        if (successor != gone) return "the pid could not be taken over: " + std::string(std::strerror(errno));
        // Asked before the pipe is closed, so a running process holds the old pid at this moment.
        const std::optional<PrivilegedChannel::Peer> peer = accepted->peer();
        ::close(hold[1]);
        ::waitpid(static_cast<pid_t>(successor), &status, 0);
        if (peer) return "the process now at the pid passed for the peer: " + peer->executable.string();
        return {};
    });
    if (said == skipped) GTEST_SKIP() << said;
    EXPECT_EQ(said, "");
}

TEST(PrivilegedChannelPeer, RootControlledProgramAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir dir("program");
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
        bool fileOwnedByNobody;
        bool folderOwnedByNobody;
        bool expected;
    };
    // A program passes only if no account but root could change or replace it, which takes in the
    // folder as well as the file. The sticky bit makes a world-writable folder acceptable, because
    // others then cannot rename or delete root's file in it.
    const std::vector<Case> cases = {
        {"root-owned 0755 folder, 0755 file", 0755, 0755, false, false, true},
        {"group-writable file", 0755, 0775, false, false, false},
        {"world-writable file", 0755, 0757, false, false, false},
        {"file owned by another user", 0755, 0755, true, false, false},
        {"group-writable folder", 0775, 0755, false, false, false},
        {"world-writable folder", 0777, 0755, false, false, false},
        {"world-writable sticky folder", 01777, 0755, false, false, true},
        {"folder owned by another user", 0755, 0755, false, true, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folders are numbered in case order, and the checks after the loop rely on f0 being
        // the accepted case and f1 existing.
        const fs::path folder = dir / ("f" + std::to_string(index++));
        fs::create_directory(folder);
        const fs::path program = folder / "Kestrane";
        std::ofstream(program) << "#!/bin/sh\n";
        // The modes are set by chmod because the umask would strip group and world write bits at
        // creation.
        ASSERT_EQ(::chmod(program.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        if (c.fileOwnedByNobody) {
            ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
        }
        if (c.folderOwnedByNobody) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        EXPECT_EQ(kestrane::isRootControlledProgram(program), c.expected);
    }

    const fs::path good = dir / "f0" / "Kestrane";
    // This path is accepted, so the refusals below come from the way the program is named and not
    // from its owner or mode.
    ASSERT_TRUE(kestrane::isRootControlledProgram(good));
    fs::create_symlink(good, dir / "link");
    fs::create_directory_symlink(dir / "f0", dir / "linked-folder");
    EXPECT_FALSE(kestrane::isRootControlledProgram(dir / "link")) << "the program itself is a link";
    EXPECT_FALSE(kestrane::isRootControlledProgram(dir / "linked-folder" / "Kestrane"))
        << "a folder is a link";
    EXPECT_FALSE(kestrane::isRootControlledProgram(dir / "f0" / "missing"));
    EXPECT_FALSE(kestrane::isRootControlledProgram(dir / "f0"));
    // Both this path and the relative one below would lead to the good program, yet only an
    // absolute path without ".." is accepted.
    EXPECT_FALSE(kestrane::isRootControlledProgram(dir / "f1" / ".." / "f0" / "Kestrane"));
    EXPECT_FALSE(kestrane::isRootControlledProgram(good.relative_path()));
}
