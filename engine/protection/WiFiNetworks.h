#pragma once

#include "platform/WifiProfiles.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// One remembered Wi-Fi network as the privacy screen lists it.
struct WiFiNetwork {
    // Position in the list of one read, from 0.
    int id = 0;
    // The network name; none when the profile has none or it is no text.
    std::optional<std::string> name;
    // The last successful connection; none when never or unknown.
    std::optional<std::chrono::sys_seconds> lastConnected;
    bool isSecure = false;

    bool operator==(const WiFiNetwork&) const = default;
};

namespace WiFiNetworks {

// The system settings' page where remembered networks are removed.
const std::string& settingsURL();
// Whether a security setting's key management protects the network: any known kind (static WEP
// "none" included); no setting, or a kind not known here, is open.
bool isSecure(const std::optional<std::string>& keyManagement);
// The profiles as networks, in their order, numbered from 0.
std::vector<WiFiNetwork> from(const std::vector<WifiProfiles::Profile>& profiles);
// The networks NetworkManager remembers; `busAddress` as WifiProfiles::saved takes it.
std::vector<WiFiNetwork> live(const std::optional<std::string>& busAddress = std::nullopt);

} // namespace WiFiNetworks

} // namespace kestrane
