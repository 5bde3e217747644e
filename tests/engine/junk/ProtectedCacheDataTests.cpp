/*
 * Checks how data worth keeping inside the caches folder, such as browser profiles and local
 * history, is found and kept out of a clean-up. A temporary home holds protected and removable
 * entries side by side. The protected paths are collected first; splitting then replaces an
 * offered folder by its removable pieces, and the re-check asks again whether a piece may go. That
 * answer depends both on the protected data and on whether the folder the piece came from is still
 * offered.
 */
#include "engine/foundation/CanonicalPath.h"
#include "engine/junk/ProtectedCacheData.h"
#include "tests/fixtures/MacTree.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;
using kestrane::CanonicalPath;
using kestrane::ProtectedCacheData;
using kestrane::ScanCategory;
using kestrane::ScanItem;
using kestrane::testing::MacTree;

namespace {

// Brings expected paths into the canonical form that paths() yields, in the order given.
std::vector<std::string> canonical(const MacTree& home, const std::vector<std::string>& rel) {
    std::vector<std::string> list;
    for (const auto& r : rel)
        list.push_back(CanonicalPath::of(home / r));
    return list;
}

// A home whose caches hold browser profiles of both kinds and an IDE's local history.
void fillCaches(MacTree& home) {
    home.file("Library/Caches/JetBrains/IntelliJIdea2024.1/LocalHistory/changes.dat", "history");
    home.sizedFile("Library/Caches/JetBrains/IntelliJIdea2024.1/caches/index", 8192);
    home.file("Library/Caches/JetBrains/LocalHistory/x", "not protected: no version folder");
    home.file("Library/Caches/Chromish/Local State", "{}");
    // Cookies marks Default as a profile, and the Local State beside it is protected along with
    // it. ShaderCache next to them remains removable.
    home.file("Library/Caches/Chromish/Default/Cookies", "c");
    home.sizedFile("Library/Caches/Chromish/Default/Cache/data_0", 4096);
    home.sizedFile("Library/Caches/Chromish/ShaderCache/data_0", 4096);
    home.file("Library/Caches/a/b/Profile/Network/Cookies", "three levels down");
    home.file("Library/Caches/a/b/c/Profile/Cookies", "four levels down");
    home.file("Library/Caches/Foxish/Profiles/abcd.default/cookies.sqlite", "f");
    home.sizedFile("Library/Caches/Foxish/cache2/entry", 4096);
    home.file("Library/Caches/Lone/Local State", "no profile beside it");
}

} // namespace

