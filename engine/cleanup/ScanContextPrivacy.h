#pragma once

#include "engine/privileged/MaintenanceRunner.h"
#include "engine/protection/AppPermissions.h"
#include "engine/protection/WeakenedSettings.h"
#include "engine/protection/WiFiNetworks.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

class ScanContext;

// The privacy checks as the protection and privacy screens reach them through the scan context.
// Every function blocks on files, the bus or tools; callers run them off the main thread.
namespace ScanContextPrivacy {

// The switched-off safeguards among the defaults of the context's home.
std::vector<WeakenedSetting> weakenedSettings(const ScanContext& context);

// The remembered Wi-Fi networks; `busAddress` is the bus NetworkManager is asked on (none: the
// system bus).
std::vector<WiFiNetwork> wifiNetworks(const ScanContext& context,
                                      const std::optional<std::string>& busAddress = std::nullopt);

// The permissions of the context's home and system root, copied into the user's private temporary
// folder and resolved to the app bundles of the context's app folders (the first with the
// identifier, in folder and walk order).
PermissionsScan appPermissions(const ScanContext& context);

// Runs each permission's revoke through the maintenance runner as the user, one after the other,
// and pairs it with its result, in the given order. `steps` are the runner's (live unless a test
// follows the runs).
AppPermissions::RevokeResults revokePermissions(const ScanContext& context,
                                                const std::vector<AppPermission>& permissions,
                                                const MaintenanceRunner::Steps& steps = {},
                                                std::stop_token stop = {});

} // namespace ScanContextPrivacy

} // namespace kestrane
