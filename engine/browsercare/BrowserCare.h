#pragma once

#include "shared/browsercare/BrowserCarePorts.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kestrane {

// What the app, its browser extensions and the Safari relay agree on: the loopback doors, the
// protocol version, the browsers, the admitted extension identities and the Origin rule of the
// popup door. Constants and pure functions, callable from any thread.
struct BrowserCare {
    static constexpr std::uint16_t port = BrowserCarePorts::popup;
    static constexpr std::uint16_t registrationPort = BrowserCarePorts::registration;
    static constexpr int protocolVersion = 1;
    static constexpr double usageInterval = 3.0;
    static constexpr std::size_t maxSafariOrigins = 8;
    static constexpr std::string_view chromeBundleID = "com.google.Chrome";
    static constexpr std::string_view safariBundleID = "com.apple.Safari";

    enum class Browser { chrome, safari };
    static std::string_view toString(Browser browser);
    static std::optional<Browser> browserFromString(std::string_view text);
    static std::string_view bundleID(Browser browser);

    // The maker's signing team, from the build's settings.
    static std::string teamID();
    // The Chrome extensions whose pages are admitted: the suite's own one.
    static const std::set<std::string>& extensionIDs();
    // The Chrome extension's store page; absent in a build without one.
    static std::optional<std::string> storeURL();

    // The app's bundle identifier + ".safari".
    static std::string safariExtensionID(std::string_view appBundleID);
    // The names Safari's extension list files the suite's extension under: one per signing team,
    // a development build also the unsigned one.
    static std::set<std::string> safariEntryNames(std::string_view appBundleID);
    // The Safari web extension's normal origin: lower case, one trailing "/" dropped, and then
    // exactly "safari-web-extension://" and a UUID; absent for anything else.
    static std::optional<std::string> safariOrigin(std::string_view text);
    // The Safari origin a "register" message announces; absent for any other bytes.
    static std::optional<std::string> registeredOrigin(std::string_view message);
    // A "register" message from the suite's Chrome extension (its base URL one of
    // `extensionIDs()` under "chrome-extension://", the closing "/" optional): the extension runs
    // in Chrome or Chromium. Chrome's origins are fixed, so it registers nothing.
    static bool isChromeRegistration(std::string_view message);
    // The Origin rule of the popup door: an admitted Chrome extension, exactly, or a registered
    // Safari origin in any letter case. No Origin header is refused.
    static bool admits(const std::optional<std::string>& origin, const std::set<std::string>& safariOrigins);
    // Whether the app's bundle identifier is a development build's.
    static bool isDevelopmentBuild(std::string_view appBundleID);

    BrowserCare() = delete;
};

} // namespace kestrane
