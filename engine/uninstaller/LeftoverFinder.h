#pragma once

#include "engine/foundation/HomeFolderCatalog.h"
#include "engine/foundation/InstalledApp.h"
#include "engine/foundation/ScanItem.h"
#include "engine/startup/LoginItem.h"
#include "engine/uninstaller/Leftover.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

class LeftoverSnapshot;

// Finds what an app leaves behind, and what apps that are gone left behind. A value record of
// configuration: the scan context fills it from its own fields; nothing is cached between calls.
// Every search only reads, never reports an error (what cannot be read is absent) and may run on
// any thread.
class LeftoverFinder {
public:
    using Path = std::filesystem::path;
    // Whether the system knows an installed app with the bundle identifier; callable from any thread.
    using KnowsApp = std::function<bool(const std::string&)>;

    Path home = {};
    Path systemRoot = {};
    // The application folders; by default "/Applications" and the home's "Applications".
    std::vector<Path> appFolders = {};
    // The user's cache folder and private temporary folder, searched like Library folders.
    std::vector<Path> userFolders = {};
    // Without an answer the finder takes no app as installed.
    KnowsApp knowsApp = [](const std::string&) { return false; };
    bool searchesHomeFolders = false;
    // Bundle identifier -> home-relative folders of that app; the catalog as it stands when the
    // finder is made.
    std::map<std::string, std::vector<std::string>> homeFolders = HomeFolderCatalog::paths();

    LeftoverFinder() = default;
    // Without app folders: "/Applications" and "Applications" in the home, in this order.
    LeftoverFinder(Path home, Path systemRoot, std::optional<std::vector<Path>> appFolders,
                   std::vector<Path> userFolders, KnowsApp knowsApp);

    // --- Leftovers of an installed app ---

    // Everything the app left outside its bundle, largest first (then by path). Copies and
    // namesakes add their notes and mark what they may share.
    std::vector<Leftover> leftovers(const InstalledApp& app, const std::set<std::string>& installedBundleIDs,
                                    const std::vector<Path>& copies = {},
                                    const std::vector<Path>& namesakes = {}, std::stop_token stop = {}) const;
    // The same search over a snapshot of the searched folders taken for this finder: the same
    // leftovers, found by lookups in the snapshot instead of listing the folders again.
    std::vector<Leftover> leftovers(const InstalledApp& app, const std::set<std::string>& installedBundleIDs,
                                    const std::vector<Path>& copies, const std::vector<Path>& namesakes,
                                    std::stop_token stop, const LeftoverSnapshot* snapshot) const;
    // The installed identifiers as the searches compare them, lowered once for every search of a
    // listing instead of once per search (which grew with the square of the app count).
    class InstalledIDs {
    public:
        explicit InstalledIDs(const std::set<std::string>& ids);
        const std::vector<std::string>& lowered() const { return lowered_; }

    private:
        std::vector<std::string> lowered_;
    };
    std::vector<Leftover> leftovers(const InstalledApp& app, const InstalledIDs& installed,
                                    const std::vector<Path>& copies, const std::vector<Path>& namesakes,
                                    std::stop_token stop, const LeftoverSnapshot* snapshot) const;
    // The entry as a walk down from the finder's own folders (the home, the user folders, the
    // system root) meets it, which a found leftover carries to its removal; absent when the walk
    // does not reach it.
    std::optional<ItemIdentity> walkedIdentity(const Path& url) const;
    // The entries of a folder, not recursive, hidden ones included; an unreadable folder has none.
    static std::vector<Path> children(const Path& folder);
    // children() of home/Library/<relative>.
    std::vector<Path> entries(const std::string& relative) const;
    static const std::vector<std::string>& oneLevelFolders();
    // Whether a user folder is the private temporary one (the Mac's "T", here "kestrane-<uid>").
    static bool isTemporaryFolder(const Path& folder);

    // --- Start items ---

    // The job's absolute program ("Program", else the first of "ProgramArguments").
    static std::optional<std::string> program(const Path& jobPlist);
    // Lower-cased "AssociatedBundleIdentifiers" of a "*.plist" job.
    static std::set<std::string> associatedBundleIDs(const Path& jobPlist);
    // Lower-cased names of the helper tools the app declares ("SMPrivilegedExecutables").
    static std::set<std::string> privilegedExecutables(const Path& app);
    // The helper tools and jobs that must be chosen together with the leftover, in discovery order.
    static std::vector<Leftover> startPartners(const Leftover& leftover, const std::vector<Leftover>& among);
    static std::optional<Leftover> loginItem(const InstalledApp& app,
                                             const std::optional<std::vector<LoginItem>>& items);
    // The app's tile in the Dock, from the Dock's exported preferences; nothing without them.
    static std::optional<Leftover> dockTile(const InstalledApp& app,
                                            const std::optional<std::vector<std::uint8_t>>& preferences);
    // The entries of the system's LaunchAgents, then LaunchDaemons.
    std::vector<Path> systemJobs() const;

