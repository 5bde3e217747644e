#pragma once

#include "engine/maintenance/MaintenanceProbes.h"
#include "engine/maintenance/MaintenanceReading.h"
#include "platform/DefaultRoute.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Whether three catalog tasks are needed now: rebuilding the Spotlight index, flushing the DNS
// cache and repairing the home folder's permissions. A fact that cannot be read gives no reading,
// never "not needed".
class MaintenanceNeed {
public:
    MaintenanceNeed() = delete;

    struct FolderAccess {
        std::string name; // as shown to the user
        bool isOwned = false;
        bool isWritable = false;
        bool operator==(const FolderAccess&) const = default;
    };

    // Keys "reindexSpotlight", "flushDNS" and "resetPermissions"; a key is missing when its
    // reading is. Calls each probe once; blocks as long as they take.
    static std::map<std::string, MaintenanceReading> readings(const std::filesystem::path& home,
                                                              const MaintenanceProbes& probes);

    // The indexing state from the status text of the indexing tool for "/".
    static std::optional<MaintenanceProbes::Spotlight> spotlight(std::string_view status);
    static std::optional<MaintenanceReading> spotlight(std::optional<MaintenanceProbes::Spotlight> state,
                                                       std::optional<bool> onBattery);
    static std::optional<MaintenanceReading> dns(const std::optional<std::vector<std::string>>& tunnels);
    static MaintenanceReading permissions(const std::filesystem::path& home);
    static MaintenanceReading permissions(const std::vector<FolderAccess>& folders);

    // The tunnel interfaces among those that carry the IPv4 default routes: up, not scoped to
    // one interface, prefix 0 or a half (0.0.0.0/1, 128.0.0.0/1); unique, sorted, only names made
    // of "utun", "ipsec", "ppp", "tun" or "tap" and digits.
    static std::vector<std::string>
    tunnels(const std::vector<DefaultRoute::Route>& routes,
            const std::function<std::optional<std::string>(std::uint32_t)>& name);

    // "a", "a und b", "a, b und c".
    static std::string conjunction(const std::vector<std::string>& names);
};

} // namespace kestrane
