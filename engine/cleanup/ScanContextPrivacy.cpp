/*
 * Passes a scan context on to the checks for weakened settings, Wi-Fi networks and app
 * permissions, and takes permissions back. Nothing is kept between calls. The permission scan is
 * given a lookup from bundle identifier to app, built from the context's app folders.
 */
#include "engine/cleanup/ScanContextPrivacy.h"

#include "engine/cleanup/ScanContext.h"
#include "engine/uninstaller/AppCatalog.h"

#include <map>
#include <memory>

namespace kestrane::ScanContextPrivacy {

namespace fs = std::filesystem;

namespace {

// Changes only A to Z, whatever the locale; bytes of other UTF-8 letters pass through untouched.
std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The installed apps by lower-cased identifier, the first of each kept.
std::map<std::string, fs::path> appsByIdentifier(const ScanContext& context) {
    std::map<std::string, fs::path> apps;
    // emplace leaves an existing key alone, so an app in an earlier folder wins over a copy in a
    // later one. Bundles without an identifier are left out.
    for (const fs::path& folder : context.appFolders)
        for (const fs::path& bundle : AppCatalog::appBundles(folder))
            if (const auto identifier = AppCatalog::bundleIdentifier(bundle))
                apps.emplace(asciiLower(*identifier), bundle);
    return apps;
}

} // namespace

std::vector<WeakenedSetting> weakenedSettings(const ScanContext& context) {
    return WeakenedSettings::live(context.home);
}

std::vector<WiFiNetwork> wifiNetworks(const ScanContext& /*context*/,
                                      const std::optional<std::string>& busAddress) {
    return WiFiNetworks::live(busAddress);
}

PermissionsScan appPermissions(const ScanContext& context) {
    // The app folders are walked once, at the first grant that needs an app.
    std::optional<std::map<std::string, fs::path>> apps;
    const auto resolve = [&](const std::string& bundleID) -> std::optional<fs::path> {
        if (!apps) apps = appsByIdentifier(context);
        // Compared ignoring ASCII case, as the system's register of apps does.
        const auto found = apps->find(asciiLower(bundleID));
        if (found == apps->end()) return std::nullopt;
        return found->second;
    };
    return AppPermissions::scan(context.home, context.systemRoot, resolve,
                                ScanContext::confstrFolder(ScanContext::darwinUserTempDir));
}

AppPermissions::RevokeResults revokePermissions(const ScanContext& /*context*/,
                                                const std::vector<AppPermission>& permissions,
                                                const MaintenanceRunner::Steps& steps, std::stop_token stop) {
    AppPermissions::RevokeResults results;
    // The loop does not look at `stop` itself but hands it to each run, so the results hold one
    // entry per permission, in the order given.
    for (const AppPermission& permission : permissions)
        results.emplace_back(permission,
                             MaintenanceRunner::run(AppPermissions::revokeTask(permission), steps, stop));
    return results;
}

} // namespace kestrane::ScanContextPrivacy
