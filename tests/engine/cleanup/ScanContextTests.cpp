/*
 * Checks how a scan context is assembled and what it hands out: safety policies, display paths,
 * finders, maintenance probes and history stores. Most tests build a context over temporary home
 * and system folders, change a field or a copy, and compare what the context then derives from it.
 * Others exercise the static folder lookups, which depend on TMPDIR, so those tests redirect that
 * variable to a fixture folder first. The last test builds the live context and checks it against
 * this machine's real home and cache folders.
 */
#include "engine/cleanup/FinderTrash.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/extensions/ExtensionSystem.h"
#include "engine/extensions/LiveExtensionSystem.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/CommandResult.h"
#include "engine/foundation/HomeFolderCatalog.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/foundation/UserHome.h"
#include "engine/history/CleanupHistory.h"
#include "engine/maintenance/IntelCodeChecks.h"
#include "engine/maintenance/MaintenanceProbes.h"
#include "engine/privileged/PrivilegedService.h"
#include "engine/storage/ICloudDrive.h"
#include "engine/storage/LiveICloudDrive.h"
#include "engine/storage/StorageHistory.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;
using testing::TempDir;

// A context over fixture folders, with substitutes for every system service.
ScanContext fixtureContext(const fs::path& home, const fs::path& systemRoot) {
    ScanContext context = testing::fixtureContext(
        {.home = home, .appFolders = {systemRoot / "Applications"}, .systemRoot = systemRoot},
        testing::neverTrashes());
    // The history file lies in the fixture home, and the storage history is derived from its
    // folder, so both stay inside the tree that the test owns.
    context.history = CleanupHistory::at(home / "history.json", home / "Trash");
    context.iCloud = std::make_shared<LiveICloudDrive>(home);
    context.extensionSystem = std::make_shared<LiveExtensionSystem>(
        home, ExtensionTools{}, DisabledLoginItemsStore(fs::path(home) / DisabledLoginItemsStore::fileName));
    return context;
}

