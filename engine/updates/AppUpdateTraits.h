#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace kestrane {

// What an app's bundle says about its updates: its appcast feed, its build number, whether it
// came from the App Store and whether it embeds the appcast update framework. Reading never fails
// and never writes; whatever cannot be read is absent or false.
struct AppUpdateTraits {
    // An http or https address with a host.
    std::optional<std::string> feedURL = std::nullopt;
    std::optional<std::string> buildVersion = std::nullopt;
    bool hasAppStoreReceipt = false;
    bool usesSparkle = false;

    bool operator==(const AppUpdateTraits&) const = default;

    static AppUpdateTraits read(const std::filesystem::path& bundle);
    static AppUpdateTraits read(const std::filesystem::path& bundle, bool appleSilicon);
    // The trimmed text when it is an http or https address with a host.
    static std::optional<std::string> webURL(const std::string& text);
    // The built-in feeds of a few apps whose bundles name no usable one.
    static std::optional<std::string> knownFeed(const std::string& bundleID, bool appleSilicon);
    static const std::set<std::string>& sparkleInfoKeys();
    // The machine runs 64-bit Arm code natively.
    static bool isAppleSilicon();
};

} // namespace kestrane
