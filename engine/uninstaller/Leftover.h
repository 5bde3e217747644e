#pragma once

#include "engine/foundation/ScanItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// One thing an app leaves outside its bundle, with the German reason the list shows.
struct Leftover {
    // How the item is removed.
    enum class Kind { file, systemFile, loginItem, dockTile };

    ScanItem item;
    std::string reason;
    // May also serve other apps or other copies of the app.
    bool isShared = false;
    Kind kind = Kind::file;
    // User data or an installer the user decides about.
    bool isOptional = false;
    // Found only through the home-folder catalog; the reason asks the user to check it.
    bool isExperimental = false;
    bool isBrowserProfile = false;

    // The selection key: the kind's raw value, ":", the item's plain path.
    std::string id() const;
    // Shared, optional, experimental, browser data and everything in system folders is left for
    // the user to choose.
    bool isPreselected() const;
    // Login items and Dock tiles go only together with the app.
    bool goesOnlyWithApp() const { return kind == Kind::loginItem || kind == Kind::dockTile; }

    bool operator==(const Leftover&) const = default;
};

// The leftovers of apps that are gone, under one bundle identifier.
struct OrphanGroup {
    std::string bundleID;
    std::vector<Leftover> leftovers;

    const std::string& id() const { return bundleID; }
    std::int64_t totalSize() const;
    bool operator==(const OrphanGroup&) const = default;
};

std::string toString(Leftover::Kind kind);
std::optional<Leftover::Kind> leftoverKindFromString(std::string_view raw);

} // namespace kestrane

template <> struct std::hash<kestrane::Leftover> {
    std::size_t operator()(const kestrane::Leftover& leftover) const noexcept;
};
