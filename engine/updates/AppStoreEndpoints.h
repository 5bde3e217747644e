#pragma once

#include <string>

namespace kestrane {

// The two settings of the App Store lookup: the endpoint's base address (the path "/lookup" is
// added) and the product-page host of the store links.
struct AppStoreEndpoints {
    std::string lookupBase = "https://itunes.apple.com";
    std::string storePageHost = "apps.apple.com";
    bool operator==(const AppStoreEndpoints&) const = default;
};

} // namespace kestrane
