/*
 * Checks the registry of special finders and the JunkFinder wrapper that stands around each scan
 * and re-check. A ScanContext goes into a finder's scan and a category of items comes back, with
 * protected data already cut out; the same context given to its recheck yields a predicate that is
 * then asked path by path. The fixture home holds an IDE's edit history inside a cache folder, so
 * offering the whole cache would take protected data along. Probe finders built in the tests show
 * what the wrapper adds by itself, and the last test takes the real node_modules finder through
 * scan, re-check and a change in between.
 */
#include "engine/cleanup/ScanContext.h"
#include "engine/extensions/ExtensionSystem.h"
#include "engine/extensions/LiveExtensionSystem.h"
#include "engine/history/CleanupHistory.h"
#include "engine/junk/JunkFinder.h"
#include "engine/junk/SpecialFinders.h"
#include "engine/storage/ICloudDrive.h"
#include "engine/storage/LiveICloudDrive.h"
#include "tests/engine/junk/GitFixture.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/TempDir.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::GitFixture;
using testing::MacTree;
using testing::TempDir;

// Points apps, history, trash, iCloud and extensions at places below the given home. The system
// root names a folder that nothing here creates, so system-wide places contribute no items.
ScanContext fixtureContext(const fs::path& home) {
    ScanContext context = testing::fixtureContext(
        {.home = home, .appFolders = {home / "Applications"}, .systemRoot = home / "no-system-root"},
        testing::neverTrashes());
    context.history = CleanupHistory::at(home / "history.json", home / "Trash");
    context.iCloud = std::make_shared<LiveICloudDrive>(home);
    context.extensionSystem = std::make_shared<LiveExtensionSystem>(
        home, ExtensionTools{}, DisabledLoginItemsStore(fs::path(home) / DisabledLoginItemsStore::fileName));
    return context;
}

// The designed order of every special finder; the registry holds those that exist, in this order.
const std::vector<std::string> designedOrder = {
    "xcodeDeviceSupport", "nodeModules",         "buildFolders", "jetBrainsOldVersions",
    "androidEmulators",   "androidSystemImages", "aiTools",      "localModels",
    "brokenLaunchItems",  "brokenPreferences",   "intelCode"};

// Keeps the order and any duplicates, which the registry test relies on.
std::vector<std::string> idsOf(const std::vector<JunkFinder>& finders) {
    std::vector<std::string> ids;
    for (const JunkFinder& finder : finders)
        ids.push_back(finder.id());
    return ids;
}

class SpecialFindersTest : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in declaration order, and the context
    // and both folders below are made from it.
    MacTree home{MacTree::Kind::home};
    ScanContext context = fixtureContext(home.root());
    // An IDE's edit history inside the caches folder: data no finder may hand to removal.
    fs::path ideCache = home.folder("Library/Caches/JetBrains/IntelliJIdea2024.1");
    fs::path history = home.folder("Library/Caches/JetBrains/IntelliJIdea2024.1/LocalHistory");

    void SetUp() override {
        // The three files add up to 20,480 bytes, far below the 99,999 a probe finder claims
        // later, so a size that was merely passed on can be told from a measured one.
        home.sizedFile("Library/Caches/JetBrains/IntelliJIdea2024.1/LocalHistory/changes.storageData", 8192);
        home.sizedFile("Library/Caches/JetBrains/IntelliJIdea2024.1/icons/cache.bin", 8192);
        home.sizedFile("Library/Caches/JetBrains/IntelliJIdea2024.1/index/ids.bin", 4096);
    }
};

TEST_F(SpecialFindersTest, RegistryHoldsTheExistingFindersInTheDesignedOrder) {
    const std::vector<std::string> ids = idsOf(SpecialFinders::all());
    EXPECT_EQ(ids, (std::vector<std::string>{"xcodeDeviceSupport", "nodeModules", "buildFolders",
                                             "jetBrainsOldVersions", "androidEmulators",
                                             "androidSystemImages", "aiTools", "localModels",
                                             "brokenLaunchItems", "brokenPreferences", "intelCode"}));
    // Filters the designed list down to the ids that are registered. A duplicate or an unlisted id
    // makes the registry longer than this list, and a misplaced one changes the order, so each
    // fails the comparison.
    std::vector<std::string> designed;
    std::copy_if(designedOrder.begin(), designedOrder.end(), std::back_inserter(designed),
                 [&](const std::string& id) { return std::count(ids.begin(), ids.end(), id) > 0; });
    EXPECT_EQ(ids, designed) << "every finder in its designed place, none twice";
    EXPECT_EQ(idsOf(JunkFinder::all()), ids) << "built anew, the same on every access";

    for (const JunkFinder& finder : SpecialFinders::all()) {
        // The Intel-code removal alone stays out of Vezod Edav and removes with its own routine.
        const bool intelCode = finder.id() == "intelCode";
        EXPECT_EQ(finder.inVezodEdav, !intelCode) << finder.id();
        EXPECT_EQ(static_cast<bool>(finder.perform), intelCode) << finder.id();
        EXPECT_EQ(static_cast<bool>(finder.describes), intelCode) << finder.id();
        EXPECT_TRUE(finder.recheck()) << finder.id();
        // removal and perform are separate hooks: these two finders have the first, intelCode has
        // the second, and no finder has both.
        EXPECT_EQ(static_cast<bool>(finder.removal()),
                  finder.id() == "localModels" || finder.id() == "androidEmulators")
            << finder.id();
    }
    // Titles are compared as whole strings in registry order, so rewording one or moving a finder
    // means updating this list too.
    std::vector<std::string> titles;
    for (const JunkFinder& finder : SpecialFinders::all())
        titles.push_back(finder.title());
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "Xcode-Gerätesymbole alter Versionen", "node_modules ruhender Projekte",
                          "Build-Ordner ruhender Projekte", "Alte JetBrains-Versionen", "Android-Emulatoren",
                          "Ungenutzte Android-System-Images", "KI-Werkzeuge", "Lokale KI-Modelle",
                          "Kaputte Startobjekte", "Beschädigte Einstellungsdateien", "Intel-Code in Apps"}));
}

