#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// The Wi-Fi networks this machine remembers: NetworkManager's saved connections of the type
// "802-11-wireless", asked over the system bus. Nothing is changed; any thread.
namespace WifiProfiles {

struct Profile {
    // The network name as stored: raw bytes, not necessarily text; none when the profile has none.
    std::optional<std::string> ssid;
    // Seconds since 1970 of the last successful connection; 0 when never or unknown.
    std::uint64_t timestamp = 0;
    // The security setting's "key-mgmt"; none without a security setting.
    std::optional<std::string> keyManagement;

    bool operator==(const Profile&) const = default;
};

// The profiles in the order NetworkManager lists its connections. `busAddress` is the bus to ask
// ("unix:path=…"); none is the system bus. No bus, no NetworkManager, or a connection that cannot
// be read gives fewer (or no) profiles, never an error.
std::vector<Profile> saved(const std::optional<std::string>& busAddress = std::nullopt);

} // namespace WifiProfiles

} // namespace kestrane
