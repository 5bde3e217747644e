#pragma once

// Only what the fields hold by value is included; the rest is declared (the cleaner, the probes
// and the Intel-code checks are held as shared values), so the many units that take a context do
// not compile the policies, stores and services they never touch.
#include "engine/cleanup/FinderReply.h"
#include "engine/cleanup/RunningApps.h"
#include "engine/cleanup/ScanPlaces.h"
#include "engine/foundation/CleanupResult.h"
#include "engine/foundation/CommandResult.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/foundation/ScanItem.h"
#include "engine/foundation/SharedValue.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

class Cleaner;
class CleanupHistory;
class ExtensionSystem;
class ICloudDrive;
class LeftoverFinder;
class PrivilegedService;
class ProtectedLabels;
class StorageHistory;
class SystemSafetyPolicy;
struct IntelCodeMac;
struct MaintenanceProbes;
struct MaintenanceTask;
struct PromisedStop;

// The environment every scanner, finder and action of the engine receives: where the home, the
// app folders and the system root are, how items reach the Trash, where the history lives, and
// how the engine reaches the system's services. Every system dependency is a field, so a context
// can be built over a fixture tree with substitutes; the app builds its one real context with
// live(). A value: copies are cheap and may cross threads; the shared stores guard themselves.
//
// Build a context other than the live one with designated initializers; `cleaner`, `history`,
// `iCloud` and `extensionSystem` must be given, everything else has its default.
class ScanContext {
public:
    // Whether a bundle identifier names an installed app (LeftoverFinder::KnowsApp).
    using KnowsApp = std::function<bool(const std::string&)>;
    // The listing of the system's extensions; nothing when it cannot be read. Any thread.
    using ReadSystemExtensions = std::function<std::optional<std::string>()>;
    // The removal of items in system folders (SystemRemoval::removeSystemItems): the items, the
    // policy that judges them, the promised stops of their launch jobs and the command text the
    // user confirmed.
    using SystemRemoval = std::function<CleanupResult(
        const ScanContext&, const std::vector<ScanItem>&, const SystemSafetyPolicy&,
        const std::vector<PromisedStop>&, const std::optional<std::string>&)>;
    // The run step of the privileged remover.
    using PrivilegedRun = std::function<CommandResult(const MaintenanceTask&, std::stop_token)>;
    // The privileged helper that may hand an app bundle to this user before it is moved (see
    // AppMoves::moveAppThroughHelper), or null when there is none for the bundle.
    using PrivilegedServiceFor =
        std::function<std::shared_ptr<PrivilegedService>(const std::filesystem::path&)>;
    // Asks Finder to move one item to the Trash (FinderTrash::Ask).
    using AskFinder = std::function<FinderReply(const std::filesystem::path&, std::stop_token)>;

    // Fixed once built.
    std::filesystem::path home;
    std::vector<std::filesystem::path> appFolders;
    std::filesystem::path systemRoot;
    // The running apps and processes the scans spare; live: this machine's.
    RunningApps runningApps = RunningApps::live();

    SharedValue<Cleaner> cleaner;
    // Shared per history file.
    std::shared_ptr<CleanupHistory> history;
    std::shared_ptr<ICloudDrive> iCloud;
    std::shared_ptr<ExtensionSystem> extensionSystem;

    // Further per-user folders for the home-side policy: in the live context the user's cache
    // folder and private temporary folder.
    std::vector<std::filesystem::path> userFolders = {};
    // The user's cache folder; handed to the AI-tool finder.
    std::optional<std::filesystem::path> macCacheFolder = std::nullopt;
    KnowsApp knowsApp = [](const std::string&) { return false; };
    // The system's search-index query tool that lists the app bundles; this platform has none, so
    // the live answer is empty.
    std::filesystem::path spotlightTool = "/usr/bin/mdfind";
    AskFinder askFinder = &ScanContext::liveAskFinder;
    // Whether Finder can be asked at all: an app with a system extension leaves only through it.
    // Live: its script runner is installed, which this platform's is not.
    std::function<bool()> finderAnswers = &ScanContext::liveFinderAnswers;
    ReadSystemExtensions readSystemExtensions = &ScanContext::liveSystemExtensions;

