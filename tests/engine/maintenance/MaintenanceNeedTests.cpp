/*
 * Checks how raw system facts become the short readings shown for maintenance tasks. Route dumps
 * turn into routes, then tunnel names, then a DNS reading; the indexer's text turns into a
 * Spotlight state and, together with the power source, into a reading; folder ownership turns into
 * a permissions reading. readings() gathers these by task id. The input is mostly made here, as
 * netlink bytes in memory or files in temporary folders, while a few checks ask the running
 * machine. Throughout, nullopt means that a fact could not be found out, which is kept apart from
 * a negative answer.
 */
#include "engine/maintenance/MaintenanceNeed.h"
#include "platform/DefaultRoute.h"
#include "platform/PowerSupply.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using ReadingKind = MaintenanceReading::Kind;
using Spotlight = MaintenanceProbes::Spotlight;

// One route message as the kernel writes it in a dump.
struct RecordedRoute {
    unsigned char family = AF_INET;
    unsigned char type = RTN_UNICAST;
    unsigned char prefix = 0;
    // Wider than the one-byte rtm_table field, so that tables above 255 can be described as well.
    std::uint32_t table = RT_TABLE_MAIN;
    // Left empty for a plain default route, where the kernel sends no destination attribute.
    std::optional<std::array<unsigned char, 4>> destination;
    // Interface indexes start at 1, so 0 stands for a route without an outgoing interface.
    std::uint32_t oif = 0;
};

void attribute(std::string& message, unsigned short type, const void* value, std::size_t length) {
    rtattr header{};
    // rta_len counts the header and the value but not the padding. A 4-byte value gives 8 and
    // needs no padding; a 5-byte value would give 9 and be followed by 3 zero bytes, so that the
    // next attribute starts on a multiple of 4.
    header.rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
    header.rta_type = type;
    message.append(reinterpret_cast<const char*>(&header), sizeof header);
    message.append(static_cast<const char*>(value), length);
    message.append(RTA_ALIGN(header.rta_len) - header.rta_len, '\0');
}

// Writes one netlink message per route, back to back in list order, which lets the test address
// parsed routes by position.
std::string dump(const std::vector<RecordedRoute>& routes) {
    std::string out;
    for (const RecordedRoute& route : routes) {
        std::string body;
        rtmsg message{};
        message.rtm_family = route.family;
        message.rtm_dst_len = route.prefix;
        // Table 300 does not fit into one byte, so the field says RT_TABLE_COMPAT and the real
        // number is found only in the RTA_TABLE attribute.
        message.rtm_table = static_cast<unsigned char>(route.table < 256 ? route.table : RT_TABLE_COMPAT);
        message.rtm_type = route.type;
        body.append(reinterpret_cast<const char*>(&message), sizeof message);
        attribute(body, RTA_TABLE, &route.table, 4);
        if (route.destination) attribute(body, RTA_DST, route.destination->data(), 4);
        if (route.oif != 0) attribute(body, RTA_OIF, &route.oif, 4);
        nlmsghdr header{};
        // Set only once the body is complete, because the length covers header and attributes. A
        // reader steps from message to message by it.
        header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + body.size());
        header.nlmsg_type = RTM_NEWROUTE;
        out.append(reinterpret_cast<const char*>(&header), sizeof header);
        out += body;
    }
    return out;
}

