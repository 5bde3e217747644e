#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrane {

// The Mac release the App Store lists for a bundle identifier.
struct AppStoreRelease {
    std::string version;
    std::int64_t trackID = 0;
    // The product page; only an http or https address is kept, since the screen opens it.
    std::optional<std::string> pageURL = std::nullopt;
    std::optional<std::string> minimumSystemVersion = std::nullopt;

    // Opens the app's page in the App Store app: "macappstore://<host>/app/id<trackID>".
    std::string storeURL(const std::string& storePageHost) const;

    bool operator==(const AppStoreRelease&) const = default;
};

} // namespace kestrane
