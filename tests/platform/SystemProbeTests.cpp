/*
 * Checks the readings of processor ticks, memory, interface counters and the primary interface,
 * and the arithmetic done on them. The plain tests hand literal counters and routes to static
 * functions. The fixture tests write a small proc and sys tree first and build a new probe for
 * each reading, so a file overwritten in between is what the next probe sees. The live test forks
 * into a network namespace, changes real routes, sends real datagrams and hands its verdict back
 * as an exit code, since a failed expectation in the child would not reach the parent.
 */
#include "platform/DefaultRoute.h"
#include "platform/NetworkCounters.h"
#include "platform/SystemProbe.h"
#include "tests/fixtures/KernelTree.h"

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrane {
namespace {

using testing::KernelTree;
using Route = DefaultRoute::Route;
using Counter = NetworkCounters::Counter;

constexpr std::int32_t up = DefaultRoute::up;
constexpr std::uint32_t upperHalf = 0x80000000U;

TEST(NetworkCountersTest, DeltaTellsAWrapFromAReset) {
    struct Case {
        const char* what;
        Counter older, newer;
        std::uint64_t bytes;
    };
    // Counters are bytes, then packets, and are treated as 32 bits wide. In the first case 296
    // bytes were left before the wrap and 200 came after it, 496 in 10 packets. In the third a
    // wrap would mean 967296 + 1000000 bytes in 10 packets, far more than packets can hold, so it
    // is a reset. After a reset the newer byte count is the whole difference.
    const Case cases[] = {
        {"wrapped bytes, packets grew", {4294967000U, 100}, {200, 110}, 496},
        {"both went back: reset", {5000000, 10000}, {1000, 5}, 1000},
        {"a wrap too large for the packets: reset", {4294967296U - 967296U, 100}, {1000000, 110}, 1000000},
        {"bytes grew, packets went back far: reset", {1000, 500}, {3000, 20}, 3000},
        {"bytes grew, the packet counter wrapped", {1000, 4294967290U}, {3000, 5}, 2000},
        {"plain growth", {1000, 5}, {1500, 9}, 500},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkCounters::delta(c.older, c.newer), c.bytes) << c.what;
}

TEST(NetworkCountersTest, TrafficAndRatesCountOnlyInterfacesInBothReadingsUnderOneIndex) {
    // An interface is its index, then received and sent counters; the last member names the
    // primary one.
    const NetworkCounters older{
        {{"eth0", {2, {1000, 10}, {500, 5}}}, {"tun0", {7, {0, 0}, {0, 0}}}, {"gone0", {9, {0, 0}, {0, 0}}}},
        "eth0"};
    const NetworkCounters newer{{{"eth0", {2, {5000, 20}, {1500, 9}}},
                                 {"tun0", {8, {900, 3}, {900, 3}}}, // re-created under another index
                                 {"new0", {10, {700, 1}, {700, 1}}}},
                                "eth0"};
    // Only eth0 counts: 5000 - 1000 received and 1500 - 500 sent. The others are missing from one
    // reading or changed their index, so their counters have no common start.
    EXPECT_EQ(NetworkCounters::traffic(older, newer, {"eth0", "tun0", "gone0", "new0"}),
              (std::pair<std::uint64_t, std::uint64_t>{4000, 1000}));
    EXPECT_EQ(NetworkCounters::rates(older, newer, 2.0), (std::pair<double, double>{2000.0, 500.0}));
    // A duration of zero or below gives zero rates instead of a division by it.
    EXPECT_EQ(NetworkCounters::rates(older, newer, 0.0), (std::pair<double, double>{0.0, 0.0}));
    EXPECT_EQ(NetworkCounters::rates(older, newer, -1.0), (std::pair<double, double>{0.0, 0.0}));
    // eth0 is still in both readings here, so the zero rates come from the missing primary alone.
    NetworkCounters noPrimary = newer;
    noPrimary.primary.reset();
    EXPECT_EQ(NetworkCounters::rates(older, noPrimary, 2.0), (std::pair<double, double>{0.0, 0.0}));
}

TEST(DefaultRouteTest, PrimaryIndexPrefersSplitDefaultsAndSkipsScopedOnes) {
    struct Case {
        const char* what;
        std::vector<Route> routes;
        std::optional<std::uint16_t> primary;
    };
    // A route is destination, prefix length, flags and interface index. The longer prefix wins, so
    // the split pair on 5 beats the ordinary default on 2; among equal lengths the first in the
    // list wins, whatever its index.
    const Case cases[] = {
        {"a split pair on a tunnel beside an ordinary default",
         {{0, 0, up, 2}, {0, 1, up, 5}, {upperHalf, 1, up, 5}},
         5},
        {"the first among equal prefixes", {{0, 0, up, 3}, {0, 0, up, 2}}, 3},
        {"a default of another table", {{0, 0, up | DefaultRoute::ifScoped, 4}, {0, 0, up, 2}}, 2},
        {"only a default of another table", {{0, 1, up | DefaultRoute::ifScoped, 4}}, std::nullopt},
        {"a route that is not up", {{0, 0, 0, 4}}, std::nullopt},
        {"no default at all", {{0x0A000000U, 8, up, 4}}, std::nullopt},
        {"an empty table", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultRoute::primaryIndex(c.routes), c.primary) << c.what;
}

// A fixture machine: eight ticks of each kind per processor line, meminfo in KiB, three
// interfaces up (one the loopback) and one down.
class SystemProbeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tree.proc("stat", "cpu  100 20 30 400 50 6 7 8 9 10\ncpu0 100 20 30 400 50 6 7 8 9 10\n"
                          "intr 1 2 3\nbtime 1700000000\n");
        // The file pages are the active and inactive ones together, 150 kB here.
        tree.proc("meminfo", "MemTotal:       1000 kB\nMemFree:         300 kB\nActive(file):    100 kB\n"
                             "Inactive(file):   50 kB\nSwapTotal: 0 kB\n");
        tree.proc(
            "net/dev",
            "Inter-|   Receive                                                |  Transmit\n"
            " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop "
            "fifo colls carrier compressed\n"
            "    lo: 900 9 0 0 0 0 0 0 900 9 0 0 0 0 0 0\n"
            "  eth0: 4294967396 20 0 0 0 0 0 0 3000 30 0 0 0 0 0 0\n"
            "  tun0: 10 1 0 0 0 0 0 0 20 2 0 0 0 0 0 0\n"
            " down0: 10 1 0 0 0 0 0 0 20 2 0 0 0 0 0 0\n"
            " short0: 10 1 0\n");
        // The arguments are name, index and flags. Bit 0 of the flags means up and bit 3 loopback,
        // so down0 differs from eth0 only in not being up.
        tree.interface("lo", 1, 0x9);
        tree.interface("eth0", 2, 0x1003);
        tree.interface("tun0", 5, 0x1091);
        tree.interface("down0", 6, 0x1002);
        // short0 is up, so only its cut-off line in net/dev can keep it out of the counters.
        tree.interface("short0", 7, 0x1);
    }

    // Without a route reader the probe still gives counters but no primary interface.
    SystemProbe probe(SystemProbe::RouteReader routes = {}) const {
        return SystemProbe(tree.proc(), tree.sys(), std::move(routes));
    }

    // GoogleTest makes a new fixture object for each test, so files overwritten in one test do not
    // reach the next.
    KernelTree tree;
};

TEST_F(SystemProbeFixture, ReadsTicksMemoryAndTheCountersOfInterfacesUp) {
    // busy: user 100 + nice 20 + system 30 + irq 6 + softirq 7 + steal 8; idle: 400 + iowait 50.
    EXPECT_EQ(probe().cpuTicks(), (CPUTicks{171, 450}));
    // Used is 1000 - 300 free - 100 active - 50 inactive file pages = 550 KiB.
    EXPECT_EQ(probe().memory(), (MemoryUsage{1000 * 1024, 550 * 1024}));

    const auto counters = probe().interfaceCounters();
    // An ASSERT, because at() below throws when an interface is missing.
    ASSERT_EQ(counters.size(), 2U) << "the loopback, an interface down and a short line are left out";
    // 2^32 + 100 received bytes, cut to the 32 bits the wrap rule works on.
    EXPECT_EQ(counters.at("eth0"), (NetworkCounters::Interface{2, {100, 20}, {3000, 30}}));
    EXPECT_EQ(counters.at("tun0").index, 5);
}

TEST_F(SystemProbeFixture, ThePrimaryInterfaceCarriesTheChosenDefaultRoute) {
    // Builds a route reader that answers by address family. nullopt means a table that could not
    // be read, an empty vector one without routes. The inner lambda copies both tables, as it
    // outlives this call's parameters.
    const auto tables = [](std::optional<std::vector<Route>> v4, std::optional<std::vector<Route>> v6) {
        return [=](std::int32_t family) { return family == DefaultRoute::ipv4 ? v4 : v6; };
    };
    // The split pair leads to index 5, which the interface counters turn into the name tun0.
    EXPECT_EQ(
        probe(tables(std::vector<Route>{{0, 0, up, 2}, {0, 1, up, 5}, {upperHalf, 1, up, 5}}, std::nullopt))
            .network()
            .primary,
        "tun0");
    EXPECT_EQ(probe(tables(std::nullopt, std::vector<Route>{{0, 0, up, 2}})).network().primary, "eth0")
        << "no IPv4 table: IPv6 decides";
    // Index 6 is down0, which the counters leave out, so the route finds no name.
    EXPECT_EQ(probe(tables(std::vector<Route>{}, std::vector<Route>{{0, 0, up, 6}})).network().primary,
              std::nullopt)
        << "the route's interface is down";
    EXPECT_EQ(probe().network().interfaces.size(), 2U);
    EXPECT_EQ(probe().network().primary, std::nullopt);
}

TEST_F(SystemProbeFixture, UnreadableOrInconsistentFilesGiveNothing) {
    tree.proc("stat", "intr 1 2 3\n");
    // 90 kB free and 20 kB of file pages make 110, more than the 100 in total.
    tree.proc("meminfo", "MemTotal: 100 kB\nMemFree: 90 kB\nActive(file): 20 kB\nInactive(file): 0 kB\n");
    EXPECT_EQ(probe().cpuTicks(), std::nullopt);
    EXPECT_EQ(probe().memory(), std::nullopt) << "more free and file pages than pages";
    // Missing file page lines are not taken as zero; the whole reading is given up.
    tree.proc("meminfo", "MemTotal: 100 kB\nMemFree: 90 kB\n");
    EXPECT_EQ(probe().memory(), std::nullopt);
    EXPECT_TRUE(SystemProbe(tree.proc() / "missing", tree.sys()).interfaceCounters().empty());
}

TEST(MemoryUsageTest, UsedBytesNeedsAPageSizeAndRoomForFreeAndFilePages) {
    // A page size of 0 is refused.
    EXPECT_EQ(MemoryUsage::usedBytes(8192, 0, 0, 0), std::nullopt);
    // 8192 bytes are two pages, too few for three free and file pages.
    EXPECT_EQ(MemoryUsage::usedBytes(8192, 4096, 2, 1), std::nullopt);
    // Eight pages less three leave five.
    EXPECT_EQ(MemoryUsage::usedBytes(8192 * 4, 4096, 2, 1), 4096U * 5);
    EXPECT_EQ((MemoryUsage{0, 0}.usedShare()), 0.0);
    // Ticks are busy, then idle: 50 busy of 200 passed are 0.25. Busy ticks that went back, or no
    // ticks passed, give 0.
    EXPECT_EQ(CPUTicks::usage({100, 100}, {150, 250}), 0.25);
    EXPECT_EQ(CPUTicks::usage({100, 100}, {90, 250}), 0.0);
    EXPECT_EQ(CPUTicks::usage({100, 100}, {100, 100}), 0.0);
}

// Runs `body` in a forked child inside a network namespace of its own, with a sysfs mounted for
// that namespace; the child's answer is `body`'s exit code (0 for success).
int inOwnNetwork(const std::function<int(const std::filesystem::path& sys)>& body) {
    // Made before the fork, so both processes know the path. The child leaves through _exit, which
    // runs no destructors, and the removal is left to the parent.
    const testing::TempDir sys("sys");
    const pid_t child = ::fork();
    if (child == 0) {
        // The namespace comes before the mount, because a sysfs shows the network namespace of the
        // process that mounts it. 90 and 91 lie apart from the codes the body returns.
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(90);
        if (::mount("sysfs", sys.path().c_str(), "sysfs", 0, nullptr) != 0) ::_exit(91);
        // Only the network namespace is separate, so the parent sees this mount too. It is
        // detached before the child exits, or the parent could not remove the folder.
        const int answer = body(sys.path());
        ::umount2(sys.path().c_str(), MNT_DETACH);
        ::_exit(answer);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit code; 99 stands for that.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// A chain joined with && stops at the first command that fails, and the answer is then 1.
int run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0 ? 0 : 1;
}

TEST(SystemProbeLive, ASplitDefaultOnATunnelIsPrimaryAndRatesCountWhatWasSentAsRoot) {
    const int answer = inOwnNetwork([](const std::filesystem::path& sys) {
        const int setUp =
            run("ip link set lo up && ip link add veth0 type veth peer name veth1 && "
                "ip link set veth0 up && ip link set veth1 up && ip addr add 10.9.0.1/24 dev veth0 && "
                "ip route add default via 10.9.0.2 dev veth0 && "
                "ip neigh add 10.9.0.5 lladdr 02:00:00:00:00:05 dev veth0 && "
                "ip tuntap add tun0 mode tun && ip link set tun0 up && "
                "ip route add default dev tun0 table 100");
        if (setUp != 0) return 10;
        // The usual /proc will do, since /proc/net shows the namespace of the process reading it.
        const SystemProbe probe("/proc", sys);
        if (probe.network().primary != "veth0") return 11; // a default of another table is never primary
        // The two halves are more specific than veth0's default, which stays in place beside them.
        if (run("ip route add 0.0.0.0/1 dev tun0 && ip route add 128.0.0.0/1 dev tun0") != 0) return 12;
        if (probe.network().primary != "tun0") return 13;
        // This makes veth0 primary again. The rates below follow the primary interface, and the
        // datagrams leave through veth0.
        if (run("ip route del 0.0.0.0/1 dev tun0 && ip route del 128.0.0.0/1 dev tun0") != 0) return 14;

        // 2,000 datagrams of 1,400 bytes over two seconds to a neighbour on the veth.
        const NetworkCounters before = probe.network();
        const auto start = std::chrono::steady_clock::now();
        const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        to.sin_addr.s_addr = htonl(0x0A090005);
        const std::string payload(1400, 'k');
        std::uint64_t pushed = 0;
        for (int i = 0; i < 2000; ++i) {
            // Only datagrams taken whole count towards the expected bytes.
            if (::sendto(sender, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to) == static_cast<ssize_t>(payload.size()))
                pushed += payload.size();
            // Twenty pauses of 100 ms, one after each hundred datagrams, make up the two seconds.
            if (i % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::close(sender);
        const NetworkCounters after = probe.network();
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto [in, out] = NetworkCounters::rates(before, after, elapsed);
        (void)in;
        // This undoes the division by the same duration, so bytes are compared and the pace of
        // sending does not matter. Headers add 8 + 20 + 14 = 42 bytes to 1400, 3 percent, which
        // fits the 5 percent allowed.
        const double sent = out * elapsed;
        // The frames carry the UDP, IP and Ethernet headers besides the payload.
        if (pushed == 0 || std::abs(sent - static_cast<double>(pushed)) > 0.05 * static_cast<double>(pushed))
            return 15;
        return 0;
    });
    // 90, 91 and 99 come from inOwnNetwork itself: no namespace, no sysfs mount, or a child ended
    // by a signal.
    EXPECT_EQ(answer, 0) << "10 setup, 11 another table's default, 12-14 the split routes, 15 the rate";
}

} // namespace
} // namespace kestrane