// Points TMPDIR at a fixture folder for the length of a test, so the private temporary folder is
// made there and not in the machine's /tmp.
class TemporaryFolderVariable {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid once the variable is changed.
    explicit TemporaryFolderVariable(const fs::path& folder) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    // A variable that was unset before is unset again rather than set to an empty string, since
    // the two are different states for later readers in this process.
    ~TemporaryFolderVariable() {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    // Empty when TMPDIR was not set at construction.
    std::optional<std::string> old_;
};

// Whether a service field still holds its live function.
template <class Field, class Live> bool holds(const Field& field, Live live) {
    // target gives null when the stored callable has another type, such as a lambda put in by a
    // test. With a matching function pointer type the address must also be equal, so another
    // function of the same signature does not pass.
    const Live* target = field.template target<Live>();
    return target && *target == live;
}

// Whether the services that reach the system are the live ones.
bool holdsLiveServices(const ScanContext& context) {
    return holds(context.systemRemoval, &ScanContext::liveSystemRemoval) &&
           holds(context.privilegedRun, &ScanContext::livePrivilegedRun) &&
           holds(context.privilegedService, &ScanContext::livePrivilegedService);
}

// For user id 501 and base /x this gives /x/kestrane-501, the name the tests expect confstrFolder
// to use below TMPDIR.
fs::path privateTempName(const fs::path& base) {
    return base / ("kestrane-" + std::to_string(::getuid()));
}

TEST(ScanContextTests, DefaultsOfAFixtureContext) {
    MacTree home(MacTree::Kind::home);
    MacTree root(MacTree::Kind::systemRoot);
    const ScanContext context = fixtureContext(home.root(), root.root());

    EXPECT_TRUE(context.userFolders.empty());
    EXPECT_FALSE(context.macCacheFolder);
    EXPECT_TRUE(context.runningApps.readsMachine);
    EXPECT_FALSE(context.knowsApp("com.example.app"));
    // This only compares the stored functions with the live ones and calls none of them, so
    // nothing is removed or run with privileges.
    EXPECT_TRUE(holdsLiveServices(context));
    // A test process never reaches Finder or systemextensionsctl.
    EXPECT_EQ(context.askFinder(home / "x.app", {}).kind, FinderTrash::Reply::Kind::error);
    EXPECT_FALSE(context.readSystemExtensions());
    EXPECT_EQ(context.storageHistory().file(),
              context.history->file().parent_path() / "storage-history.json");
}

TEST(ScanContextTests, PolicyFollowsTheUserFoldersOfTheCopy) {
    MacTree home(MacTree::Kind::home);
    MacTree root(MacTree::Kind::systemRoot);
    TempDir extra("userfolder");
    const fs::path item = extra.path() / "cache.db";
    home.file("unused");
    std::ofstream(item) << "x";

    ScanContext context = fixtureContext(home.root(), root.root());
    // The item lies outside the fixture home and root and no user folder covers it yet, so the
    // policy refuses it. This is the baseline that makes the later acceptance meaningful.
    EXPECT_FALSE(context.policy().canRemove(item));

    ScanContext copy = context;
    copy.userFolders = {extra.path()};
    // Only userFolders was changed on the copy, so acceptance here shows that policy() follows the
    // current field and not a policy fixed when the first context was built.
    EXPECT_TRUE(copy.policy().canRemove(item));
    // Two reads answer alike, and the original keeps its folders.
    EXPECT_EQ(copy.policy().userFolders(), copy.policy().userFolders());
    EXPECT_FALSE(context.policy().canRemove(item));
    EXPECT_EQ(copy.policy().claudeTempRoot(), CanonicalPath::of(ScanContext::claudeTempRoot(root.root())));
}

TEST(ScanContextTests, SystemPoliciesLieBelowTheContextsSystemRoot) {
    MacTree home(MacTree::Kind::home);
    MacTree root(MacTree::Kind::systemRoot);
    root.folder("Library/Caches/com.vendor.cache");
    root.folder("Library/LaunchDaemons");
    const ScanContext context = fixtureContext(home.root(), root.root());
    // The policies report canonical paths, so the root is made canonical as well. A temporary
    // folder reached through a symbolic link would otherwise fail the prefix test.
    const std::string canonicalRoot = CanonicalPath::of(root.root());

    for (const SystemSafetyPolicy& policy :
         {context.systemPolicy(), context.uninstallerPolicy(), context.extensionPolicy()}) {
        // Without this check an empty list of roots would let the loop below pass without testing
        // anything.
        ASSERT_FALSE(policy.roots().empty());
        // rfind with position 0 matches only at the start of the string. The added slash keeps a
        // sibling such as /tmp/root-other from counting as below /tmp/root.
        for (const std::string& r : policy.roots())
            EXPECT_EQ(r.rfind(canonicalRoot + "/", 0), 0u) << r;
    }
    EXPECT_EQ(context.systemPolicy().kind(), SystemSafetyPolicy::Kind::junk);
    EXPECT_EQ(context.uninstallerPolicy().kind(), SystemSafetyPolicy::Kind::uninstaller);
    EXPECT_EQ(context.extensionPolicy().kind(), SystemSafetyPolicy::Kind::extensions);
    EXPECT_FALSE(context.extensionPolicy().directEntriesOnly());
    EXPECT_TRUE(context.systemPolicy().canRemove(root / "Library/Caches/com.vendor.cache"));
    // The same relative path on the machine's real root is refused, so a fixture context cannot
    // approve removing a real system cache.
    EXPECT_FALSE(context.systemPolicy().canRemove("/Library/Caches/com.vendor.cache"));
}

TEST(ScanContextTests, DisplayPath) {
    MacTree home(MacTree::Kind::home);
    MacTree root(MacTree::Kind::systemRoot);
    TempDir elsewhere("elsewhere");
    const ScanContext context = fixtureContext(home.root(), root.root());
    // With / as system root there is no prefix to strip, so this copy covers the case where an
    // outside path must be shown unchanged.
    ScanContext live = context;
    live.systemRoot = "/";

    struct Case {
        // Held by reference, so the contexts must outlive the table. Both are locals declared
        // before it.
        const ScanContext& context;
        fs::path url;
        std::string shown;
    };
    const std::string outside = CanonicalPath::of(elsewhere.path() / "file");
    // The home is shortened to a tilde, a path below the fixture system root loses that root, and
    // everything else is shown as its canonical path. For a home /t/h, /t/h/Library/Caches/x
    // becomes ~/Library/Caches/x, but /t/h-other/x stays whole.
    const Case cases[] = {
        {context, home.root(), "~"},
        {context, home.root() / "Library/Caches/x", "~/Library/Caches/x"},
        {context, root.root() / "Library/Caches/y", "/Library/Caches/y"},
        {context, elsewhere.path() / "file", outside},
        {live, elsewhere.path() / "file", outside},
        // A sibling whose name merely begins with the home's name is not inside it.
        {context, home.root().string() + "-other/x", CanonicalPath::of(home.root().string() + "-other/x")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.context.displayPath(c.url), c.shown) << c.url;
}

TEST(ScanContextTests, ClaudeTempRootAndLeftoverFinder) {
    EXPECT_EQ(ScanContext::claudeTempRoot("/"),
              fs::path("/private/tmp/claude-" + std::to_string(::getuid())));

    MacTree home(MacTree::Kind::home);
    MacTree root(MacTree::Kind::systemRoot);
    ScanContext context = fixtureContext(home.root(), root.root());
    context.userFolders = {home / "cache"};
    // A recognisable answer for one identifier shows that the finder received this very function
    // and not a default that knows no app.
    context.knowsApp = [](const std::string& id) { return id == "com.known"; };
    const LeftoverFinder finder = context.leftoverFinder();
    EXPECT_EQ(finder.home, context.home);
    EXPECT_EQ(finder.systemRoot, context.systemRoot);
    EXPECT_EQ(finder.appFolders, context.appFolders);
    EXPECT_EQ(finder.userFolders, context.userFolders);
    EXPECT_TRUE(finder.knowsApp("com.known"));
    EXPECT_FALSE(finder.knowsApp("com.other"));
    // The catalogue of home folders is filled in, yet searching them is off until a caller turns
    // it on.
    EXPECT_FALSE(finder.searchesHomeFolders);
    EXPECT_EQ(finder.homeFolders, HomeFolderCatalog::paths());
}

TEST(ScanContextTests, MaintenanceProbesPreferTheSubstitute) {
    MacTree home(MacTree::Kind::home);
    MacTree root(MacTree::Kind::systemRoot);
    ScanContext context = fixtureContext(home.root(), root.root());
    // The live probe reads this machine's process list (shared with parallel tests, one of which
    // runs a fixture Mail, so only that it can be read is asked).
    EXPECT_TRUE(context.maintenanceProbes().mailRuns().has_value());
    // Once a probe is set on the context, maintenanceProbes() must return it instead of the live
    // one. The fixed answer true makes the difference visible whatever runs on this machine.
    context.probes = MaintenanceProbes{.mailRuns = [] { return std::optional<bool>(true); }};
    EXPECT_EQ(context.maintenanceProbes().mailRuns(), true);
}

// Copies of a context share their services until one of them changes its own: a scan that adjusts
// its copy must not change what the context it was copied from hands to every other scan.
TEST(ScanContextTests, ACopyThatChangesAServiceLeavesTheOriginalsAsTheyWere) {
    MacTree home(MacTree::Kind::home);
    MacTree root(MacTree::Kind::systemRoot);
    const ScanContext original = fixtureContext(home.root(), root.root());
    const bool silicon = original.intelCodeMac->isAppleSilicon;
    ScanContext copy = original;
    // edit() has to give the copy a service object of its own before the write, because both
    // contexts share one until then. Negating the original value makes the test work on either
    // kind of processor.
    copy.intelCodeMac.edit().isAppleSilicon = !silicon;
    copy.probes.edit().mailRuns = [] { return std::optional<bool>(false); };
    EXPECT_EQ(copy.intelCodeMac->isAppleSilicon, !silicon);
    EXPECT_EQ(original.intelCodeMac->isAppleSilicon, silicon);
    EXPECT_EQ(copy.maintenanceProbes().mailRuns(), false);
    // The original has no substitute probe, so it still asks the live one. Only the presence of an
    // answer is checked, as its value depends on the running processes.
    EXPECT_TRUE(original.maintenanceProbes().mailRuns().has_value());
    // Changing the only holder changes it in place, and a later copy sees it.
    copy.intelCodeMac.edit().isAppleSilicon = silicon;
    EXPECT_EQ(ScanContext(copy).intelCodeMac->isAppleSilicon, silicon);
}

TEST(ScanContextTests, FolderFromConfigurationValue) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        std::optional<fs::path> folder;
    };
    // The s suffix builds the string with its full length, so a zero byte inside it survives. A
    // plain literal would end at the first zero and the cases with bytes after it would test
    // nothing. A value is cut at the first zero and then tidied, so "/var/folders/xy/C/\0" loses
    // both the zero and the trailing slash, while "\0/after/zero" is empty after the cut and gives
    // no folder.
    const Case cases[] = {
        {"/var/folders/xy/C/\0"s, fs::path("/var/folders/xy/C")},
        {"/var/folders/xy/C\0garbage"s, fs::path("/var/folders/xy/C")},
        {"/no/terminating/zero", fs::path("/no/terminating/zero")}, // used whole
        {"/a//b/./c", fs::path("/a/b/c")},
        {"", std::nullopt},
        {"\0/after/zero"s, std::nullopt},
        {"relative/folder", std::nullopt},
        {"/bad/\xff\xfe", std::nullopt}, // a repaired name would be another folder
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScanContext::folderFromConfigurationValue(c.bytes), c.folder) << c.bytes;
}

