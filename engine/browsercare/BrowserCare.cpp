/*
 * Decides which browser extensions may talk to the app, and supplies the identifiers that decision
 * rests on. A registration message is parsed as JSON and reduced to its base URL, which is then
 * matched against the known Chrome IDs or normalised into a Safari origin. Later requests go
 * through admits, which compares their origin with the same Chrome IDs and with a set of Safari
 * origins the caller keeps. Nothing here stores registrations; the only state is a constant set
 * built on first use.
 */
#include "engine/browsercare/BrowserCare.h"

#include "kestrane/BuildSettings.h"
#include "platform/Uuid.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kestrane {

namespace {

constexpr std::string_view safariScheme = "safari-web-extension://";
constexpr std::string_view chromeScheme = "chrome-extension://";

} // namespace

std::string_view BrowserCare::toString(Browser browser) {
    return browser == Browser::chrome ? "chrome" : "safari";
}

// Accepts exactly the names toString produces, case included, so "Chrome" gives no value.
std::optional<BrowserCare::Browser> BrowserCare::browserFromString(std::string_view text) {
    if (text == "chrome") return Browser::chrome;
    if (text == "safari") return Browser::safari;
    return std::nullopt;
}

std::string_view BrowserCare::bundleID(Browser browser) {
    return browser == Browser::chrome ? chromeBundleID : safariBundleID;
}

std::string BrowserCare::teamID() {
    return std::string(BuildSettings::teamID);
}

const std::set<std::string>& BrowserCare::extensionIDs() {
    static const std::set<std::string> ids{std::string(BuildSettings::chromeExtensionID)};
    return ids;
}

std::optional<std::string> BrowserCare::storeURL() {
    if (BuildSettings::chromeStoreURL.empty()) return std::nullopt;
    return std::string(BuildSettings::chromeStoreURL);
}

bool BrowserCare::isDevelopmentBuild(std::string_view appBundleID) {
    return appBundleID.ends_with(".dev");
}

std::string BrowserCare::safariExtensionID(std::string_view appBundleID) {
    return std::string(appBundleID) + ".safari";
}

// For "com.example.app.dev" the base is "com.example.app.dev.safari", listed once with the team ID
// in brackets and once with "(UNSIGNED)". Without the ".dev" ending, the unsigned name is left out
// and so does not match.
std::set<std::string> BrowserCare::safariEntryNames(std::string_view appBundleID) {
    const std::string base = safariExtensionID(appBundleID);
    std::set<std::string> names{base + " (" + teamID() + ")"};
    if (isDevelopmentBuild(appBundleID)) names.insert(base + " (UNSIGNED)");
    return names;
}

// Brings an origin to one spelling, lower case without the final slash, so that set lookups can
// compare plain strings. Only one slash is dropped, and what follows the scheme must be a UUID
// alone, with no path.
std::optional<std::string> BrowserCare::safariOrigin(std::string_view text) {
    std::string lowered(text);
    // ASCII only: a UUID and the scheme have no other letters, and anything else fails below.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (lowered.ends_with('/')) lowered.pop_back();
    if (!lowered.starts_with(safariScheme)) return std::nullopt;
    if (!Uuid::isText(std::string_view(lowered).substr(safariScheme.size()))) return std::nullopt;
    return lowered;
}

namespace {

// The base URL of a "register" message of this protocol version; absent for any other bytes.
std::optional<std::string> registeredBase(std::string_view message) {
    // The last argument turns exceptions off: malformed input yields a discarded value, which is
    // not an object and so ends at the next check.
    const auto object = nlohmann::json::parse(message, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const auto version = object.find("v");
    if (version == object.end() || !version->is_number() || *version != BrowserCare::protocolVersion)
        return std::nullopt;
    const auto type = object.find("type");
    // The string check must come before get, which throws on any other JSON type.
    if (type == object.end() || !type->is_string() || type->get<std::string>() != "register")
        return std::nullopt;
    const auto base = object.find("baseURL");
    if (base == object.end() || !base->is_string()) return std::nullopt;
    return base->get<std::string>();
}

} // namespace

std::optional<std::string> BrowserCare::registeredOrigin(std::string_view message) {
    const auto base = registeredBase(message);
    if (!base) return std::nullopt;
    return safariOrigin(*base);
}

// Unlike the Safari path, this one does not change case: scheme and ID must match exactly, after
// at most one final slash is removed.
bool BrowserCare::isChromeRegistration(std::string_view message) {
    auto base = registeredBase(message);
    if (!base || !base->starts_with(chromeScheme)) return false;
    if (base->ends_with('/')) base->pop_back();
    return extensionIDs().contains(base->substr(chromeScheme.size()));
}

// A missing origin is refused. The caller's set must hold origins in the form safariOrigin
// returns, since the lookup uses that form; an entry with capitals or a final slash would never
// match.
bool BrowserCare::admits(const std::optional<std::string>& origin,
                         const std::set<std::string>& safariOrigins) {
    if (!origin) return false;
    if (origin->starts_with(chromeScheme))
        return extensionIDs().contains(origin->substr(chromeScheme.size()));
    const auto safari = safariOrigin(*origin);
    return safari && safariOrigins.contains(*safari);
}

} // namespace kestrane
