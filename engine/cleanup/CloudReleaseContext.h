#pragma once

#include "engine/foundation/SafetyPolicy.h"
#include "engine/foundation/ScanItem.h"
#include "engine/storage/CloudReleaseResult.h"
#include "engine/storage/CloudScan.h"
#include "engine/storage/ICloudLocation.h"

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

class ICloudDrive;
class ScanContext;

// What the iCloud screen lists: the files of the context's drive as `scan` finds them (nothing
// without a drive), and the names of the installed apps for the labels of their containers.
struct CloudListing {
    CloudScan scan;
    ICloudLocation::AppNames appNames;
};
using CloudScanner = std::function<CloudScan(const ICloudDrive&, std::stop_token)>;
CloudListing listCloudFiles(const ScanContext& context, const CloudScanner& scan, std::stop_token stop);

// Releases the local copies of the chosen iCloud files through the context's drive and records
// the outcome in the clean-up history, with the place of every item's folder. `appNames` maps
// container identifiers to app names; absent, it is read from the context's app folders. Never
// throws: a history that cannot be written only costs the record and is told in `historyError`.
CloudReleaseResult releaseLocalCopies(const ScanContext& context, const std::vector<ScanItem>& items,
                                      const std::optional<ICloudLocation::AppNames>& appNames = std::nullopt);

// The names of the apps the installed-app catalog finds in the folders under the policy, for the
// labels of their iCloud containers.
ICloudLocation::AppNames installedAppNames(const std::vector<std::filesystem::path>& folders,
                                           const SafetyPolicy& policy);

// Folder path -> place label, one lookup per distinct parent folder of the items; folders without
// a label get no entry.
std::map<std::string, std::string> placeLabels(const std::vector<ScanItem>& items,
                                               const std::filesystem::path& home,
                                               const ICloudLocation::AppNames& appNames);

} // namespace kestrane