TEST(ScanContextTests, LiveUserFoldersKeepOrderAndOnlyExistingFolders) {
    TempDir cache("cache");
    TempDir temp("temp");
    // Takes the place of the system lookup, answering by name, so each case can decide which of
    // the two folders is reported and which is absent.
    const auto folders = [&](std::optional<fs::path> cacheFolder, std::optional<fs::path> tempFolder) {
        return ScanContext::liveUserFolders([&](int name) -> std::optional<fs::path> {
            if (name == ScanContext::darwinUserCacheDir) return cacheFolder;
            if (name == ScanContext::darwinUserTempDir) return tempFolder;
            return std::nullopt;
        });
    };
    EXPECT_EQ(folders(cache.path(), temp.path()), (std::vector<fs::path>{cache.path(), temp.path()}));
    EXPECT_EQ(folders(std::nullopt, temp.path()), std::vector<fs::path>{temp.path()});
    // A folder that is reported but does not exist on disk is left out, just like one that is not
    // reported at all.
    EXPECT_EQ(folders(cache.path() / "missing", std::nullopt), std::vector<fs::path>{});
    // A name that the lookup does not know gives no value instead of some default folder.
    EXPECT_FALSE(ScanContext::confstrFolder(12345));
}

TEST(ScanContextTests, PrivateTemporaryFolderIsMadeForTheUserOnly) {
    TempDir base("tmpdir");
    // Declared after the base folder and so destroyed before it, which restores TMPDIR while the
    // folder it pointed to still exists.
    const TemporaryFolderVariable variable(base.path());
    const auto folder = ScanContext::confstrFolder(ScanContext::darwinUserTempDir);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, privateTempName(base.path()));
    struct stat info {};
    // lstat does not follow symbolic links, so a link to a directory would fail the directory
    // check below instead of passing as its target.
    ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask drops the file type bits and keeps the permission bits, which must give the owner
    // full access and nobody else any.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    // Asked again, the same folder is used.
    EXPECT_EQ(ScanContext::confstrFolder(ScanContext::darwinUserTempDir), folder);
}

