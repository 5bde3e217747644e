// Whole scans over one lived-in home, run as the clean-up screens run them: the full clean-up
// catalog with the special finders, and the privacy catalog.
#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/junk/JunkCatalog.h"
#include "engine/junk/JunkFinder.h"
#include "engine/junk/PrivacyCatalog.h"
#include "engine/junk/ProtectedCacheData.h"
#include "engine/junk/RootPatterns.h"
#include "tests/engine/junk/RichHomeFixture.h"
#include "tests/fixtures/MacTree.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::FileState;
using testing::MacTree;
using testing::RichHome;

using Offer = std::map<std::string, std::set<std::string>>;

// These prefixes are relative to the home folder and end in a slash, so a file name can be
// appended directly and the result has the same form as what relative() returns.
const std::string chromeProfiles = "Library/Application Support/Google/Chrome/";
const std::string firefoxProfile = "Library/Application Support/Firefox/Profiles/abc.default/";
const std::string lmStudio = ".lmstudio/models/vendor/";
const std::string manifests = ".ollama/models/manifests/registry.ollama.ai/library/";

// What the quiet fixture offers, category by category; "/" marks a path below the system root.
// Categories not listed come back without items.
const Offer& quietOffer() {
    // Built once on the first call and returned by reference, so a test that expects less must
    // take a copy before it erases anything. The sets make the order of items within a category
    // irrelevant, and the comparison with offered() fails on an extra item just as on a missing
    // one.
    static const Offer offer = {
        {"pipCache", {"Library/Caches/pip"}},
        {"jetBrainsCaches", {"Library/Caches/JetBrains/IntelliJIdea2024.1/caches"}},
        {"userCaches",
         {"Library/Caches/Firefox", "Library/Caches/com.example.Editor", "Library/Caches/com.spotify.client",
          "Library/Caches/com.vendor.Browser/Crashpad",
          "Library/Caches/com.vendor.Browser/User Data/ShaderCache",
          "Library/Caches/org.vendor.Fox/startupCache"}},
        {"sandboxCaches",
         {"Library/Containers/com.example.Notes/Data/Library/Caches/com.example.Notes",
          "Library/Containers/com.example.Sandboxed/Data/Library/Caches/blob"}},
        {"chromiumBrowserCaches",
         {chromeProfiles + "ShaderCache/s", chromeProfiles + "GrShaderCache/g",
          chromeProfiles + "Default/GPUCache/data_1",
          "Library/Application Support/Microsoft Edge/Profile 1/GPUCache/x"}},
        {"electronCaches",
         {"Library/Application Support/Slack/Cache/c", "Library/Application Support/Slack/Code Cache/js",
          "Library/Application Support/Slack/GPUCache/y"}},
        {"chromiumCacheStorage",
         {chromeProfiles + "Default/Service Worker/CacheStorage/abc",
          "Library/Application Support/Slack/Service Worker/CacheStorage/zz"}},
        {"userLogs",
         {"Library/Logs/app.log", "Library/Logs/com.example.Editor",
          "Library/Logs/DiagnosticReports/crash1.ips",
          "Library/Containers/com.example.Notes/Data/Library/Logs/notes.log"}},
        {"xcodeDerivedData", {"Library/Developer/Xcode/DerivedData/MyApp-abc"}},
        {"systemCaches", {"/Library/Caches/com.apple.xyz"}},
        {"systemLogs", {"/Library/Logs/DiagnosticReports/kernel.panic", "/private/var/log/system.log"}},
        {"diskImages", {"Downloads/Tool.dmg"}},
        {"installerZips", {"Downloads/Viewer.zip"}},
        {"incompleteDownloads", {"Downloads/movie.mp4.crdownload"}},
        {"oldDownloads", {"Downloads/report.pdf"}},
        {"nodeModules", {"Projects/web/node_modules"}},
        {"localModels",
         {lmStudio + "single", lmStudio + "split/a-00001-of-00002.gguf", lmStudio + "split/other.gguf",
          manifests + "alpha/7b", manifests + "beta/latest"}},
        // Privacy.
        {"chromeHistory", {chromeProfiles + "Default/History"}},
        {"chromeSession", {chromeProfiles + "Default/Sessions"}},
        {"chromeCookies", {chromeProfiles + "Default/Cookies"}},
        {"chromeAutofill", {chromeProfiles + "Default/Web Data"}},
        {"firefoxCookies", {firefoxProfile + "cookies.sqlite"}},
        {"firefoxForms", {firefoxProfile + "formhistory.sqlite"}},
        {"firefoxSession", {firefoxProfile + "sessionstore.jsonlz4"}},
        {"recentItems",
         {"Library/Application Support/com.apple.sharedfilelist/"
          "com.apple.LSSharedFileList.RecentDocuments.sfl3"}},
        {"quarantineEvents", {"Library/Preferences/com.apple.LaunchServices.QuarantineEventsV2"}},
    };
    return offer;
}

