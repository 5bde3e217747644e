/*
 * Builds the live environment of the engine and derives policies, finders and stores from the
 * fields of whatever context it is called on. live() first gathers the user folders, makes one
 * policy from them, and takes the home and the app folders from that policy, so the cleaner and
 * the context agree. The derived objects are built from the fields when asked for, so a context
 * over a fixture tree gets ones for its own root. The static live functions mostly forward to a
 * system service and stand behind the callable fields.
 */
#include "engine/cleanup/ScanContext.h"

#include "engine/cleanup/Cleaner.h"
#include "engine/cleanup/FinderTrash.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/cleanup/SystemRemoval.h"
#include "engine/extensions/LiveExtensionSystem.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/PluginScanner.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/foundation/UserHome.h"
#include "engine/history/CleanupHistory.h"
#include "engine/maintenance/IntelCodeChecks.h"
#include "engine/maintenance/MaintenanceProbes.h"
#include "engine/privileged/MaintenanceRunner.h"
#include "engine/privileged/Privileged.h"
#include "engine/privileged/PrivilegedService.h"
#include "engine/startup/ProtectedLabels.h"
#include "engine/storage/LiveICloudDrive.h"
#include "engine/storage/StorageHistory.h"
#include "engine/uninstaller/LaunchServices.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "engine/uninstaller/SystemExtensionState.h"
#include "platform/Trash.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace kestrane {

// The header only declares LeftoverFinder and so spells this callable type a second time; the
// check stops the build if the two drift apart, as leftoverFinder() hands one over as the other.
static_assert(std::is_same_v<ScanContext::KnowsApp, LeftoverFinder::KnowsApp>);

namespace fs = std::filesystem;

namespace {

std::string canonicalText(const fs::path& path) {
    return CanonicalPath::of(path);
}

} // namespace

ScanContext ScanContext::live() {
    std::vector<fs::path> folders = liveUserFolders();
    const fs::path tempRoot = claudeTempRoot("/");
    SafetyPolicy policy(UserHome::url(), std::nullopt, tempRoot, folders);
    const fs::path home = policy.home();

    // There has to be a path even when no live file is found: the history is opened on it, and the
    // store of disabled login items is placed in its parent folder.
    fs::path historyFile;
    if (const auto file = CleanupHistory::liveFile())
        historyFile = *file;
    else
        historyFile = UserHome::dataHome() / WidgetSummary::folderName / CleanupHistory::fileName;
    auto history = CleanupHistory::at(historyFile, Trash::homeTrash(home),
                                      [] { return WidgetSummary::writableFolder(); });

    // The policy was built from `folders` before this point, because the initializer moves the
    // list away into userFolders.
    ScanContext context{
        .home = home,
        .appFolders = policy.appFolders(),
        .systemRoot = "/",
        .cleaner = Cleaner(policy),
        .history = std::move(history),
        .iCloud = std::make_shared<LiveICloudDrive>(home, &LiveICloudDrive::defaultEvictor),
        .extensionSystem = std::make_shared<LiveExtensionSystem>(
            home, ExtensionTools::live(),
            DisabledLoginItemsStore(historyFile.parent_path() / DisabledLoginItemsStore::fileName)),
        .userFolders = std::move(folders),
        .macCacheFolder = confstrFolder(darwinUserCacheDir),
        .knowsApp = &LaunchServices::knowsApp,
        .askFinder = &ScanContext::liveAskFinder,
        .readSystemExtensions = &ScanContext::liveSystemExtensions,
    };
    return context;
}

ScanPlaces ScanContext::places() const {
    return ScanPlaces{home, appFolders, systemRoot, userFolders};
}

SafetyPolicy ScanContext::policy() const {
    return places().policy();
}

SafetyPolicy ScanPlaces::policy() const {
    // The temporary root is worked out from systemRoot each time, so a fixture root gets its own
    // folder below it, and "/" gives the same one that live() passed to the cleaner's policy.
    return SafetyPolicy(home, appFolders, ScanContext::claudeTempRoot(systemRoot), userFolders);
}

// The other two members are made from context_, so it must be declared before them in the class.
// runningApps_ shares ownership of the whole context while pointing at one field, which keeps the
// context alive as long as that pointer is held.
HeldContext::HeldContext(ScanContext context)
    : context_(std::make_shared<const ScanContext>(std::move(context))),
      places_(std::make_shared<const ScanPlaces>(context_->places())),
      // The context's own field, not a copy: a substitute's callables keep their one state.
      runningApps_(context_, &context_->runningApps) {}

bool HeldContext::reachesHelper() const {
    return context_->reachesHelper();
}

HeldContext HeldContext::live() {
    return ScanContext::live();
}

SystemSafetyPolicy ScanContext::systemPolicy() const {
    SystemSafetyPolicy policy(CanonicalPath::of(systemRoot), SystemSafetyPolicy::junkRoots(), false, {});
    policy.setKind(SystemSafetyPolicy::Kind::junk);
    return policy;
}

SystemSafetyPolicy ScanContext::uninstallerPolicy() const {
    return SystemSafetyPolicy::uninstaller(systemRoot);
}

SystemSafetyPolicy ScanContext::extensionPolicy() const {
    SystemSafetyPolicy policy(CanonicalPath::of(systemRoot), PluginScanner::systemRoots(), false, {});
    policy.setKind(SystemSafetyPolicy::Kind::extensions);
    return policy;
}

ProtectedLabels ScanContext::protectedLabels() const {
    return ProtectedLabels::read(systemRoot);
}