TEST(ScanContextTests, PrivateTemporaryFolderRefusesWhatSomeoneElsePutThereAsRoot) {
    // Hands files to another account, which only root may do.
    KESTRANE_REQUIRE_ROOT();
    // Every attempt gets a fresh base folder and places its obstacle under the expected name
    // before the folder is asked for. The result is true when no folder came back, so nothing from
    // one case can affect the next.
    const auto refused = [](const std::function<void(const fs::path&)>& squat) {
        TempDir base("tmpdir");
        const TemporaryFolderVariable variable(base.path());
        squat(privateTempName(base.path()));
        return !ScanContext::confstrFolder(ScanContext::darwinUserTempDir);
    };
    TempDir target("target");
    // The target is a directory with mode 0700, so its permissions give no reason to refuse and
    // the link itself must be the cause.
    fs::permissions(target.path(), fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_TRUE(refused([&](const fs::path& p) { fs::create_directory_symlink(target.path(), p); }));
    // The mode is set by a separate chmod because the process umask may strip bits from the mode
    // given to mkdir. The folder belongs to the right user and fails only for being open to
    // others.
    EXPECT_TRUE(refused([](const fs::path& p) {
        ::mkdir(p.c_str(), 0700);
        ::chmod(p.c_str(), 0755);
    }));
    EXPECT_TRUE(refused([](const fs::path& p) { std::ofstream(p) << "file"; }));
    EXPECT_TRUE(refused([](const fs::path& p) {
        ::mkdir(p.c_str(), 0700);
        // The mode stays 0700, so the foreign owner is the only difference from an acceptable
        // folder. ASSERT_EQ returns without a value on failure, which works here because the
        // lambda returns void.
        ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    }));
}

TEST(ScanContextTests, LiveContextOnThisMachine) {
    TempDir base("tmpdir");
    // Must be in place before live() is called, since the context looks up its temporary folder
    // while it is being built.
    const TemporaryFolderVariable variable(base.path());
    const ScanContext context = ScanContext::live();

    EXPECT_EQ(context.home, fs::path(CanonicalPath::of(UserHome::url())));
    EXPECT_EQ(context.systemRoot, fs::path("/"));
    EXPECT_EQ(context.storageHistory().file(), StorageHistory::live(UserHome::url()).file());
    EXPECT_EQ(context.appFolders.size(), 2u);
    const fs::path cache = CanonicalPath::of(UserHome::cacheHome());
    ASSERT_EQ(context.userFolders.size(), 2u);
    // The cache folder comes first and the temporary folder second. Both sides are made canonical
    // so that a symbolic link in the path to the cache does not count as a difference.
    EXPECT_EQ(CanonicalPath::of(context.userFolders[0]), cache.string());
    EXPECT_EQ(context.userFolders[1], privateTempName(base.path()));
    ASSERT_TRUE(context.macCacheFolder);
    EXPECT_EQ(CanonicalPath::of(*context.macCacheFolder), cache.string());
    EXPECT_EQ(context.history->file().filename(), "history.json");
    EXPECT_EQ(CanonicalPath::of(context.history->file().parent_path()),
              CanonicalPath::of(UserHome::dataHome() / "Kestrane"));
    EXPECT_EQ(context.policy().claudeTempRoot(), CanonicalPath::of(ScanContext::claudeTempRoot("/")));
    EXPECT_TRUE(holdsLiveServices(context));
    EXPECT_TRUE(context.runningApps.readsMachine);

    // Services that this system lacks answer as unavailable; nothing fails.
    ExtensionSystem& system = *context.extensionSystem;
    // Login items come back as an empty list that is present, whereas the Dock preferences below
    // come back as no value at all. Callers can tell these two answers apart.
    EXPECT_EQ(system.loginItems(), std::optional(std::vector<LoginItem>{}));
    EXPECT_FALSE(system.dockPreferences());
    EXPECT_EQ(system.importDockPreferences({1, 2, 3}), DockImport::failed);
    EXPECT_FALSE(system.loadedJob("com.example.job", LaunchDomain::gui(::getuid())));
    EXPECT_FALSE(system.unregisterApp(context.home / "Applications/X.app"));
    const CommandResult stop = system.apply(
        SystemChange::stopJob("com.example.job", LaunchDomain::gui(::getuid()), JobExpectation::notLoaded()));
    // An exit code of -1 together with didStart being false marks a command that never ran, as
    // distinct from one that ran and failed.
    EXPECT_EQ(stop.exitCode, -1);
    EXPECT_FALSE(stop.didStart);
    EXPECT_FALSE(context.knowsApp(""));
    EXPECT_FALSE(context.readSystemExtensions());
    // A value here means that iCloud Drive is unavailable, so the check expects one.
    EXPECT_TRUE(context.iCloud->unavailability());
    EXPECT_TRUE(context.maintenanceProbes().mailRuns().has_value());
    // The context is a value: a copy shares the history store.
    const ScanContext copy = context;
    EXPECT_EQ(copy.history, context.history);
    // Two separate calls to live() also end up with equal history stores, not only a context and
    // its copy.
    EXPECT_EQ(ScanContext::live().history, context.history);
}

} // namespace
} // namespace kestrane