// The filter handed to both scans. It accepts whatever string it is asked about, so that the
// results can be compared with the complete catalogs.
bool everything(const std::string&) {
    return true;
}

// The results of one run over both catalogs. all() hands out pointers into the two vectors, so a
// Scans object has to outlive those pointers, and its vectors must not grow or shrink while they
// are in use.
struct Scans {
    std::vector<ScanCategory> junk;
    std::vector<ScanCategory> privacy;

    std::vector<const ScanCategory*> all() const {
        std::vector<const ScanCategory*> list;
        // The cleanup categories come first and the privacy categories after them, which lets a
        // caller treat both scans as one list. The loop goes over references because a copied
        // category would leave a dangling pointer in the list.
        for (const auto* scan : {&junk, &privacy})
            for (const auto& category : *scan)
                list.push_back(&category);
        return list;
    }
};

// Gives each test a home of its own, since GoogleTest builds a new fixture object per test; what
// one test links, renames or trashes is not there for the next. scan() produces the results, and
// offered() turns them into the form of quietOffer() by way of relative().
class EndToEndScanTest : public ::testing::Test {
protected:
    RichHome fixture;
    // Members are initialised in the order of their declaration, so the fixture has to stay above
    // the context that is made from it.
    ScanContext context = fixture.quietContext();

    // Runs both catalogs through one scanner, so that they share the same facts and the same
    // moment as "now". The finders take part in the first scan only; the privacy catalog consists
    // of rules alone. The facts are taken by value and moved on, so the caller's copy is not
    // needed afterwards.
    Scans scan(JunkScanner::Facts facts) const {
        const JunkScanner scanner(context, std::chrono::system_clock::now(), std::move(facts));
        return {scanner.scan(JunkCatalog::cleanupRules(), JunkFinder::all(), context, everything),
                scanner.scan(PrivacyCatalog::rules(), everything)};
    }

    // Shortens a path to the notation of quietOffer(). With the home at /t/home and the system
    // root at /t/sys, /t/home/Downloads/a becomes "Downloads/a" and /t/sys/Library/Logs/b becomes
    // "/Library/Logs/b". A path below neither comes back in full, so it matches no expected entry
    // and shows up in the failure text.
    std::string relative(const fs::path& url) const {
        const std::string path = url.string();
        // The slash at the end keeps a sibling such as /t/home2 from counting as part of /t/home.
        const std::string home = fixture.home.root().string() + "/";
        const std::string system = fixture.system.root().string();
        if (path.starts_with(home)) return path.substr(home.size());
        // The cut is made before the slash here, not after it, and this leading slash is what
        // tells system paths from home paths.
        if (path.starts_with(system + "/")) return path.substr(system.size());
        return path;
    }
    // A category without items gets no key, because the map entry is made while an item is
    // inserted. That is why quietOffer() can leave such categories out. Two items with the same
    // path would melt into one here, so duplicates need a check of their own.
    Offer offered(const Scans& scans) const {
        Offer offer;
        for (const auto* category : scans.all())
            for (const auto& item : category->items)
                offer[category->id()].insert(relative(item.url()));
        return offer;
    }
};

