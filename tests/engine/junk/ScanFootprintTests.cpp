// The scans the screens run read the user's files without leaving their access times changed:
// the full clean-up scan (installer archives, git indexes, property lists, model files), the large
// files, and copies and look-alike photos.
#include "engine/developer/AIToolsFinder.h"
#include "engine/duplicates/DuplicateFinder.h"
#include "engine/duplicates/SimilarPhotoFinder.h"
#include "engine/junk/BuildFoldersFinder.h"
#include "engine/junk/JetBrainsVersionsFinder.h"
#include "engine/junk/JunkCatalog.h"
#include "engine/junk/JunkFinder.h"
#include "engine/junk/PrivacyCatalog.h"
#include "engine/storage/LargeFileFinder.h"
#include "tests/engine/junk/RichHomeFixture.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/FolderDates.h"
#include "tests/fixtures/MacTree.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;
using testing::RichHome;

// Long before any file of the fixture was written: relatime then updates the access time on every
// read, so a read that leaves a trace cannot go unseen.
constexpr timespec longAgoStamp{978'307'200, 0}; // 2001-01-01

bool accessedLongAgo(const fs::path& file) {
    const timespec times[2] = {longAgoStamp, {0, UTIME_OMIT}};
    return ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Every regular file below the roots, each set to have been accessed long ago.
std::vector<fs::path> filesAccessedLongAgo(const std::vector<fs::path>& roots) {
    std::vector<fs::path> files;
    for (const fs::path& root : roots)
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (!entry.is_symlink() && entry.is_regular_file() && accessedLongAgo(entry.path()))
                files.push_back(entry.path());
    return files;
}

timespec accessedAt(const fs::path& file) {
    struct stat info {};
    ::lstat(file.c_str(), &info);
    return info.st_atim;
}

bool untouched(const fs::path& file) {
    const timespec at = accessedAt(file);
    return at.tv_sec == longAgoStamp.tv_sec && at.tv_nsec == longAgoStamp.tv_nsec;
}

TEST(ScanFootprint, JunkLargeFilesAndDuplicatesScansLeaveEveryAccessTime) {
    RichHome fixture;
    const ScanContext context = fixture.quietContext();
    // Copies, and photos for the look-alike scan, beside what the lived-in home holds.
    const std::string copy(200'000, 'k');
    fixture.home.file("Documents/report.txt", copy);
    fixture.home.file("Desktop/report copy.txt", copy);
    fixture.home.file("Pictures/Series/one.jpg", std::string(40'000, 'j'));
    fixture.home.file("Pictures/Series/two.jpg", std::string(40'000, 'j'));

    // This file system records reads at all (else nothing here could fail).
    const fs::path probe = fixture.home.file("probe.txt", "probe");
    ASSERT_TRUE(accessedLongAgo(probe));
    EXPECT_EQ(testing::readText(probe), "probe");
    if (untouched(probe)) GTEST_SKIP() << "this file system does not record access times";

    const std::vector<fs::path> files = filesAccessedLongAgo({fixture.home.root(), fixture.system.root()});
    ASSERT_FALSE(files.empty());

    const JunkScanner scanner(context, std::chrono::system_clock::now(),
                              JunkScanner::Facts::of(context, true));
    const auto everything = [](const std::string&) { return true; };
    const auto junk = scanner.scan(JunkCatalog::cleanupRules(), JunkFinder::all(), context, everything);
    const auto privacy = scanner.scan(PrivacyCatalog::rules(), everything);
    const auto large = LargeFileFinder::scan(context.home, 1);
    const auto copies = DuplicateFinder::scan(context.home, std::nullopt, 1, {});
    const auto photos = SimilarPhotoFinder::scan(context.home, std::nullopt);
    EXPECT_FALSE(junk.empty());
    EXPECT_FALSE(large.empty());
    EXPECT_FALSE(copies.empty());

    std::vector<std::string> touched;
    for (const fs::path& file : files)
        if (!untouched(file)) touched.push_back(file.string());
    EXPECT_EQ(touched, std::vector<std::string>{});
}

// Listing a folder reads it: the clean-up scans (the walks of the whole home for dependencies and
// build output among them) leave every folder's access time as well.
TEST(ScanFootprint, CleanUpScansLeaveEveryFolderAccessTime) {
    RichHome fixture;
    const ScanContext context = fixture.quietContext();
    if (!testing::FolderDates::recordsListings(fixture.home.root()))
        GTEST_SKIP() << "this file system does not record access times";
    const testing::FolderDates folders({fixture.home.root()});

    const JunkScanner scanner(context, std::chrono::system_clock::now(),
                              JunkScanner::Facts::of(context, true));
    const auto everything = [](const std::string&) { return true; };
    EXPECT_FALSE(scanner.scan(JunkCatalog::cleanupRules(), JunkFinder::all(), context, everything).empty());
    EXPECT_FALSE(scanner.scan(PrivacyCatalog::rules(), everything).empty());
    EXPECT_EQ(folders.listed(), std::vector<std::string>{});
}

// The finders' own walks below an offered item (build output's key files, an IDE version's own
// work, the IDE's apps, an AI tool's newest change) date no folder either.
TEST(ScanFootprint, FindersWalkingBelowAnItemLeaveEveryFolderAccessTime) {
    MacTree tree;
    if (!testing::FolderDates::recordsListings(tree.root()))
        GTEST_SKIP() << "this file system does not record access times";
    const std::string work = JetBrainsVersionsFinder::ownWorkFolders().front();
    tree.file("build/deep/inner/notes.txt", "x");
    tree.file("ide/IntelliJIdea2023.1/" + work + "/own/settings.xml", "x");
    tree.file("ide/IntelliJIdea2023.1/idea.key", "x");
    tree.file("shared/template.xml", "x");
    tree.symlink("ide/IntelliJIdea2023.1/" + work + "/linked.xml", tree / "shared/template.xml");
    tree.folder("apps/IDEA/ch-0/IntelliJ IDEA.app/Contents");
    tree.file("tool/sessions/a/b.json", "{}");
    const testing::FolderDates folders({tree.root()});

    EXPECT_EQ(BuildFoldersFinder::keyFiles(tree / "build"), std::vector<fs::path>{});
    EXPECT_EQ(JetBrainsVersionsFinder::ownWork(tree / "ide/IntelliJIdea2023.1"),
              (std::set<std::string>{"idea.key", work + "/linked.xml", work + "/own/settings.xml"}));
    EXPECT_EQ(JetBrainsVersionsFinder::appBundles(tree / "apps", 6),
              std::vector<fs::path>{tree / "apps/IDEA/ch-0/IntelliJ IDEA.app"});
    EXPECT_TRUE(AIToolsFinder::newestChange(tree / "tool"));
    EXPECT_EQ(folders.listed(), std::vector<std::string>{});
}

} // namespace
} // namespace kestrane