TEST(ProtectedCacheDataTests, FindsHistoriesAndBrowserProfilesUpToThreeLevelsDown) {
    MacTree home;
    fillCaches(home);
    // Adds no sixth path: the search does not descend into the link.
    home.symlink("Library/Caches/Linked", home / "Library/Caches/Chromish");

    const ProtectedCacheData data(home.root());
    // Profiles of one level come in listing order, so only the pattern matches lead in a fixed place.
    auto found = data.paths();
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[0], CanonicalPath::of(home / "Library/Caches/JetBrains/IntelliJIdea2024.1/LocalHistory"));
    std::sort(found.begin(), found.end());
    auto expected =
        canonical(home, {"Library/Caches/JetBrains/IntelliJIdea2024.1/LocalHistory",
                         "Library/Caches/Chromish/Default", "Library/Caches/Chromish/Local State",
                         "Library/Caches/a/b/Profile", "Library/Caches/Foxish/Profiles/abcd.default"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    // Names are compared whole, so Defaults is not mistaken for Default. A folder above protected
    // data touches it without being inside it, and a path through the link is resolved first.
    EXPECT_FALSE(data.touches(home / "Library/Caches/Chromish/Defaults"));
    EXPECT_TRUE(data.touches(home / "Library/Caches/Chromish"));
    EXPECT_FALSE(data.isInside(home / "Library/Caches/Chromish"));
    EXPECT_TRUE(data.isInside(home / "Library/Caches/Linked/Default/Cookies"));
}

TEST(ProtectedCacheDataTests, SplitCutsOfferedFoldersAroundProtectedDataAndNeverOffersIt) {
    MacTree home;
    fillCaches(home);
    home.file("Library/Caches/Chromish/empty", "");
    // A link inside an offered folder is never followed: what lies behind it is not the folder's.
    home.symlink("Library/Caches/Chromish/link", home / "Library/Caches/JetBrains");

    // The third entry is itself protected and leaves no piece behind. With size 1 given for all
    // four, the offer does not explain the order of the result: the 8192-byte caches piece leads
    // the 4096-byte ones although its folder is second.
    const std::vector<ScanItem> offered{
        ScanItem(home / "Library/Caches/Chromish", 1, std::nullopt, std::string("Browser")),
        ScanItem(home / "Library/Caches/JetBrains/IntelliJIdea2024.1", 1),
        ScanItem(home / "Library/Caches/JetBrains/IntelliJIdea2024.1/LocalHistory/changes.dat", 1),
        ScanItem(home / "Library/Caches/Foxish", 1),
    };
    const ScanCategory category("caches", "Caches", "", true, offered);
    const auto split = ProtectedCacheData::split(category, home.root());

    std::vector<fs::path> urls;
    for (const auto& item : split.items)
        urls.push_back(item.url());
    EXPECT_EQ(urls, (std::vector<fs::path>{home / "Library/Caches/JetBrains/IntelliJIdea2024.1/caches",
                                           home / "Library/Caches/Chromish/ShaderCache",
                                           home / "Library/Caches/Foxish/cache2"}));
    EXPECT_EQ(split.items[1].note(), "Browser");
    EXPECT_EQ(split.id(), "caches");

    // Items away from the caches folder come back untouched.
    const ScanCategory elsewhere("dev", "Dev", "", true, {ScanItem(home / "Library/Developer/X", 5)});
    EXPECT_EQ(ProtectedCacheData::split(elsewhere, home.root()).items, elsewhere.items);
}

TEST(ProtectedCacheDataTests, RecheckRefusesProtectedDataAndPiecesOfFoldersNoLongerOffered) {
    MacTree home;
    fillCaches(home);
    const fs::path browser = home / "Library/Caches/Chromish";
    const fs::path piece = browser / "ShaderCache";
    // Atomic because the lambdas below may run on several threads at once; they capture these
    // locals by reference.
    std::atomic<bool> folderOffered = true;
    std::atomic<int> reads = 0;
    const auto recheck = ProtectedCacheData::recheck(
        home.root(), [&](const fs::path& url) { return folderOffered && url == browser; },
        [&](const fs::path& folder) {
            ++reads;
            return ProtectedCacheData(folder);
        });

    std::vector<std::thread> threads;
    // Four first calls compete, yet the protected data must be read once. The joins come before
    // the count is checked.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { EXPECT_TRUE(recheck(piece)); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(recheck(browser / "Default/Cookies"));
    // The predicate still offers this folder, but as a whole it holds protected data.
    EXPECT_FALSE(recheck(browser));
    folderOffered = false;
    // The predicate is asked afresh on this call, and a piece does not outlast the offer of its
    // folder.
    EXPECT_FALSE(recheck(piece));
    // Away from the caches folder only the offered-by predicate answers, and nothing is read.
    EXPECT_FALSE(ProtectedCacheData::recheck(
        home.root(), [](const fs::path&) { return false; },
        [](const fs::path&) -> ProtectedCacheData { throw 1; })(home / "Documents"));

    const ProtectedCacheData data(home.root());
    EXPECT_TRUE(data.allows(home / "Library/Caches/Foxish/cache2"));
    EXPECT_FALSE(data.allows(home / "Library/Caches"));
    // A folder above the caches reaches them; a name that merely starts alike does not.
    EXPECT_TRUE(ProtectedCacheData::reachesCaches({home / "Library"}, home.root()));
    EXPECT_FALSE(ProtectedCacheData::reachesCaches({home / "Library/CachesOld"}, home.root()));
    EXPECT_FALSE(ProtectedCacheData::now({home / "Documents"}, home.root()));
}
