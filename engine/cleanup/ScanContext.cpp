#include "engine/cleanup/ScanContext.h"

#include "engine/cleanup/CleanupHistory.h"
#include "engine/extensions/LiveExtensionSystem.h"
#include "engine/extensions/SystemExtensionState.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/PluginScanner.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/UserHome.h"
#include "engine/privileged/MaintenanceRunner.h"
#include "engine/privileged/PrivilegedService.h"
#include "engine/startup/ProtectedLabels.h"
#include "engine/storage/LiveICloudDrive.h"
#include "engine/storage/StorageHistory.h"
#include "engine/uninstaller/LaunchServices.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "platform/Trash.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace kestrane {

static_assert(std::is_same_v<ScanContext::KnowsApp, LeftoverFinder::KnowsApp>);

namespace fs = std::filesystem;

namespace {

// Makes `folder` with mode 0700 when it is missing (its parents as usual).
void makePrivateFolder(const fs::path& folder) {
    std::error_code error;
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
    ::mkdir(folder.c_str(), 0700);
}

// A real folder (not a link) of the real user that nobody else may enter.
bool isPrivateFolderOfUser(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

std::optional<fs::path> userCacheFolder() {
    const auto folder = ScanContext::folderFromConfigurationValue(UserHome::cacheHome().native());
    if (!folder) return std::nullopt;
    makePrivateFolder(*folder);
    return folder;
}

// Never the shared temporary folder itself, and never the runtime folder (it goes away with the
// session): a private folder of this user inside it.
std::optional<fs::path> userTempFolder() {
    const fs::path base = UserFolders::temporaryFolder();
    const auto folder = ScanContext::folderFromConfigurationValue(
        (base / ("kestrane-" + std::to_string(::getuid()))).native());
    if (!folder) return std::nullopt;
    ::mkdir(folder->c_str(), 0700);
    // Someone else's folder, a link, or one open to others is never taken for the user's own.
    if (!isPrivateFolderOfUser(*folder)) return std::nullopt;
    return folder;
}

std::string canonicalText(const fs::path& path) {
    return CanonicalPath::of(path);
}

} // namespace

ScanContext ScanContext::live() {
    std::vector<fs::path> folders = liveUserFolders();
    const fs::path tempRoot = claudeTempRoot("/");
    SafetyPolicy policy(UserHome::url(), std::nullopt, tempRoot, folders);
    const fs::path home = policy.home();

    fs::path historyFile;
    if (const auto file = CleanupHistory::liveFile())
        historyFile = *file;
    else
        historyFile = UserHome::dataHome() / WidgetSummary::folderName / CleanupHistory::fileName;
    auto history = CleanupHistory::at(historyFile, Trash::homeTrash(home),
                                      [] { return WidgetSummary::writableFolder(); });

    ScanContext context{
        .home = home,
        .appFolders = policy.appFolders(),
        .systemRoot = "/",
        .simulatedRunningApps = std::nullopt,
        .cleaner = Cleaner(policy),
        .history = std::move(history),
        .iCloud = std::make_shared<LiveICloudDrive>(home, &LiveICloudDrive::defaultEvictor),
        .extensionSystem = std::make_shared<LiveExtensionSystem>(
            home, ExtensionTools::live(),
            DisabledLoginItemsStore(historyFile.parent_path() / DisabledLoginItemsStore::fileName)),
        .userFolders = std::move(folders),
        .macCacheFolder = confstrFolder(darwinUserCacheDir),
        .knowsApp = &LaunchServices::knowsApp,
        .askFinder = &FinderTrash::askFinder,
        .readSystemExtensions = &ScanContext::liveSystemExtensions,
    };
    return context;
}

SafetyPolicy ScanContext::policy() const {
    return SafetyPolicy(home, appFolders, claudeTempRoot(systemRoot), userFolders);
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
    finder.knowsApp = knowsApp ? knowsApp : KnowsApp([](const std::string&) { return false; });
    finder.searchesHomeFolders = false;
    finder.homeFolders = HomeFolderCatalog::paths();
    return finder;
}

StorageHistory ScanContext::storageHistory() const {
    return StorageHistory(history->file().parent_path() / StorageHistory::fileName);
}

MaintenanceProbes ScanContext::maintenanceProbes() const {
    return maintenanceProbesForTests ? *maintenanceProbesForTests : MaintenanceProbes::live();
}

IntelCodeMac ScanContext::intelCodeMac() const {
    return intelCodeMacForTests ? *intelCodeMacForTests : IntelCodeMac::live();
}

std::string ScanContext::displayPath(const fs::path& url) const {
    const std::string p = canonicalText(url);
    const std::string h = canonicalText(home);
    if (p == h) return "~";
    if (p.size() > h.size() && p.compare(0, h.size(), h) == 0 && p[h.size()] == '/')
        return "~" + p.substr(h.size());
    const std::string r = canonicalText(systemRoot);
    if (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/')
        return p.substr(r.size());
    return p;
}

fs::path ScanContext::claudeTempRoot(const fs::path& systemRoot) {
    return systemRoot / "private/tmp" / ("claude-" + std::to_string(::getuid()));
}

std::optional<fs::path> ScanContext::confstrFolder(int name) {
    switch (name) {
    case darwinUserCacheDir:
        return userCacheFolder();
    case darwinUserTempDir:
        return userTempFolder();
    default:
        return std::nullopt;
    }
}

std::optional<fs::path> ScanContext::folderFromConfigurationValue(std::string_view bytes) {
    if (const auto zero = bytes.find('\0'); zero != std::string_view::npos) bytes = bytes.substr(0, zero);
    // A repaired name would name another folder than the one configured; such a value is unusable.
    if (!UnicodeText::isValidUtf8(bytes)) return std::nullopt;
    if (bytes.empty() || bytes.front() != '/') return std::nullopt;
    fs::path folder = fs::path(std::string(bytes)).lexically_normal();
    if (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();
    return folder;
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
        if (found && fs::is_directory(*found, error)) folders.push_back(*found);
    }
    return folders;
}

std::optional<std::string> ScanContext::liveSystemExtensions() {
    return SystemExtensionState::readList();
}

} // namespace kestrane
