/*
 * Finds the app bundles below the app folders, describes each from its property list and tells
 * whether an app comes with an uninstaller or a system extension that calls for the vendor's own
 * removal. For the full catalog the folders are walked first, then worker threads check each
 * bundle against the policy, record its identity and read it. Web apps are removed only after
 * that, because they are recognised by the identifier of a browser in the same catalog. The vendor
 * checks are a separate path that starts from a single app. Unreadable or incomplete input gives
 * an empty result.
 */
#include "engine/uninstaller/AppCatalog.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/ConcurrentMap.h"
#include "engine/foundation/ConcurrentWork.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/WalkedIdentity.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "engine/uninstaller/NameText.h"
#include "engine/uninstaller/VisibleFolders.h"

#include <algorithm>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;
using namespace NameText;

namespace {

bool isPackageName(const std::string& name) {
    return SafetyPolicy::bundleExtensions().count(loweredExtension(name)) > 0;
}

// Walks one level of the app folder; stops descending at the deepest app level, into packages,
// hidden folders and links.
bool walkApps(const fs::path& folder, int level, std::vector<fs::path>& found,
              const std::function<void(const fs::path&)>& onUnreadable, const std::stop_token& stop) {
    // The walk goes on past an unreadable folder. The return value speaks only of whether to
    // continue, and false ends the levels above as well.
    bool unreadable = false;
    const bool going = eachVisibleFolder(
        folder, stop,
        [&](const fs::path& item, const std::string& name) {
            // An app is collected but not entered, so apps inside another app's bundle are not
            // listed. Returning true moves on to the next sibling.
            if (item.extension() == ".app") {
                found.push_back(item);
                return true;
            }
            // Levels count from 1 for the app folder itself. A folder at maximumAppDepth still has
            // its apps collected, but its subfolders are not entered.
            if (isPackageName(name) || level >= AppCatalog::maximumAppDepth) return true;
            return walkApps(item, level + 1, found, onUnreadable, stop);
        },
        &unreadable);
    // Only folders below the starting one are reported, and the callback may be empty.
    if (unreadable && level > 1 && onUnreadable) onUnreadable(folder);
    return going;
}

// A missing value, one that is not a string and an empty string all become nothing, so callers
// need a single test.
std::optional<std::string> nonEmptyString(const std::optional<PropertyListFile::Value>& value) {
    if (!value) return std::nullopt;
    auto text = value->string();
    if (!text || text->empty()) return std::nullopt;
    return text;
}

// "<browser>.app." for each web-app browser among the identifiers, lower-cased; a web app's
// identifier starts with one of them.
std::vector<std::string> webAppPrefixes(const std::set<std::string>& ids) {
    // "com.google.Chrome" is lowered, found in the table and gives "com.google.chrome.app.". The
    // closing dot keeps an identifier such as "com.google.chrome.apple" from matching, and the
    // browser's own identifier is too short to match its prefix.
    std::vector<std::string> prefixes;
    for (const std::string& member : ids) {
        const std::string browser = UnicodeText::lower(member);
        if (AppCatalog::webAppBrowsers().count(browser)) prefixes.push_back(browser + ".app.");
    }
    return prefixes;
}

bool isWebAppOf(const std::string& id, const std::vector<std::string>& prefixes) {
    if (prefixes.empty()) return false;
    // The prefixes are lower-case already, so only the identifier has to be lowered for the
    // comparison to ignore case.
    const std::string lowered = UnicodeText::lower(id);
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& prefix) { return startsWith(lowered, prefix); });
}

