/*
 * Checks how saved Wi-Fi connections become a list with name, last connection and protection. The
 * first two tests feed values straight into isSecure() and from(). The others run live() against a
 * private bus, with a mock of NetworkManager or without one.
 */
#include "engine/protection/WiFiNetworks.h"
#include "tests/fixtures/NetworkManagerMock.h"
#include "tests/support/PrivateBus.h"

#include <gtest/gtest.h>
#include <memory>

namespace kestrane {
namespace {

using namespace std::chrono;
using Profile = WifiProfiles::Profile;

TEST(WiFiNetworks, OpenUnlessAKnownKeyManagementProtectsIt) {
    // Only known values count as protected, so "wep" or a spelling in capitals is treated as open.
    // NetworkManager uses "none" for static WEP keys, while an open network has no such setting at
    // all.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {std::nullopt, false}, {"none", true}, {"ieee8021x", true}, {"wpa-psk", true},
        {"sae", true},         {"owe", true},  {"wpa-eap", true},   {"wpa-eap-suite-b-192", true},
        {"WPA-PSK", false},    {"wep", false}, {"", false},
    };
    for (const auto& [keyManagement, secure] : cases)
        EXPECT_EQ(WiFiNetworks::isSecure(keyManagement), secure) << keyManagement.value_or("(no setting)");
}

TEST(WiFiNetworks, NamesOnlyTextAndDatesOnlyRealConnections) {
    // The second name is not valid UTF-8 and is dropped. A timestamp of 0 means never connected,
    // and the largest 64-bit value does not fit into signed seconds, so neither gives a date.
    const std::vector<Profile> profiles = {
        {"Café", 1700000000, "wpa-psk"},
        {std::string("\xff\xfe-net", 6), 0, std::nullopt},
        {std::nullopt, 18446744073709551615u, "none"},
        {"", 1, std::nullopt},
    };
    // The first value is the position in the input. It tells networks apart that have no name.
    const std::vector<WiFiNetwork> expected = {
        {0, "Café", sys_seconds(seconds(1700000000)), true},
        {1, std::nullopt, std::nullopt, false},
        {2, std::nullopt, std::nullopt, true},
        {3, std::nullopt, sys_seconds(seconds(1)), false},
    };
    EXPECT_EQ(WiFiNetworks::from(profiles), expected);
}

// A bus of the test's own, where a test may start python-dbusmock's NetworkManager.
class MockNetworkManager : public ::testing::Test {
protected:
    // Declared before the mock and so destroyed after it: the bus outlives the service that runs
    // on it.
    testing::PrivateBus bus;
    std::unique_ptr<testing::NetworkManagerMock> mock;

    // Separate from the set-up, because one test needs the bus without the service.
    void start(const std::string& connections) {
        mock = std::make_unique<testing::NetworkManagerMock>(bus.address(), connections);
        ASSERT_TRUE(mock->started());
    }
};

TEST_F(MockNetworkManager, ListsEverySavedWiFiConnectionInOrder) {
    start(R"([
        {"id": "home", "type": "802-11-wireless", "ssid": [72, 111, 109, 101], "timestamp": 1700000000,
         "key-mgmt": "wpa-psk"},
        {"id": "wired", "type": "802-3-ethernet", "timestamp": 1700000001},
        {"id": "cafe", "type": "802-11-wireless", "ssid": [67, 97, 102, 195, 169]},
        {"id": "old", "type": "802-11-wireless", "ssid": [200, 201], "timestamp": 0, "key-mgmt": "none"},
        {"id": "future", "type": "802-11-wireless", "ssid": [70], "key-mgmt": "wpa-future"},
        {"id": "home again", "type": "802-11-wireless", "ssid": [72, 111, 109, 101], "key-mgmt": "sae"}
    ])");
    // The wired connection is skipped and takes no number, so "cafe" gets 1. The bytes 195 and 169
    // form one accented letter, whereas 200 and 201 are not valid UTF-8 and leave no name. The
    // same network saved twice stays twice.
    const std::vector<WiFiNetwork> expected = {
        {0, "Home", sys_seconds(seconds(1700000000)), true},
        {1, "Café", std::nullopt, false},
        {2, std::nullopt, std::nullopt, true},
        {3, "F", std::nullopt, false},
        {4, "Home", std::nullopt, true},
    };
    EXPECT_EQ(WiFiNetworks::live(bus.address()), expected);
}

TEST_F(MockNetworkManager, NoNetworkManagerNoNetworks) {
    // Makes sure there is a bus, so that the first check really meets a missing service and not a
    // missing bus.
    ASSERT_FALSE(bus.address().empty());
    EXPECT_TRUE(WiFiNetworks::live(bus.address()).empty()) << "a bus without the service";
    EXPECT_TRUE(WiFiNetworks::live("unix:path=/nonexistent/bus").empty()) << "no bus at all";
}

} // namespace
} // namespace kestrane