// Replaces the system's interface lookup. Index 3 is absent on purpose, to give a route whose
// interface has no name.
std::optional<std::string> names(std::uint32_t index) {
    static const std::map<std::uint32_t, std::string> table = {{1, "lo"},    {2, "en0"},    {4, "utun4"},
                                                               {5, "utun2"}, {6, "utun3x"}, {7, "tunnel0"},
                                                               {8, "tun"},   {9, "ppp0"}};
    const auto found = table.find(index);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

TEST(MaintenanceNeedTests, RecordedRouteDumpsGiveTheTunnelsOfDefaultRoutes) {
    const std::array<unsigned char, 4> zero{0, 0, 0, 0}, upperHalf{128, 0, 0, 0}, ten{10, 0, 0, 0};
    const std::string recorded = dump({
        {.prefix = 0, .oif = 2},                      // en0 default
        {.prefix = 0, .oif = 4},                      // utun4 default
        {.prefix = 1, .destination = zero, .oif = 4}, // split pair on utun4
        {.prefix = 1, .destination = upperHalf, .oif = 4},
        {.prefix = 8, .destination = ten, .oif = 5},                     // not a default route
        {.prefix = 1, .table = 300, .destination = upperHalf, .oif = 9}, // interface-scoped
        {.prefix = 0, .oif = 6},                                         // utun3x
        {.prefix = 0, .oif = 7},                                         // tunnel0
        {.prefix = 0, .oif = 8},                                         // "tun" itself
        {.type = RTN_UNREACHABLE, .prefix = 0, .oif = 9},                // not up
        {.family = AF_INET6, .prefix = 0, .oif = 9},                     // other family
        {.prefix = 0, .oif = 3},                                         // index without a name
    });
    const auto routes = DefaultRoute::parse(recorded, DefaultRoute::ipv4);
    // Twelve messages give eleven routes: only the AF_INET6 one is dropped by the family filter.
    // The unreachable route is kept but is not up.
    ASSERT_EQ(routes.size(), 11U);
    // The destination bytes 128, 0, 0, 0 arrive in network order and are read as the number
    // 0x80000000.
    EXPECT_EQ(routes[3], (DefaultRoute::Route{0x80000000U, 1, DefaultRoute::up, 4}));
    EXPECT_EQ(routes[5].flags, DefaultRoute::up | DefaultRoute::ifScoped);
    EXPECT_EQ(MaintenanceNeed::tunnels(routes, names), (std::vector<std::string>{"tun", "utun4"}));
    EXPECT_EQ(
        DefaultRoute::parse(dump({{.family = AF_INET6, .prefix = 128, .oif = 2}}), DefaultRoute::ipv6)[0]
            .flags,
        DefaultRoute::up | DefaultRoute::host);

    // Only en0 carries the traffic: no tunnel. A truncated dump keeps what was whole.
    EXPECT_TRUE(
        MaintenanceNeed::tunnels(DefaultRoute::parse(dump({{.prefix = 0, .oif = 2}}), 2), names).empty());
    // The last message now claims three bytes more than are left, so it is dropped whole and 10 of
    // the 11 routes remain.
    EXPECT_EQ(DefaultRoute::parse(recorded.substr(0, recorded.size() - 3), 2).size(), 10U);
    EXPECT_TRUE(DefaultRoute::parse("short", 2).empty());
    // The running kernel answers a table.
    EXPECT_TRUE(DefaultRoute::routes(DefaultRoute::ipv4).has_value());
    EXPECT_EQ(DefaultRoute::interfaceName(1), "lo");
}

TEST(MaintenanceNeedTests, PowerSupplyFixture) {
    TempDir sys("power");
    const auto supply = [&](const std::string& name, std::map<std::string, std::string> files) {
        fs::create_directories(sys / name);
        // The temporary stream is closed at the end of its statement, so the value is on disk
        // before onBattery() reads it. The line end imitates sysfs files.
        for (const auto& [file, value] : files)
            std::ofstream(sys / name / file) << value << "\n";
    };
    EXPECT_EQ(PowerSupply::onBattery(sys / "missing"), std::nullopt);
    EXPECT_EQ(PowerSupply::onBattery(sys.path()), std::nullopt);
    // The supplies add up in one folder, so the order of these steps matters. A discharging
    // battery gives true, an offline mains supply changes nothing, and one online mains supply
    // gives false although BAT0 still says Discharging.
    supply("BAT0", {{"type", "Battery"}, {"status", "Discharging"}});
    EXPECT_EQ(PowerSupply::onBattery(sys.path()), true);
    supply("AC", {{"type", "Mains"}, {"online", "0"}});
    EXPECT_EQ(PowerSupply::onBattery(sys.path()), true);
    supply("ADP1", {{"type", "Mains"}, {"online", "1"}});
    EXPECT_EQ(PowerSupply::onBattery(sys.path()), false);
}

TEST(MaintenanceNeedTests, SpotlightAndDnsReadings) {
    EXPECT_EQ(MaintenanceNeed::spotlight("/:\n\tIndexing ENABLED."), Spotlight::enabled);
    EXPECT_EQ(MaintenanceNeed::spotlight("/:\n\tIndexing disabled."), Spotlight::disabled);
    EXPECT_EQ(MaintenanceNeed::spotlight("/:\n\tServer is disabled."), Spotlight::disabled);
    EXPECT_EQ(MaintenanceNeed::spotlight(""), std::nullopt);

    // This overload takes the parsed state and whether the machine is on battery. An unknown state
    // gives no reading, whereas an unknown power source still gives the plain one. Battery power
    // raises only enabled indexing to a caution; disabled stays notNeeded.
    EXPECT_EQ(MaintenanceNeed::spotlight(std::nullopt, true), std::nullopt);
    EXPECT_EQ(MaintenanceNeed::spotlight(Spotlight::enabled, std::nullopt)->kind, ReadingKind::state);
    EXPECT_EQ(MaintenanceNeed::spotlight(Spotlight::enabled, true)->kind, ReadingKind::caution);
    EXPECT_EQ(MaintenanceNeed::spotlight(Spotlight::disabled, true)->kind, ReadingKind::notNeeded);

    EXPECT_EQ(MaintenanceNeed::dns(std::nullopt), std::nullopt);
    // An empty list is a real answer, no tunnel, and gets a sentence; nullopt above gives no
    // reading.
    EXPECT_EQ(MaintenanceNeed::dns(std::vector<std::string>{})->line(),
              "Kein VPN leitet gerade den gesamten Verkehr.");
    EXPECT_EQ(MaintenanceNeed::dns(std::vector<std::string>{"ppp0", "utun1", "utun4"}),
              (MaintenanceReading{ReadingKind::caution,
                                  "Ein VPN (ppp0, utun1 und utun4) leitet gerade den gesamten Verkehr. "
                                  "Das Leeren kann seine Namensauflösung kurz unterbrechen; hilft es "
                                  "nicht, das VPN neu verbinden."}));
}

TEST(MaintenanceNeedTests, PermissionsOfTheFixtureHomeAsRoot) {
    // Only a privileged process may give a folder to another user, which the chown below relies
    // on.
    KESTRANE_REQUIRE_ROOT();
    TempDir home("home");
    fs::create_directories(home / "Library");
    // Preferences missing: left out, not a problem.
    EXPECT_EQ(MaintenanceNeed::permissions(home.path()),
              (MaintenanceReading{ReadingKind::notNeeded,
                                  "Home-Ordner, Library und Einstellungen gehören dir und sind "
                                  "beschreibbar."}));
    fs::create_directories(home / "Library/Preferences");
    // chown does not descend, so Preferences keeps its owner and the reading names ~/Library
    // alone. Root can still write there; the foreign owner is what makes it count.
    ASSERT_EQ(::chown((home / "Library").c_str(), testing::nobody().pw_uid, testing::nobody().pw_gid), 0);
    EXPECT_EQ(MaintenanceNeed::permissions(home.path()).line(),
              "Nötig: Nicht dir oder nicht beschreibbar: ~/Library.");

    // Probes that cannot tell give no reading; the demo set reads like a quiet machine on mains.
    MaintenanceProbes blind{.spotlight = [] { return std::optional<Spotlight>(); },
                            .onBattery = [] { return std::optional<bool>(); },
                            .tunnelRoutes = [] { return std::optional<std::vector<std::string>>(); },
                            .mailRuns = [] { return std::optional<bool>(); }};
    const auto none = MaintenanceNeed::readings(home.path(), blind);
    // The permissions reading comes from the home folder itself and needs no probe, so it is the
    // one left when all four probes know nothing.
    EXPECT_EQ(none.size(), 1U);
    EXPECT_TRUE(none.contains("resetPermissions"));
    const auto demo = MaintenanceNeed::readings(home.path(), MaintenanceProbes::demo());
    EXPECT_EQ(demo.at("reindexSpotlight").line(),
              "Die Spotlight-Indizierung des Startvolumes ist eingeschaltet.");
    EXPECT_EQ(demo.at("flushDNS").kind, ReadingKind::state);
    // Library still belongs to the other user here, so a permission problem has the kind state;
    // its "Nötig:" is part of the text and not a prefix added by line().
    EXPECT_EQ(demo.at("resetPermissions").kind, ReadingKind::state);
    // This machine has no indexing service to ask.
    EXPECT_EQ(MaintenanceProbes::live().spotlight(), std::nullopt);
}

} // namespace
} // namespace kestrane