TEST_F(SpecialFindersTest, AFinderBuiltWithTheInitialiserAloneTakesPartAndIsProtected) {
    // Declared before the finder because its scan function captures the counter by reference.
    std::atomic<int> scans = 0;
    JunkFinder finder(
        "probe", [] { return std::string("Probe"); },
        [&](const ScanContext& ctx, std::stop_token) {
            ++scans;
            // Offers a folder two levels above the protected history, with an invented size.
            return ScanCategory("probe", "Probe", "", true,
                                {ScanItem(ctx.home / "Library/Caches/JetBrains", 99999)});
        });
    EXPECT_TRUE(finder.inVezodEdav);
    EXPECT_FALSE(finder.perform);
    EXPECT_FALSE(finder.describes);
    EXPECT_FALSE(finder.removal());
    EXPECT_EQ(finder.title(), "Probe");

    // The scan comes out cut around the edit history; sizes are measured again.
    const ScanCategory category = finder.scan()(context, {});
    EXPECT_EQ(scans, 1);
    std::vector<fs::path> urls;
    for (const ScanItem& item : category.items)
        urls.push_back(item.url());
    std::sort(urls.begin(), urls.end());
    // JetBrains and IntelliJIdea2024.1 both contain LocalHistory, so neither may be offered whole.
    // What remains are the history's two siblings: one item went in, two come out.
    EXPECT_EQ(urls, (std::vector<fs::path>{ideCache / "icons", ideCache / "index"}));
    for (const ScanItem& item : category.items)
        EXPECT_LT(item.size(), 99999);

    // Without a re-check of its own, only the protection applies.
    ASSERT_TRUE(finder.recheck());
    // Two steps: recheck() gives a function that takes the context, and that function gives the
    // predicate for single paths.
    const auto allowed = finder.recheck()(context);
    EXPECT_TRUE(allowed(home / "Documents/anything"));
    EXPECT_TRUE(allowed(ideCache / "icons"));
    EXPECT_FALSE(allowed(history));
    // The folder is refused for what it contains, since removing it would take the history along;
    // icons, beside the history, stays allowed.
    EXPECT_FALSE(allowed(ideCache));
}

TEST_F(SpecialFindersTest, TheFindersOwnRecheckIsTakenOncePerCleanupAndProtectionComesOnTop) {
    std::atomic<int> built = 0;
    // The fourth argument is the finder's own re-check. It says yes to every path, so a refusal
    // below can only come from the protection.
    JunkFinder finder(
        "probe", [] { return std::string("Probe"); },
        [](const ScanContext&, std::stop_token) { return ScanCategory("probe", "Probe", "", false, {}); },
        [&](const ScanContext&) {
            // Counts in the outer function, which prepares the predicate, and not in the predicate
            // itself. Costly preparation belongs here, as it runs once per call with a context.
            ++built;
            return [](const fs::path&) { return true; };
        });
    const auto first = finder.recheck()(context);
    const auto second = finder.recheck()(context);
    EXPECT_EQ(built, 2);
    // Four questions to two predicates leave the count at two.
    for (const auto& allowed : {first, second}) {
        EXPECT_TRUE(allowed(ideCache / "icons"));
        EXPECT_FALSE(allowed(history / "changes.storageData")) << "offered by the finder, yet protected";
    }
    EXPECT_EQ(built, 2) << "not once per item";
}

TEST_F(SpecialFindersTest, NodeModulesFinderScansAndRechecksThroughTheContext) {
    TempDir gitHome{"githome"};
    GitFixture git{gitHome.path()};
    const fs::path app = home / "Code/app";
    git.init(app);
    home.file("Code/app/package.json", "{}");
    home.file("Code/app/yarn.lock", "");
    home.sizedFile("Code/app/node_modules/pkg/index.js", 10000);
    // 24 * 120 = 2,880 hours, so the project's own files look 120 days old. They were written a
    // moment ago and would otherwise count as current work.
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(24 * 120);
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(old.time_since_epoch()).count();
    // Access and modification time, in that order, both set to the same moment. The file inside
    // node_modules keeps its fresh date and the project is still offered, so installed packages do
    // not count as work on it.
    const timespec times[2] = {{since, 0}, {since, 0}};
    for (const char* rel : {"Code/app/package.json", "Code/app/yarn.lock"})
        ASSERT_EQ(::utimensat(AT_FDCWD, (home / rel).c_str(), times, 0), 0);

    const JunkFinder finder = SpecialFinders::nodeModules();
    // The empty braces make a stop token without a source, which can never request a stop.
    const ScanCategory category = finder.scan()(context, {});
    EXPECT_EQ(category.id(), "nodeModules");
    // Asserted because the next line reads the first item.
    ASSERT_EQ(category.items.size(), 1u);
    EXPECT_EQ(category.items[0].url(), app / "node_modules");

    EXPECT_TRUE(finder.recheck()(context)(app / "node_modules"));
    // Written now and not dated back: one fresh file turns the answer from yes to no for a folder
    // the scan has already offered. The re-check is built anew from the context, so it sees the
    // project as it is at that moment.
    home.file("Code/app/index.js", "fresh work");
    EXPECT_FALSE(finder.recheck()(context)(app / "node_modules"));
}

} // namespace
} // namespace kestrane