// A folder lists its children in no promised order. Sorting makes the first match the same on each
// run for the callers that stop at it.
std::vector<std::string> sortedNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::path& child : LeftoverFinder::children(folder))
        names.push_back(child.filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

const std::set<std::string>& AppCatalog::webAppBrowsers() {
    // Entries must be lower-case, since identifiers are lowered before they are looked up here.
    static const std::set<std::string> browsers = {
        "com.google.chrome",         "com.google.chrome.beta",       "com.google.chrome.dev",
        "com.google.chrome.canary",  "com.microsoft.edgemac",        "com.microsoft.edgemac.beta",
        "com.microsoft.edgemac.dev", "com.microsoft.edgemac.canary", "com.brave.browser",
        "com.brave.browser.beta",    "com.brave.browser.nightly",    "org.chromium.chromium",
        "com.vivaldi.vivaldi"};
    return browsers;
}

const std::set<std::string>& AppCatalog::nestedBundleExtensions() {
    static const std::set<std::string> extensions = {"app",       "appex",          "xpc", "bundle", "plugin",
                                                     "framework", "systemextension"};
    return extensions;
}

const std::vector<std::string>& AppCatalog::infoPlistCandidates() {
    // The order is the order of preference: information takes the first candidate that reads as a
    // dictionary.
    static const std::vector<std::string> candidates = {"Contents/Info.plist", "Resources/Info.plist",
                                                        "Info.plist"};
    return candidates;
}

std::vector<fs::path> AppCatalog::appBundles(const fs::path& folder,
                                             const std::function<void(const fs::path&)>& onUnreadable,
                                             std::stop_token stop) {
    std::vector<fs::path> found;
    std::error_code error;
    // A missing folder simply has no apps. The error code overload keeps a failed lookup from
    // throwing.
    if (!fs::exists(fs::symlink_status(folder, error))) return found;
    // A stopped walk drops what it found, so that a partial list is not taken for a full one. The
    // empty result looks like that of an empty folder, so a caller has to ask the stop token to
    // tell them apart.
    if (!walkApps(folder, 1, found, onUnreadable, stop)) return {};
    return found;
}

std::optional<AppCatalog::Info> AppCatalog::information(const fs::path& bundle) {
    for (const std::string& candidate : infoPlistCandidates()) {
        // A file that does not parse, or whose root is no dictionary, gives way to the next
        // candidate instead of ending the search.
        auto document = PropertyListFile::read((bundle / candidate).string());
        if (document && document->root().isDictionary()) return document;
    }
    return std::nullopt;
}

std::optional<std::string> AppCatalog::bundleIdentifier(const fs::path& bundle) {
    const auto info = information(bundle);
    if (!info) return std::nullopt;
    return nonEmptyString(info->root()["CFBundleIdentifier"]);
}

std::string AppCatalog::name(const fs::path& url, const std::optional<Info>& info) {
    // The property list is read from disk only when the caller has not passed one.
    const std::optional<Info> read = info ? info : information(url);
    const std::string fileName = url.stem().string();
    // The display name is preferred to the bundle name, and the file name stands in for both. For
    // "Foo.app" with only the bundle name "Foo Pro" the result is "Foo Pro"; without either it is
    // "Foo".
    std::string chosen = fileName;
    if (read) {
        const auto root = read->root();
        if (auto display = root["CFBundleDisplayName"]; display && display->string())
            chosen = *display->string();
        else if (auto bundleName = root["CFBundleName"]; bundleName && bundleName->string())
            chosen = *bundleName->string();
    }
    // Format characters go first, so that spaces next to them are at the edge when trimming
    // starts. A name made only of such characters and spaces ends up empty and falls back to the
    // file name.
    std::string cleaned = UnicodeText::trimmed(UnicodeText::withoutFormatCharacters(chosen));
    return cleaned.empty() ? fileName : cleaned;
}

std::optional<fs::path> AppCatalog::executableOf(const fs::path& bundle) {
    std::error_code error;
    if (!fs::is_directory(bundle, error)) return std::nullopt;
    const auto info = information(bundle);
    if (!info) return std::nullopt;
    return executableOf(bundle, *info);
}

std::optional<fs::path> AppCatalog::executableOf(const fs::path& bundle, const Info& info) {
    const auto executable = nonEmptyString(info.root()["CFBundleExecutable"]);
    // The name comes from the bundle's own property list. Joined to a path, an absolute name would
    // replace the whole path and ".." would lead out of the bundle, so only a plain component is
    // accepted.
    if (!executable || !LeftoverFinder::isPlainComponent(*executable)) return std::nullopt;
    // The path is composed, not looked up: a result does not mean that the file exists.
    return bundle / "Contents" / "MacOS" / *executable;
}

namespace {

// Takes the groups only when the entitlement is an array of strings throughout. A single element
// of another type discards the whole list, including the groups read before it.
std::vector<std::string> groupsIn(const PropertyListFile::Value& entitlements) {
    std::vector<std::string> groups;
    const auto value = entitlements["com.apple.security.application-groups"];
    if (!value || !value->isArray()) return groups;
    for (const auto& element : value->elements()) {
        auto text = element.string();
        if (!text) return std::vector<std::string>{};
        groups.push_back(std::move(*text));
    }
    return groups;
}

} // namespace

std::vector<std::string> AppCatalog::appGroups(const fs::path& url, double limit) {
    return signedEntitlements(url, limit, std::vector<std::string>{}, groupsIn);
}

// For callers that have already read the property list: the executable is derived from it without
// reading it again.
std::vector<std::string> AppCatalog::appGroups(const fs::path& url, const Info& info, double limit) {
    std::error_code error;
    if (!fs::is_directory(url, error)) return {};
    return executableEntitlements(executableOf(url, info), limit, std::vector<std::string>{}, groupsIn);
}

std::optional<InstalledApp> AppCatalog::app(const fs::path& url, bool measuring, const fs::path& home) {
    // A single app has the workers to itself, so all of them may go to sizing. The catalog uses
    // the other overload to pass a smaller share.
    return app(url, measuring, home, ConcurrentWork::workers());
}

std::optional<InstalledApp> AppCatalog::app(const fs::path& url, bool measuring, const fs::path& home,
                                            int sizingThreads) {
    // A bundle needs to be a folder with a readable property list and an identifier that is not
    // empty; otherwise there is no app. The web-app filter can therefore rely on bundleID being
    // filled in.
    std::error_code error;
    if (!fs::is_directory(url, error)) return std::nullopt;
    const auto info = information(url);
    if (!info) return std::nullopt;
    const auto identifier = nonEmptyString(info->root()["CFBundleIdentifier"]);
    if (!identifier) return std::nullopt;
    InstalledApp app;
    app.url = url;
    app.name = name(url, info);
    app.bundleID = *identifier;
    if (auto version = info->root()["CFBundleShortVersionString"]) app.version = version->string();
    // Sizing and reading entitlements are done on request only. Without measuring, both fields
    // keep their defaults, and a size that could not be determined is recorded as 0.
    if (measuring) {
        app.size = FileSizer::allocatedSize(url, home, 2, sizingThreads).value_or(0);
        app.appGroups = appGroups(url, *info, 10);
    }
    return app;
}

std::vector<InstalledApp> AppCatalog::installedApps(const std::vector<fs::path>& folders,
                                                    const SafetyPolicy& policy, bool measuring,
                                                    std::stop_token stop) {
    // Each bundle with the app folder its walk started from.
    std::vector<std::pair<fs::path, fs::path>> bundles;
    for (const fs::path& folder : folders) {
        const std::vector<fs::path> found = appBundles(folder, {}, stop);
        // A stopped walk returns an empty list, just as a folder without apps does. The token has
        // to be asked here, or the catalog would go on without this folder's apps.
        if (stop.stop_requested()) return {};
        for (const fs::path& url : found)
            bundles.emplace_back(folder, url);
    }
    const fs::path home = policy.home();
    // The bundles already share the workers: a bundle's size is split over threads of its own only
    // while there are fewer bundles than workers, so a long catalog starts no thread per bundle.
    const int workers = ConcurrentWork::workers();
    // With 8 workers, 3 bundles get 8 / 3 = 2 threads each, while 20 bundles give 0, which is
    // raised to 1. The inner maximum avoids a division by zero when no bundle was found.
    const int sizingThreads =
        std::max(1, workers / static_cast<int>(std::max<std::size_t>(bundles.size(), 1)));
    // The function runs on several threads at once, so it must only read what it captures by
    // reference. Each call returns its own app, and the results are gathered on the calling
    // thread.
    auto read = concurrentMap(
        bundles, workers,
        // The policy resolves each bundle's path on disk: that runs on the workers too.
        [&](const std::pair<fs::path, fs::path>& bundle) -> std::optional<InstalledApp> {
            const auto& [folder, url] = bundle;
            // Refused bundles are dropped before their property list is read or their size
            // measured.
            if (!policy.canRemove(url)) return std::nullopt;
            // The bundle as the walk down from its app folder meets it, before anything of it is
            // read: an uninstall then moves this bundle or none.
            const std::optional<ItemIdentity> identity = WalkedIdentity::below({folder}, url);
            std::optional<InstalledApp> one = app(url, measuring, home, sizingThreads);
            if (one) one->identity = identity;
            return one;
        },
        stop);
    if (!read) return {};
    std::vector<InstalledApp> apps;
    for (auto& one : *read)
        if (one) apps.push_back(std::move(*one));
    // The identifiers have to be complete before the filter runs, since a web app may come before
    // its browser in the list. They are those of the apps kept so far, so a refused bundle adds no
    // prefix.
    std::set<std::string> ids;
    for (const InstalledApp& one : apps)
        ids.insert(one.bundleID);
    const std::vector<std::string> prefixes = webAppPrefixes(ids);
    std::erase_if(apps, [&](const InstalledApp& one) { return isWebAppOf(one.bundleID, prefixes); });
    // The sort is stable: apps whose names differ only in case keep the order they had before it.
    std::stable_sort(apps.begin(), apps.end(), [](const InstalledApp& a, const InstalledApp& b) {
        return UnicodeText::compareIgnoringCase(a.name, b.name) < 0;
    });
    return apps;
}

// Builds the prefixes anew on each call. To filter a whole set, withoutWebApps builds them once.
bool AppCatalog::isWebApp(const std::string& id, const std::set<std::string>& ids) {
    return isWebAppOf(id, webAppPrefixes(ids));
}

std::set<std::string> AppCatalog::withoutWebApps(const std::set<std::string>& ids) {
    const std::vector<std::string> prefixes = webAppPrefixes(ids);
    std::set<std::string> kept;
    for (const std::string& id : ids)
        if (!isWebAppOf(id, prefixes)) kept.insert(id);
    return kept;
}

std::optional<VendorUninstall> AppCatalog::vendorUninstall(const fs::path& app, const std::string& name,
                                                           const std::vector<fs::path>& appFolders) {
    // Looked up before the extensions because it is part of either answer. A filtering extension
    // decides the reason even when an uninstaller exists, and the uninstaller's path is then
    // passed along with it.
    const std::optional<fs::path> uninstaller = vendorUninstaller(app, name, appFolders);
    if (const auto reason = filteringExtensionReason(app)) return VendorUninstall{*reason, uninstaller};
    if (uninstaller) return VendorUninstall{VendorUninstall::Reason::ownUninstaller, uninstaller};
    return std::nullopt;
}

std::optional<fs::path> AppCatalog::vendorUninstaller(const fs::path& app, const std::string& name,
                                                      const std::vector<fs::path>& appFolders) {
    const fs::path folder = app.parent_path();
    // Both sides are compared in canonical form, so an app folder reached through a link is still
    // recognised as one.
    const std::string canonicalFolder = CanonicalPath::of(folder);
    const bool isAppFolder =
        std::any_of(appFolders.begin(), appFolders.end(), [&](const fs::path& appFolder) {
            return CanonicalPath::of(appFolder) == canonicalFolder;
        });
    // The shown name and the file name can differ, and an uninstaller may be named after either.
    const std::set<std::string> candidates = {UnicodeText::lower(name),
                                              UnicodeText::lower(app.stem().string())};
    const std::string own = app.filename().string();
    for (const std::string& entry : sortedNames(folder)) {
        const std::string lowered = UnicodeText::lower(entry);
        // The app's own entry is left out, so an app with "uninstall" in its name is not reported
        // as its own uninstaller.
        if (!endsWith(lowered, ".app") || lowered.find("uninstall") == std::string::npos || entry == own)
            continue;
        const bool named =
            std::any_of(candidates.begin(), candidates.end(), [&](const std::string& candidate) {
                return startsWith(lowered, candidate + " ") || startsWith(lowered, candidate + "uninstall");
            });
        // A shared app folder holds apps of many vendors, so the uninstaller's name must begin
        // with the app's: for "Foo", both "Foo Uninstaller.app" and "FooUninstaller.app" match,
        // but "Bar Uninstaller.app" does not. In any other folder the first app with "uninstall"
        // in its name is taken.
        if (!isAppFolder || named) return folder / entry;
    }
    return std::nullopt;
}

// Endpoint security outranks the other reasons and ends the search at once. Otherwise the first
// reason found in name order is kept, so a network extension followed by an endpoint security one
// gives endpoint security.
std::optional<VendorUninstall::Reason> AppCatalog::filteringExtensionReason(const fs::path& app) {
    const fs::path folder = app / "Contents" / "Library" / "SystemExtensions";
    std::optional<VendorUninstall::Reason> first;
    for (const std::string& entry : sortedNames(folder)) {
        if (!endsWith(UnicodeText::lower(entry), ".systemextension")) continue;
        const auto reason = systemExtensionReason(folder / entry);
        if (reason == VendorUninstall::Reason::endpointSecurity) return reason;
        if (!first) first = reason;
    }
    return first;
}

std::optional<VendorUninstall::Reason> AppCatalog::systemExtensionReason(const fs::path& extension) {
    // The property list is tried first, and the signed entitlements are consulted only when its
    // keys settle nothing.
    if (const auto info = PropertyListFile::read((extension / "Contents" / "Info.plist").string());
        info && info->root().isDictionary()) {
        // Only remembered during the loop, because a later key may still name endpoint security,
        // which takes precedence whatever the order of the entries.
        bool network = false;
        for (const auto& [key, value] : info->root().entries()) {
            if (startsWith(key, "NSEndpointSecurity")) return VendorUninstall::Reason::endpointSecurity;
            network = network || key == "NetworkExtension";
        }
        if (network) return VendorUninstall::Reason::networkExtension;
    }
    return signedEntitlements(
        extension, 10, std::optional<VendorUninstall::Reason>{},
        [](const PropertyListFile::Value& entitlements) -> std::optional<VendorUninstall::Reason> {
            // The presence of the key is enough; its value is not looked at. Endpoint security is
            // tested first here too, so an extension with both entitlements is reported as that.
            if (entitlements["com.apple.developer.endpoint-security.client"])
                return VendorUninstall::Reason::endpointSecurity;
            if (entitlements["com.apple.developer.networking.networkextension"])
                return VendorUninstall::Reason::networkExtension;
            return std::nullopt;
        });
}

} // namespace kestrane
