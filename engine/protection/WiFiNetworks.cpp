/*
 * Converts saved Wi-Fi profiles into the entries of a list, one entry per profile. Unusable
 * details become empty fields instead of dropping the network, so the result is as long as the
 * input.
 */
#include "engine/protection/WiFiNetworks.h"

#include "engine/foundation/UnicodeText.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

namespace kestrane::WiFiNetworks {

namespace {

// NetworkManager's key managements: static WEP ("none"), dynamic WEP, WPA, WPA2 and WPA3 in their
// personal and enterprise forms, and opportunistic encryption.
constexpr std::array<std::string_view, 8> knownKeyManagements = {
    "none", "ieee8021x", "wpa-none", "wpa-psk", "wpa-eap", "wpa-eap-suite-b-192", "sae", "owe",
};

std::optional<std::chrono::sys_seconds> dateOf(std::uint64_t timestamp) {
    // NetworkManager stores 0 for a connection that never succeeded. Values above the signed
    // 64-bit maximum are refused because the cast below would make them negative, a date before
    // 1970.
    if (timestamp == 0 || timestamp > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return std::chrono::sys_seconds(std::chrono::seconds(static_cast<std::int64_t>(timestamp)));
}

} // namespace

const std::string& settingsURL() {
    static const std::string url = "x-apple.systempreferences:com.apple.wifi-settings-extension?Advanced";
    return url;
}

bool isSecure(const std::optional<std::string>& keyManagement) {
    // The match is exact and case-sensitive, so "wpa-psk" is secure, while "WPA-PSK" or a missing
    // value is not.
    return keyManagement &&
           std::ranges::find(knownKeyManagements, *keyManagement) != knownKeyManagements.end();
}

std::vector<WiFiNetwork> from(const std::vector<WifiProfiles::Profile>& profiles) {
    std::vector<WiFiNetwork> networks;
    for (const WifiProfiles::Profile& profile : profiles) {
        // The size before the push is the next free position, so ids run 0, 1, 2 without gaps and
        // hold for this one list only.
        WiFiNetwork network{.id = static_cast<int>(networks.size()),
                            .lastConnected = dateOf(profile.timestamp),
                            .isSecure = isSecure(profile.keyManagement)};
        // An SSID is a string of bytes that need not be text. Empty or invalid UTF-8 names are
        // left out.
        if (profile.ssid && !profile.ssid->empty() && UnicodeText::isValidUtf8(*profile.ssid))
            network.name = profile.ssid;
        networks.push_back(std::move(network));
    }
    return networks;
}

std::vector<WiFiNetwork> live(const std::optional<std::string>& busAddress) {
    return from(WifiProfiles::saved(busAddress));
}

} // namespace kestrane::WiFiNetworks