LeftoverFinder ScanContext::leftoverFinder() const {
    LeftoverFinder finder;
    finder.home = home;
    finder.systemRoot = systemRoot;
    finder.appFolders = appFolders;
    finder.userFolders = userFolders;
    // Calling an empty std::function throws, so a context whose knowsApp was cleared gets one that
    // knows no app.
    finder.knowsApp = knowsApp ? knowsApp : KnowsApp([](const std::string&) { return false; });
    finder.searchesHomeFolders = false;
    finder.homeFolders = HomeFolderCatalog::paths();
    return finder;
}

StorageHistory ScanContext::storageHistory() const {
    // Needs a non-null `history`, whose file decides the folder; only the file name differs
    // between the two stores.
    return StorageHistory(history->file().parent_path() / StorageHistory::fileName);
}

FinderReply ScanContext::liveAskFinder(const fs::path& item, std::stop_token stop) {
    return FinderTrash::askFinder(item, stop);
}

bool ScanContext::liveFinderAnswers() {
    return FinderTrash::isReachable();
}

// Defined here because the header uses it as a field default while MaintenanceProbes is only
// declared there.
SharedValue<MaintenanceProbes> ScanContext::liveMaintenanceProbes() {
    return MaintenanceProbes::live();
}

SharedValue<IntelCodeMac> ScanContext::liveIntelCodeMac() {
    return IntelCodeMac::live();
}

MaintenanceProbes ScanContext::maintenanceProbes() const {
    return *probes;
}

std::string ScanContext::displayPath(const fs::path& url) const {
    return ScanPlaces::displayPath(url, home, systemRoot);
}

std::string ScanPlaces::displayPath(const fs::path& url) const {
    return displayPath(url, home, systemRoot);
}

// The home is tried before the system root, so a home that lies below a fixture root still shows
// as "~".
std::string ScanPlaces::displayPath(const fs::path& url, const fs::path& home, const fs::path& systemRoot) {
    const std::string p = canonicalText(url);
    const std::string h = canonicalText(home);
    if (p == h) return "~";
    // The character after the prefix must be a slash: with the home /home/a, /home/a/x becomes
    // ~/x, while /home/ab is left alone.
    if (p.size() > h.size() && p.compare(0, h.size(), h) == 0 && p[h.size()] == '/')
        return "~" + p.substr(h.size());
    const std::string r = canonicalText(systemRoot);
    // With the root /t/root, /t/root/usr shows as /usr, and the root itself stays whole. With the
    // root "/", the next character of /usr is "u", so the path falls through and is returned in
    // full.
    if (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/')
        return p.substr(r.size());
    return p;
}

fs::path ScanContext::claudeTempRoot(const fs::path& systemRoot) {
    // The right-hand part must stay relative, as an absolute one would replace systemRoot. For the
    // user id 1000 below "/" this gives /private/tmp/claude-1000.
    return systemRoot / "private/tmp" / ("claude-" + std::to_string(::getuid()));
}

std::optional<fs::path> ScanContext::confstrFolder(int name) {
    switch (name) {
    case darwinUserCacheDir:
        return UserHome::privateCacheFolder();
    case darwinUserTempDir:
        return UserHome::privateTempFolder();
    default:
        return std::nullopt;
    }
}

std::optional<fs::path> ScanContext::folderFromConfigurationValue(std::string_view bytes) {
    return UserHome::folderFromConfigurationValue(bytes);
}

std::vector<fs::path> ScanContext::liveUserFolders() {
    return liveUserFolders(&ScanContext::confstrFolder);
}

std::vector<fs::path>
ScanContext::liveUserFolders(const std::function<std::optional<fs::path>(int)>& folder) {
    std::vector<fs::path> folders;
    for (const int name : {darwinUserCacheDir, darwinUserTempDir}) {
        const auto found = folder(name);
        std::error_code error;
        // The error code keeps an unreadable folder from throwing; it then counts as no directory
        // and is left out. A link to a directory passes, since the test follows links.
        if (found && fs::is_directory(*found, error)) folders.push_back(*found);
    }
    return folders;
}

std::optional<std::string> ScanContext::liveSystemExtensions() {
    return SystemExtensionState::readList();
}

CleanupResult ScanContext::liveSystemRemoval(const ScanContext& context, const std::vector<ScanItem>& items,
                                             const SystemSafetyPolicy& policy,
                                             const std::vector<PromisedStop>& stopping,
                                             const std::optional<std::string>& confirmed) {
    // Inside the class the bare name SystemRemoval means the callable type, so the namespace is
    // needed to reach the remover itself.
    return kestrane::SystemRemoval::removeSystemItems(context, items, policy, stopping, confirmed);
}

CommandResult ScanContext::livePrivilegedRun(const MaintenanceTask& task, std::stop_token stop) {
    return MaintenanceRunner::run(task, stop);
}

std::shared_ptr<PrivilegedService> ScanContext::livePrivilegedService(const fs::path& app) {
    return forBundleOfAnotherAccount(Privileged::service(), app);
}

bool ScanContext::reachesHelper() const {
    // An empty callable is skipped, not called. A null answer does not settle it, because the
    // app's one handle is asked next; that matters live when running as root, where "/" belongs to
    // the caller and the first test yields null.
    return (privilegedService && privilegedService(systemRoot) != nullptr) ||
           Privileged::service() != nullptr;
}

std::shared_ptr<PrivilegedService>
ScanContext::forBundleOfAnotherAccount(std::shared_ptr<PrivilegedService> service, const fs::path& app) {
    if (!service) return nullptr;
    // The helper can only help with a bundle that belongs to another account.
    struct stat info {};
    // lstat judges a link by its own owner, not its target's. For user 1000, a bundle owned by 0
    // gets the service, while one owned by 1000, or one that cannot be read, gets null.
    if (::lstat(app.c_str(), &info) != 0 || info.st_uid == ::getuid()) return nullptr;
    return service;
}

} // namespace kestrane
