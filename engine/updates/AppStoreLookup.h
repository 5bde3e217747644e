#pragma once

#include "engine/updates/AppStoreEndpoints.h"
#include "engine/updates/AppStoreRelease.h"

#include <string>
#include <string_view>
#include <variant>

namespace kestrane {

// The App Store's public lookup by bundle identifier and store country.
class AppStoreLookup {
public:
    AppStoreLookup() = delete;

    struct IOSOnly {
        bool operator==(const IOSOnly&) const = default;
    };
    struct NotListed {
        bool operator==(const NotListed&) const = default;
    };
    using Answer = std::variant<AppStoreRelease, IOSOnly, NotListed>;

    // "<base>/lookup?bundleId=…&country=…", both values percent-encoded.
    static std::string url(const std::string& bundleID, const std::string& country,
                           const AppStoreEndpoints& endpoints = {});
    // Throws kestrane::Error for a body that is no readable lookup document.
    static Answer parse(std::string_view body, const std::string& bundleID);
};

} // namespace kestrane