// Allocated blocks below a path, each file once by (device, inode) across `seen`.
std::int64_t allocatedBlocks(const fs::path& path, std::set<std::pair<dev_t, ino_t>>& seen) {
    // The sum is in bytes, as st_blocks counts units of 512 bytes whatever the block size of the
    // file system. A 5000-byte file that occupies 16 units counts as 8192. A second hard link to
    // it adds nothing as long as the caller passes the same `seen`.
    std::int64_t total = 0;
    const auto add = [&](const fs::path& p) {
        struct stat info {};
        // lstat looks at a link itself and not at its target. Folders, links and paths that cannot
        // be examined add nothing to the sum.
        if (::lstat(p.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) return;
        if (seen.insert({info.st_dev, info.st_ino}).second)
            total += static_cast<std::int64_t>(info.st_blocks) * 512;
    };
    add(path);
    // symlink_status keeps a link to a folder from being walked as if it were the folder, and the
    // iterator by default does not follow folder links further down either. For a plain file the
    // call above has already done all the work.
    if (fs::is_directory(fs::symlink_status(path)))
        for (const auto& entry : fs::recursive_directory_iterator(path))
            add(entry.path());
    return total;
}

// True when the paths are equal or one lies inside the other, in either direction. The added slash
// limits the match to whole path components: "a/b" overlaps "a/b/c" but not "a/bc".
bool overlaps(const std::string& a, const std::string& b) {
    return a == b || b.starts_with(a + "/") || a.starts_with(b + "/");
}

// Keeps order and repetitions, so comparing the result with a list of ids also checks the sequence
// of the categories.
std::vector<std::string> idsOf(const std::vector<ScanCategory>& categories) {
    std::vector<std::string> ids;
    for (const auto& category : categories)
        ids.push_back(category.id());
    return ids;
}

TEST_F(EndToEndScanTest, QuietHomeOffersTheDesignedCategoriesEachPathOnceMeasuredOnDisk) {
    // The states are recorded before the scan, so that the comparison at the end would reveal a
    // scan that altered a kept file.
    std::map<std::string, FileState> before;
    for (const auto& rel : RichHome::keptFiles())
        before[rel] = FileState::of(fixture.home / rel);

    const Scans scans = scan(JunkScanner::Facts::of(context, true));

    // Every rule and finder yields its category, in the designed order.
    std::vector<std::string> junkIDs;
    for (const auto& rule : JunkCatalog::cleanupRules())
        junkIDs.push_back(rule.id);
    // The finders' categories follow those of the rules in the scan result, so their ids have to
    // be appended second.
    for (const auto& finder : JunkFinder::all())
        junkIDs.push_back(finder.id());
    EXPECT_EQ(idsOf(scans.junk), junkIDs);
    std::vector<std::string> privacyIDs;
    for (const auto& rule : PrivacyCatalog::rules())
        privacyIDs.push_back(rule.id);
    EXPECT_EQ(idsOf(scans.privacy), privacyIDs);

    EXPECT_EQ(offered(scans), quietOffer());

    for (const auto* category : scans.all()) {
        EXPECT_EQ(category->blockedReason(), std::nullopt) << category->id();
        // The two system categories must ask for admin rights and the others must not; the
        // comparison fails in both directions.
        EXPECT_EQ(category->requiresAdmin(),
                  category->id() == "systemCaches" || category->id() == "systemLogs")
            << category->id();

        // Sizes: allocated blocks on disk, every file once; a model counts its own files only.
        std::set<std::pair<dev_t, ino_t>> seen;
        // `seen` starts empty for each category but is shared by its items, so a file reachable
        // through two items counts for the earlier one. The items therefore have to be measured in
        // the order in which the category holds them.
        std::int64_t reference = 0;
        for (const auto& item : category->items) {
            const std::string rel = relative(item.url());
            std::int64_t expected = 0;
            // The item of a model may name just one of its files, as a manifest does whose blobs
            // lie in another folder. Measuring the item's path would miss the rest, so the
            // fixture's list says which files count. at() throws for a model the fixture does not
            // know, which fails the test.
            if (category->id() == "localModels")
                for (const auto& file : RichHome::modelFiles().at(rel))
                    expected += allocatedBlocks(fixture.home / file, seen);
            else
                expected = allocatedBlocks(item.url(), seen);
            EXPECT_EQ(item.size(), expected) << category->id() << ": " << rel;
            reference += expected;
        }
        // The total has to be the plain sum of the item sizes, so a file shared by two items must
        // not be counted twice there either.
        EXPECT_EQ(category->totalSize(), reference) << category->id();
    }

    // No path is offered twice, nor inside another offered path, across both scans.
    std::vector<std::pair<std::string, std::string>> claimed;
    for (const auto* category : scans.all())
        for (const auto& item : category->items) {
            // Offered and kept paths go through the same conversion, so that overlaps() compares
            // text of the same form.
            const std::string path = CanonicalPath::of(item.url());
            // Each new path is held against those claimed before it, which covers every pair once,
            // within a category as well as across the two scans. This also catches a repeated path
            // that the sets of offered() would hide.
            for (const auto& [other, owner] : claimed)
                EXPECT_FALSE(overlaps(path, other)) << relative(item.url()) << " of " << category->id()
                                                    << " meets " << relative(other) << " of " << owner;
            claimed.emplace_back(path, category->id());
        }

    // What the user keeps is neither offered nor touched.
    for (const auto& rel : RichHome::keptFiles()) {
        // An offered folder above a kept file would take the file along when it is removed, so
        // both directions of overlap matter here, not just equal paths.
        const std::string kept = CanonicalPath::of(fixture.home / rel);
        for (const auto& [path, owner] : claimed)
            EXPECT_FALSE(overlaps(path, kept)) << rel << " is reached by " << owner;
        // Without this check two absent files would compare as equal, and a file missing from the
        // fixture would pass as untouched.
        EXPECT_TRUE(before[rel].exists) << rel;
        EXPECT_EQ(FileState::of(fixture.home / rel), before[rel]) << rel;
    }

    // Right after the scan every offered item passes the re-check before removal.
    const JunkScanner again(context, std::chrono::system_clock::now(), JunkScanner::Facts::of(context, true));
    const ProtectedCacheData protectedData(fixture.home.root());
    // One predicate per category id, from offeredNow for rules and from recheck for finders. Both
    // kinds share the map, so an id used twice would lose its first predicate. at() below throws
    // when a category has none.
    std::map<std::string, JunkScanner::Predicate> rechecks;
    // The catalog is held in a named vector because the loop takes the address of each list, which
    // needs an object that lives through the loop.
    const std::vector<JunkRule> cleanupRules = JunkCatalog::cleanupRules();
    for (const auto* rules : {&cleanupRules, &PrivacyCatalog::rules()})
        for (const auto& rule : *rules)
            rechecks[rule.id] = again.offeredNow(rule, protectedData);
    for (const auto& finder : JunkFinder::all())
        rechecks[finder.id()] = finder.recheck()(context);
    for (const auto* category : scans.all())
        for (const auto& item : category->items)
            EXPECT_TRUE(rechecks.at(category->id())(item.url()))
                << category->id() << ": " << relative(item.url());
}

TEST_F(EndToEndScanTest, RunningAppsBlockTheirCategoriesAndKeepTheirOwnData) {
    const Scans scans = scan(fixture.runningFacts());

    // Only blocked categories enter this map, so the comparison also proves that no others are
    // blocked. The browser caches are among those: they stay open, and just the running app's
    // share is missing from them.
    std::map<std::string, std::string> reasons;
    for (const auto* category : scans.all())
        if (category->blockedReason()) reasons[category->id()] = *category->blockedReason();
    const std::string chromeRuns =
        "Läuft gerade: Google Chrome. Vor dem Aufräumen bietet Kestrane das Beenden an.";
    EXPECT_EQ(reasons, (std::map<std::string, std::string>{
                           {"xcodeDerivedData",
                            "Läuft gerade: Xcode. Vor dem Aufräumen bietet Kestrane das Beenden an."},
                           {"chromeHistory", chromeRuns},
                           {"chromeSession", chromeRuns},
                           {"chromeCookies", chromeRuns},
                           {"chromeAutofill", chromeRuns},
                       }));

    // Blocked categories are still scanned; what belongs to a running app is left out.
    Offer expected = quietOffer();
    // Starts from a copy of the quiet offer and takes out what the running apps own. Each of these
    // sets keeps at least one other entry. That is necessary, because an emptied set would remain
    // as a key here while offered() makes no key for a category without items.
    expected["userCaches"].erase("Library/Caches/com.example.Editor");
    expected["userLogs"].erase("Library/Logs/com.example.Editor");
    // Three of the four browser cache entries go. The Microsoft Edge one stays, since a running
    // Chrome says nothing about the data of another browser.
    for (const char* rel : {"ShaderCache/s", "GrShaderCache/g", "Default/GPUCache/data_1"})
        expected["chromiumBrowserCaches"].erase(chromeProfiles + rel);
    // The Slack entry remains in this category for the same reason.
    expected["chromiumCacheStorage"].erase(chromeProfiles + "Default/Service Worker/CacheStorage/abc");
    EXPECT_EQ(offered(scans), expected);
}

TEST_F(EndToEndScanTest, ModelsThatChangeAfterTheRecheckAreReportedAsChangedNotDropped) {
    // The list must stay in a variable, as `finder` below is an iterator into it.
    const auto finders = JunkFinder::all();
    const auto finder = std::find_if(finders.begin(), finders.end(),
                                     [](const JunkFinder& f) { return f.id() == "localModels"; });
    // Fatal checks, because the lines that follow dereference the iterator and call the removal
    // function.
    ASSERT_NE(finder, finders.end());
    ASSERT_TRUE(finder->removal());
    const std::vector<ScanItem> chosen = finder->scan()(context, {}).items;
    // The five are the folder with the single model, two models in the split folder and two
    // manifests, as listed under localModels in quietOffer().
    ASSERT_EQ(chosen.size(), 5u);
    // The predicate is made and asked while the disk is still as scanned. All five items pass, so
    // whatever the removal reports as changed further down must come from the changes made in
    // between.
    const auto offered = finder->recheck()(context);
    for (const auto& item : chosen)
        EXPECT_TRUE(offered(item.url())) << item.url();

    // Between the re-check and the removal a second model lands beside the single one, and one
    // Ollama tag is removed by hand.
    fixture.home.file(lmStudio + "single/second.gguf", "GGUF" + std::string(5000, 'w'));
    // The chosen item for this tag now names a manifest that no longer exists.
    fs::remove(fixture.home / manifests / "beta/latest");

    // Planning works from the list chosen earlier but judges it by the disk as it is now. The five
    // chosen items split into two changed ones and three that are planned, and the three expand to
    // the eight files expected below.
    const JunkFinder::PlannedRemoval planned = finder->removal()(context, chosen);
    std::set<std::string> changed;
    for (const auto& url : planned.changed)
        changed.insert(relative(url));
    EXPECT_EQ(changed, (std::set<std::string>{lmStudio + "single", manifests + "beta/latest"}));
    // The unchanged models still go; with the beta tag gone, the blobs it shared go with alpha.
    std::set<std::string> removed;
    for (const auto& item : planned.items)
        removed.insert(relative(item.url()));
    // A plan covers more than the paths shown to the user. The split model was offered under its
    // first part, yet both parts go, and alpha/7b takes along the alpha/latest tag and three
    // blobs. The fixture's blob names end in one letter repeated 64 times, the length of a SHA-256
    // digest in hex.
    const std::string blobs = ".ollama/models/blobs/sha256-";
    EXPECT_EQ(removed, (std::set<std::string>{lmStudio + "split/a-00001-of-00002.gguf",
                                              lmStudio + "split/a-00002-of-00002.gguf",
                                              lmStudio + "split/other.gguf", manifests + "alpha/7b",
                                              manifests + "alpha/latest", blobs + std::string(64, 'a'),
                                              blobs + std::string(64, 'c'), blobs + std::string(64, 'd')}));
}

// Every file below the folders, by path relative to the home, as it is now.
std::map<std::string, FileState> filesBelow(const fs::path& home, const std::vector<std::string>& folders) {
    // Comparing two such maps reveals added, missing and altered files, though not empty folders,
    // which have no entry. The iterator throws when one of the folders is gone, so losing a whole
    // target also fails the test.
    std::map<std::string, FileState> files;
    for (const auto& folder : folders)
        for (const auto& entry : fs::recursive_directory_iterator(home / folder))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), home).string()] = FileState::of(entry.path());
    return files;
}