    // --- Matching rules ---

    struct Match {
        bool byID = false;
        bool byName = false;
        bool operator==(const Match&) const = default;
    };
    struct Derived {
        std::vector<std::string> all;
        std::string key;
        bool operator==(const Derived&) const = default;
    };

    static const std::vector<std::string>& suffixes();
    static const std::set<std::string>& teamFollowers();
    static const std::set<std::string>& helperEndings();
    static const std::set<std::string>& hostingPrefixes();
    static const std::set<std::string>& helperBundleExtensions();
    static const std::set<std::string>& helperFreeExtensions();
    static const std::set<std::string>& helperFreeFolders();

    static bool belongs(const std::string& name, const std::string& id);
    static Match match(const std::string& entry, const std::string& id,
                       const std::optional<std::string>& name);
    static bool isPreference(const std::string& entry, const std::string& id,
                             const std::optional<std::string>& name);
    static std::vector<std::string> nameParts(const std::string& text);
    static std::set<std::string> nameVariants(const std::string& name);
    static std::string compact(const std::string& text);
    static std::string comparableIdentifier(const std::string& text);
    static std::optional<std::string> withoutTeam(const std::string& id);
    static std::optional<std::string> withoutHelperEnding(const std::string& id);
    static Derived derivedIdentifiers(const std::string& id);
    static std::optional<std::string> vendor(const std::string& id);
    static bool isPlainComponent(const std::string& text);
    // Identifiers of the app's nested helper bundles of its own vendor that are not installed as
    // apps themselves, sorted.
    static std::vector<std::string> helperIdentifiers(const Path& app, const std::string& id,
                                                      const std::vector<Path>& appFolders,
                                                      std::stop_token stop = {});
    // Whether, after some occurrence of `needle` in the lower-cased entry, the rest holds a digit
    // (a numbered sibling). The rest ends with the stem when the occurrence ends inside it.
    static bool digitGuardFires(const std::string& loweredEntry, const std::string& loweredStem,
                                const std::string& needle);

    // --- Vendor folders, known user data, browser profiles and containers ---

    // Vendor prefix -> the name of the installed app of that vendor that sorts first.
    static std::map<std::string, std::string> vendorApps(const std::vector<InstalledApp>& apps);
    // The catalog's apps whose home folders hold the user's own data.
    static const std::map<std::string, std::vector<std::string>>& knownUserData();
    static const std::set<std::string>& installerExtensions();
    static bool isInstaller(const std::string& stem, const std::string& name);
    static bool isBrowserProfile(const Path& folder);
    // The absolute app path a sandbox container's metadata names.
    static std::optional<std::string> containerApp(const Path& container);
    // A folder, not a link to one.
    static bool isRealFolder(const Path& url);
    static bool isDirectory(const Path& url);

    // --- Orphans ---

    // The leftovers of apps that are gone, one group per reduced identifier, largest first; nothing
    // once the stop is requested.
    std::vector<OrphanGroup> orphans(const std::set<std::string>& installedBundleIDs,
                                     const std::set<std::string>& installedAppNames,
                                     const std::map<std::string, std::string>& vendorApps,
                                     std::stop_token stop = {}) const;
    // Preference files, then containers whose app is gone, with the identifier each stands for.
    std::vector<std::pair<Path, std::string>> orphanCandidates(std::stop_token stop = {}) const;
    bool hasApp(const std::string& namedAfter) const;
    static bool isInstalled(const std::vector<std::string>& derived, const std::set<std::string>& installed);
    static bool namesInstalledApp(const std::string& id, const std::set<std::string>& names);
    // The canonical paths a launch job's values name.
    std::vector<std::string> namedPaths(const Path& jobPlist) const;
    // Every canonical path some launch job names; nothing once the stop is requested.
    std::vector<std::string> heldPaths(std::stop_token stop = {}) const;
    // The items a launch job names, or that hold something a job names.
    std::vector<ScanItem> held(const std::vector<ScanItem>& items) const;
};

} // namespace kestrane
