#pragma once

#include <cstdint>

namespace kestrane {

// The two loopback doors of the browser-care server, shared by the app and the Safari relay.
struct BrowserCarePorts {
    // Where the extension's popup page connects.
    static constexpr std::uint16_t popup = 47823;
    // Where the Safari relay registers the extension's origin.
    static constexpr std::uint16_t registration = 47824;

    BrowserCarePorts() = delete;
};

} // namespace kestrane