// A sandboxed app plants a link at some level of its container's cache path, to the documents or
// to another folder of the home that holds the rest of the path. Nothing behind a link is
// offered; a way that turns into a link after the scan fails the re-check; and a clean-up of all
// that was offered leaves every link target as it was.
TEST_F(EndToEndScanTest, LinksOnTheWayToContainerCachesReachNothingBehindThem) {
    MacTree& home = fixture.home;
    home.sizedFile("Documents/Taxes/2023.pdf", 9000);
    home.sizedFile("Documents/letter.txt", 5000);
    home.sizedFile("Pictures/Holiday/1.jpg", 7000);
    home.sizedFile("Work/one/Data/Library/Caches/draft.doc", 6000);
    home.sizedFile("Work/two/Library/Caches/notes.md", 6000);
    home.sizedFile("Work/three/Caches/plan.key", 6000);
    home.sizedFile("Work/moved/Library/Caches/blob", 6000);
    const std::string caches = "Data/Library/Caches";
    // Each container has its link one level deeper, and each target continues the path from there.
    // Following x1 would give Work/one/Data/Library/Caches/draft.doc, and following x2/Data would
    // give Work/two/Library/Caches/notes.md. If the targets lacked the remaining folders, a scan
    // that follows links would find nothing and the test would prove nothing.
    home.symlink("Library/Containers/x1", home / "Work/one");
    home.folder("Library/Containers/x2");
    home.symlink("Library/Containers/x2/Data", home / "Work/two");
    home.folder("Library/Containers/x3/Data");
    home.symlink("Library/Containers/x3/Data/Library", home / "Work/three");
    home.folder("Library/Containers/x4/Data/Library");
    // Here the last component itself is the link, so the entries of Documents would look like the
    // children of a cache folder.
    home.symlink("Library/Containers/x4/" + caches, home / "Documents");
    home.folder("Library/Containers/x5/Data/Library");
    home.symlink("Library/Containers/x5/" + caches, home / "Pictures");
    const std::vector<std::string> targets{"Documents", "Pictures", "Work"};
    // Taken after all target files are in place and before the scan, so that it covers both the
    // scan and the clean-up.
    const auto before = filesBelow(home.root(), targets);

    const Scans scans = scan(JunkScanner::Facts::of(context, true));
    // The five added containers and the added documents must leave the offer exactly as it is
    // without them.
    EXPECT_EQ(offered(scans), quietOffer());

    // After the scan the sandboxed app's data folder becomes a link to a copy elsewhere.
    const std::string sandboxed = "Library/Containers/com.example.Sandboxed/";
    // The real folder moves aside and a link takes its name. Work/moved holds Library/Caches/blob
    // as well, so the offered path still leads to an existing file, and a check for existence
    // alone would let it through.
    fs::rename(home / (sandboxed + "Data"), home / "Library/set-aside");
    home.symlink(sandboxed + "Data", home / "Work/moved");

    // The clean-up of everything offered in the user's area: each item asked once, by the re-check
    // the clean-up gives its category, and what passes goes through the removal routine.
    const std::vector<JunkRule> rules = JunkCatalog::cleanupRules();
    const JunkScanner again(context, std::chrono::system_clock::now(), JunkScanner::Facts::of(context, true));
    const ProtectedCacheData protectedData(home.root());
    std::map<std::string, JunkScanner::Predicate> rechecks;
    for (const auto& rule : rules) {
        // Rules that offer the children of their roots are asked again through the scanner. The
        // others get a check that the path is reached without links and is not protected data.
        // That lambda refers to `home` and `protectedData`, which must outlive the map.
        if (rule.target == JunkRule::Target::childrenOfRoots)
            rechecks.try_emplace(rule.id, again.offeredNow(rule, protectedData));
        else
            rechecks.try_emplace(rule.id, [&](const fs::path& url) {
                return RootPatterns::reachedWithoutLinks(url, home.root()) && protectedData.allows(url);
            });
    }
    for (const auto& finder : JunkFinder::all())
        rechecks[finder.id()] = finder.recheck()(context);
    ScanContextRemoval::Request request;
    std::set<std::string> changed;
    for (const auto& category : scans.junk) {
        // Categories that need admin rights are left out, which limits the removal to what lies in
        // the user's area.
        if (category.requiresAdmin()) continue;
        for (const auto& item : category.items)
            if (rechecks.at(category.id())(item.url()))
                request.items.push_back(item);
            else
                changed.insert(relative(item.url()));
    }
    // Exactly one item may fail: the blob whose way now leads through the link. Any further entry
    // would mean that a re-check refuses something unchanged.
    EXPECT_EQ(changed, std::set<std::string>{sandboxed + "Data/Library/Caches/blob"});
    const CleanupResult result = ScanContextRemoval::remove(context, request);
    // As many entries in the trash as were requested shows that the removal really took place.
    // Otherwise the unchanged targets below could simply be the result of a clean-up that did
    // nothing.
    EXPECT_EQ(result.trashed.size(), request.items.size());
    EXPECT_EQ(filesBelow(home.root(), targets), before);
    // The app's real cache file, now in the folder set aside, has to survive too, as it is no
    // longer at the path that was offered.
    EXPECT_TRUE(fs::exists(home / "Library/set-aside/Library/Caches/blob"));
}

} // namespace
} // namespace kestrane
