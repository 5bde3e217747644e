#pragma once

#include "engine/foundation/CodeFiles.h"
#include "engine/foundation/InstalledApp.h"
#include "engine/foundation/MachOFile.h"
#include "engine/foundation/PropertyListFile.h"
#include "engine/uninstaller/SpotlightApps.h"
#include "engine/uninstaller/VendorUninstall.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

class SafetyPolicy;

// The installed apps, the small bundle readers the engine shares, and what the system knows about
// the apps (vendor cases, generations, copies and namesakes, the Spotlight index). Stateless; every
// member may be called from any thread.
class AppCatalog {
public:
    using Path = std::filesystem::path;
    using Info = PropertyListFile::Document;

    AppCatalog() = delete;

    // The deepest level below an app folder (its own items are level 1) where apps are looked for.
    static constexpr int maximumAppDepth = 3;
    // Lower-cased identifiers of the browsers whose web-app shims are hidden.
    static const std::set<std::string>& webAppBrowsers();
    // Lower-cased extensions of folders that are bundles of their own.
    static const std::set<std::string>& nestedBundleExtensions();
    // Where a bundle's information property list may lie, tried in this order.
    static const std::vector<std::string>& infoPlistCandidates();

    // --- Catalog ---

    // The apps of the folders the policy lets the user remove, sorted by name (folder order, then
    // walk order among equal names). Measuring adds sizes and app groups. Empty when stopped.
    static std::vector<InstalledApp> installedApps(const std::vector<Path>& folders,
                                                   const SafetyPolicy& policy, bool measuring,
                                                   std::stop_token stop = {});
    // The app bundles at levels 1 to 3 below the folder, never inside a package nor through a link
    // nor in hidden folders, in walk order. Empty when stopped.
    static std::vector<Path> appBundles(const Path& folder,
                                        const std::function<void(const Path&)>& onUnreadable = {},
                                        std::stop_token stop = {});
    static std::optional<InstalledApp> app(const Path& url, bool measuring, const Path& home);
    // The same, sizing the bundle on at most `sizingThreads` threads.
    static std::optional<InstalledApp> app(const Path& url, bool measuring, const Path& home,
                                           int sizingThreads);
    // The display name: display name, bundle name or file name, without format characters.
    static std::string name(const Path& url, const std::optional<Info>& info = std::nullopt);
    // The first candidate information property list that is a dictionary.
    static std::optional<Info> information(const Path& bundle);
    static std::optional<std::string> bundleIdentifier(const Path& bundle);
    static bool isWebApp(const std::string& id, const std::set<std::string>& ids);
    static std::set<std::string> withoutWebApps(const std::set<std::string>& ids);
    // The application groups of the bundle's signed entitlements; empty when unreadable in time.
    static std::vector<std::string> appGroups(const Path& url, double limit);
    // The same for a bundle whose information property list was already read.
    static std::vector<std::string> appGroups(const Path& url, const Info& info, double limit);

    // --- Vendor uninstallers and system extensions ---

    static std::optional<VendorUninstall> vendorUninstall(const Path& app, const std::string& name,
                                                          const std::vector<Path>& appFolders);
    static std::optional<Path> vendorUninstaller(const Path& app, const std::string& name,
                                                 const std::vector<Path>& appFolders);
    // The filtering system extension the app brings (endpoint security wins); never ownUninstaller.
    static std::optional<VendorUninstall::Reason> filteringExtensionReason(const Path& app);
    static bool hostsFilteringSystemExtension(const Path& app) {
        return filteringExtensionReason(app).has_value();
    }
    static std::optional<VendorUninstall::Reason> systemExtensionReason(const Path& extension);
    // The reader's answer over the entitlements embedded in the bundle's executable, read within
    // `limit` seconds and only when the executable may be read; `otherwise` for anything missing.
    template <class T, class Reader>
    static T signedEntitlements(const Path& bundle, double limit, T otherwise, Reader reader) {
        return executableEntitlements(executableOf(bundle), limit, otherwise, reader);
    }
    template <class T, class Reader>
    static T executableEntitlements(const std::optional<Path>& executable, double limit, T otherwise,
                                    Reader reader) {
        if (!executable || !CodeFiles::mayBeRead(*executable)) return otherwise;
        return CodeFiles::inTime(limit, otherwise, [executable = *executable, otherwise, reader]() -> T {
            const std::optional<std::string> bytes = MachOFile::entitlements(executable);
            if (!bytes) return otherwise;
            const std::optional<Info> entitlements = PropertyListFile::parse(*bytes);
            if (!entitlements || !entitlements->root().isDictionary()) return otherwise;
            return reader(entitlements->root());
        });
    }
    // The bundle's executable (Contents/MacOS/<CFBundleExecutable>).
    static std::optional<Path> executableOf(const Path& bundle);
    static std::optional<Path> executableOf(const Path& bundle, const Info& info);

    // --- Generations, copies and namesakes ---

    struct Generation {
        std::vector<std::string> stem;
        std::optional<int> number;
        explicit Generation(const InstalledApp& app);
    };

    struct NamesakeIndex {
        struct Entry {
            Path url;
            std::string id;
            bool isScanned = false;
        };
        std::vector<Entry> entries;
        std::map<std::string, std::vector<std::size_t>> bySpelling;

        NamesakeIndex(const std::vector<InstalledApp>& apps, const std::map<Path, std::string>& locations);

    private:
        void add(Entry entry, const std::set<std::string>& spellings);
    };

    // Older identifier -> the identifier of the app that took its place.
    static const std::map<std::string, std::string>& familyMoves();
    static std::optional<int> majorVersion(const std::optional<std::string>& version);
    static bool replaces(const InstalledApp& newer, const InstalledApp& older);
    // Older app's location -> the app that replaces it.
    static std::map<Path, InstalledApp> successors(const std::vector<InstalledApp>& apps);
    // Not in a Trash, not inside another bundle, present, and on a writable volume.
    static bool isInstalledElsewhere(const Path& bundle);
    static std::vector<Path> copies(const InstalledApp& app, const std::map<Path, std::string>& locations);
    static std::set<std::string> spellings(const std::vector<std::string>& names);
    static std::vector<Path> namesakes(const InstalledApp& app, const NamesakeIndex& index);

    // --- The Spotlight index ---

    // The system's query tool ("/usr/bin/mdfind"), killed at the limit; empty without an answer.
    static SpotlightApps spotlightApps(const Path& mdfind, double limit, std::stop_token stop = {});
    static bool spotlightCovers(const std::vector<InstalledApp>& apps, const std::set<std::string>& known);
    static std::set<std::string> names(const std::vector<InstalledApp>& apps, const SpotlightApps& spotlight);
    // The known identifiers plus those of every bundle nested in the outermost app locations.
    static std::set<std::string> orphanOwners(const std::vector<Path>& appURLs,
                                              const std::set<std::string>& known, std::stop_token stop = {});
};

} // namespace kestrane