    // The services below reach the system; each default is the live one, and a context over a
    // fixture tree replaces what its test must not run for real.
    SystemRemoval systemRemoval = &ScanContext::liveSystemRemoval;
    PrivilegedRun privilegedRun = &ScanContext::livePrivilegedRun;
    // Live: the app's one handle (Privileged::service()), for a readable bundle of another account
    // only: the helper's job hands the bundle to this user, which a bundle of the user's own does
    // not need.
    PrivilegedServiceFor privilegedService = &ScanContext::livePrivilegedService;
    // The state of the machine the maintenance features ask (Spotlight, power, tunnels, Mail).
    SharedValue<MaintenanceProbes> probes = liveMaintenanceProbes();
    // The Mac the Intel-code removal works on (Apple silicon, signatures, Gatekeeper).
    SharedValue<IntelCodeMac> intelCodeMac = liveIntelCodeMac();

    // The real context of the running user, built anew on every call. Never fails.
    static ScanContext live();

    // The home, the app folders, the system root and the user folders.
    ScanPlaces places() const;
    // A fresh home-side policy over home, app folders, the AI tool's temporary root and the user
    // folders.
    SafetyPolicy policy() const;
    // The junk policy for the system folders below the system root.
    SystemSafetyPolicy systemPolicy() const;
    SystemSafetyPolicy uninstallerPolicy() const;
    // Plug-ins and launch items in the system's folders.
    SystemSafetyPolicy extensionPolicy() const;
    ProtectedLabels protectedLabels() const;
    LeftoverFinder leftoverFinder() const;
    // The context's probes.
    MaintenanceProbes maintenanceProbes() const;
    // A new handle on the storage history beside the clean-up history's file.
    StorageHistory storageHistory() const;

    // The path as the screens show it: "~" for the home, "~/…" inside it, the path below the
    // system root, or the canonical path.
    std::string displayPath(const std::filesystem::path& url) const;

    // "<systemRoot>/private/tmp/claude-<real uid>": the AI coding tool's per-user temporary folder.
    static std::filesystem::path claudeTempRoot(const std::filesystem::path& systemRoot);

    // The names of the two per-user folders, as the Mac's configuration strings number them.
    static constexpr int darwinUserTempDir = 65537;
    static constexpr int darwinUserCacheDir = 65538;

    // One per-user folder by its configuration name: the cache folder is $XDG_CACHE_HOME; the
    // temporary folder is the user's private folder "kestrane-<uid>" in $TMPDIR (or /tmp), made
    // with mode 0700 and used only while it is a real folder of this user that nobody else may
    // enter. Any other name, or a folder that cannot be had safely, gives nothing.
    static std::optional<std::filesystem::path> confstrFolder(int name);
    // A configuration value as bytes: up to the first zero byte (all of them when there is none),
    // decoded as UTF-8 with invalid sequences repaired; a folder only when it begins with "/".
    static std::optional<std::filesystem::path> folderFromConfigurationValue(std::string_view bytes);
    // The cache folder, then the temporary folder, each when it exists.
    static std::vector<std::filesystem::path> liveUserFolders();
    static std::vector<std::filesystem::path>
    liveUserFolders(const std::function<std::optional<std::filesystem::path>(int)>& folder);

    // The live listing behind readSystemExtensions: the system extension state's reader.
    static std::optional<std::string> liveSystemExtensions();
    // The live services behind systemRemoval, privilegedRun and privilegedService.
    static CleanupResult liveSystemRemoval(const ScanContext& context, const std::vector<ScanItem>& items,
                                           const SystemSafetyPolicy& policy,
                                           const std::vector<PromisedStop>& stopping,
                                           const std::optional<std::string>& confirmed);
    static CommandResult livePrivilegedRun(const MaintenanceTask& task, std::stop_token stop);
    static std::shared_ptr<PrivilegedService> livePrivilegedService(const std::filesystem::path& app);
    // The live services behind askFinder, probes and intelCodeMac.
    static FinderReply liveAskFinder(const std::filesystem::path& item, std::stop_token stop);
    static bool liveFinderAnswers();
    static SharedValue<MaintenanceProbes> liveMaintenanceProbes();
    static SharedValue<IntelCodeMac> liveIntelCodeMac();
    // The service for a readable bundle of another account, else null.
    static std::shared_ptr<PrivilegedService>
    forBundleOfAnotherAccount(std::shared_ptr<PrivilegedService> service, const std::filesystem::path& app);

    // Whether this context's privileged work goes through the helper rather than a password
    // prompt: its service answers for the system root, or the app's one handle is there.
    bool reachesHelper() const;
};

} // namespace kestrane
