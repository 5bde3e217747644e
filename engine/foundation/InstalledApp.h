#pragma once

#include "engine/foundation/ScanItem.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// One installed application, identified by its location.
struct InstalledApp {
    // Where the bundle was found below its app folder, not canonicalised.
    std::filesystem::path url;
    std::string name;
    // As the bundle reports it, case kept.
    std::string bundleID;
    std::optional<std::string> version = std::nullopt;
    // Allocated bytes of the whole bundle; 0 when not measured.
    std::int64_t size = 0;
    // Application groups from the signed entitlements; empty when not measured.
    std::vector<std::string> appGroups = {};
    // The bundle and its folder as the catalog's walk met them, for the removal to act only on that
    // entry; absent for an app no walk listed. Not part of the app's equality: the same place
    // listed twice is one app.
    std::optional<ItemIdentity> identity = std::nullopt;

    const std::filesystem::path& id() const { return url; }
    // The bundle as an item for its removal, with the identity its listing met.
    ScanItem item() const { return ScanItem(url, size).withIdentity(identity); }
    bool operator==(const InstalledApp& other) const {
        return url == other.url && name == other.name && bundleID == other.bundleID &&
               version == other.version && size == other.size && appGroups == other.appGroups;
    }
};

} // namespace kestrane
