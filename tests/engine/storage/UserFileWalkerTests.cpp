/*
 * Exercises the file walker and the code around it on a made-up home folder. FixtureHome puts
 * files that must be visited beside others that must be left out, and its walk() turns the
 * walker's callbacks into a map from relative path to isManaged, so one comparison proves both
 * what was seen and what was skipped. ManagedTree is asked about paths in the same home, and
 * LargeFileFinder's result is checked against the find command. FileKind is tested on bare file
 * names and needs the desktop's MIME database.
 */
#include "engine/storage/FileKind.h"
#include "engine/storage/LargeFileFinder.h"
#include "engine/storage/ManagedTree.h"
#include "engine/storage/UserFileWalker.h"
#include "platform/MimeTypes.h"
#include "tests/fixtures/FileBytes.h"
#include "tests/fixtures/TempDir.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrane;
using kestrane::testing::allocatedBytes;
using kestrane::testing::TempDir;
using kestrane::testing::writeBytes;

namespace {

// A home with everything the walker must leave out next to what it must visit.
struct FixtureHome {
    TempDir dir{"home"};
    // Members are initialised in declaration order, so dir has to stay above home. Resolving links
    // in the temporary path keeps two spellings of one file from differing as text.
    fs::path home = fs::canonical(dir.path());

    FixtureHome() {
        writeBytes(home / "Library/Caches/cache.bin");
        writeBytes(home / ".hidden/secret.txt");
        writeBytes(home / ".profile");
        writeBytes(home / "Pictures/Photos.photoslibrary/originals/a.heic");
        writeBytes(home / "Applications/Tool.app/Contents/Info.plist");
        writeBytes(home / "Documents/Letter.pages/index.xml");
        writeBytes(home / "Documents/report.txt", 3000);
        fs::create_symlink(home / "Documents/report.txt", home / "Documents/link.txt");
        fs::create_directories(home / "Documents/loop");
        // The link points at the folder that holds it, so a walker that followed links would go
        // round in it.
        fs::create_symlink(home / "Documents/loop", home / "Documents/loop/again");
        ::mkfifo((home / "Documents/pipe").c_str(), 0600);
        // The byte 0xff never occurs in valid UTF-8; the file is expected to be passed over.
        writeBytes(home / "Documents/\xff-bad.txt");
        // The manifest makes Projects/site a managed tree, so src/app.js is managed too, although
        // nothing in its own name says so.
        writeBytes(home / "Projects/site/package.json");
        writeBytes(home / "Projects/site/src/app.js");
        writeBytes(home / "Projects/site/node_modules/lib/index.js");
        writeBytes(home / "Projects/readme.md");
        writeBytes(home / "Projects/Node_Modules/x.js");
        writeBytes(home / "Projects/Art.XCASSETS/icon.png");
        writeBytes(home / "app/package.json");
        // HEAD is hidden and not visited, but the .git folder marks repo, and with it main.c, as
        // managed.
        writeBytes(home / "repo/.git/HEAD");
        writeBytes(home / "repo/main.c");
    }

    std::map<std::string, bool> walk(const fs::path& root) const {
        std::map<std::string, bool> seen;
        // Each use of this helper also checks that the walk ran to its end, since a stopped walk
        // answers false.
        EXPECT_TRUE(UserFileWalker::walk(root, home, [&](const WalkedFile& file) {
            seen[file.url.lexically_relative(home).string()] = file.isManaged;
        }));
        return seen;
    }
};

} // namespace

TEST(UserFileWalker, VisitsTheUsersOwnFilesAndMarksManagedTrees) {
    FixtureHome fixture;
    const std::map<std::string, bool> expected = {
        {"Documents/report.txt", false},
        {"Projects/site/package.json", true},
        {"Projects/site/src/app.js", true},
        {"Projects/site/node_modules/lib/index.js", true},
        {"Projects/readme.md", false},
        {"Projects/Node_Modules/x.js", false},    // the name test is case-sensitive
        {"Projects/Art.XCASSETS/icon.png", true}, // the extension test is not
        {"app/package.json", false},              // a manifest directly in the home does not count
        {"repo/main.c", true},
    };
    EXPECT_EQ(fixture.walk(fixture.home), expected);

    // From inside a managed tree every file is managed from the start.
    EXPECT_EQ(fixture.walk(fixture.home / "Projects/site/src"),
              (std::map<std::string, bool>{{"Projects/site/src/app.js", true}}));
    // Roots in excluded areas visit nothing and still answer true.
    for (const char* root :
         {"Library/Caches", "Library", ".hidden", "Pictures/Photos.photoslibrary/originals",
          "Applications/Tool.app", "Documents/Letter.pages"})
        EXPECT_TRUE(fixture.walk(fixture.home / root).empty()) << root;
}

TEST(UserFileWalker, ReportsSizesDatesAndIdentityAndStopsWhenAsked) {
    FixtureHome fixture;
    std::vector<WalkedFile> files;
    UserFileWalker::walk(fixture.home / "Documents", fixture.home,
                         [&](const WalkedFile& file) { files.push_back(file); });
    // Documents also holds a package, two links, a pipe and a badly encoded name; report.txt alone
    // is left.
    ASSERT_EQ(files.size(), 1u);
    struct stat info {};
    ASSERT_EQ(::lstat((fixture.home / "Documents/report.txt").c_str(), &info), 0);
    EXPECT_EQ(files[0].logicalSize, 3000);
    // st_blocks counts units of 512 bytes on Linux whatever the file system's block size: 3000
    // bytes in one 4 KiB block give 8 * 512 = 4096.
    EXPECT_EQ(files[0].allocatedSize, info.st_blocks * 512);
    EXPECT_EQ(files[0].inode, info.st_ino);
    EXPECT_EQ(files[0].device, info.st_dev);
    ASSERT_TRUE(files[0].modified);
    // The creation date may be absent; then the modification date stands alone.
    EXPECT_EQ(files[0].oldestDate(),
              files[0].created ? std::min(*files[0].created, *files[0].modified) : *files[0].modified);

    // A file whose content is elsewhere is passed over.
    const auto evicted = [&](std::uint64_t, std::uint64_t inode) { return inode == info.st_ino; };
    int visits = 0;
    // The predicate matches report.txt by inode. Passing over a file is not a stop, so the answer
    // stays true.
    EXPECT_TRUE(UserFileWalker::walk(
        fixture.home / "Documents", fixture.home, [&](const WalkedFile&) { ++visits; }, {}, evicted));
    EXPECT_EQ(visits, 0);

    std::stop_source stop;
    visits = 0;
    EXPECT_FALSE(UserFileWalker::walk(
        fixture.home, fixture.home,
        [&](const WalkedFile&) {
            // The stop is requested from inside the first visit; no second visit may follow, and
            // the walk has to answer false.
            ++visits;
            stop.request_stop();
        },
        stop.get_token()));
    EXPECT_EQ(visits, 1);
}

TEST(ManagedTree, FindsTheOutermostTreeBelowTheHome) {
    FixtureHome fixture;
    // node_modules counts as a managed tree by its name, but site above it is one too, and the
    // outermost wins.
    EXPECT_EQ(ManagedTree::enclosingRoot(fixture.home / "Projects/site/node_modules/lib", fixture.home),
              (fixture.home / "Projects/site").string());
    // Projects contains a managed tree without lying in one.
    EXPECT_EQ(ManagedTree::enclosingRoot(fixture.home / "Projects", fixture.home), std::nullopt);
    EXPECT_EQ(ManagedTree::enclosingRoot(fixture.home, fixture.home), std::nullopt);
    // The fixture creates no go folder, so the answer comes from the path alone.
    EXPECT_TRUE(ManagedTree::isRoot(fixture.home / "go/pkg/mod", fixture.home));
}

TEST(FileKind, SortsByTheDesktopsTypeDatabase) {
    // The names include upper case, a double extension, an unknown one and two without any:
    // Makefile, and .bashrc, whose leading dot does not begin an extension.
    const std::pair<const char*, FileKind> cases[] = {
        {"clip.mov", FileKind::video},        {"song.m4a", FileKind::audio},
        {"photo.heic", FileKind::image},      {"photo.JPG", FileKind::image},
        {"bundle.zip", FileKind::archive},    {"disk.dmg", FileKind::archive},
        {"backup.tar.gz", FileKind::archive}, {"paper.pdf", FileKind::document},
        {"talk.key", FileKind::document},     {"sheet.numbers", FileKind::document},
        {"notes.txt", FileKind::document},    {"letter.docx", FileKind::document},
        {"book.epub", FileKind::document},    {"slides.odp", FileKind::document},
        {"data.unknownext", FileKind::other}, {"Makefile", FileKind::other},
        {".bashrc", FileKind::other},
    };
    if (!MimeTypes::system().typeOfExtension("pdf"))
        GTEST_SKIP() << "no shared-mime-info database (scripts/install-deps.sh installs it)";
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(FileKinds::of(name), kind) << name;
    EXPECT_EQ(FileKinds::singularTitle(FileKind::other), "Sonstiges");
    EXPECT_EQ(FileKinds::title(FileKind::archive), "Archive");
    EXPECT_EQ(FileKinds::fromString("video"), FileKind::video);
    // An unknown word gives no kind and does not fall back to other.
    EXPECT_EQ(FileKinds::fromString("movie"), std::nullopt);
}

TEST(LargeFileFinder, ListsWhatFindListsWithTheWalkersExclusions) {
    FixtureHome fixture;
    const fs::path& home = fixture.home;
    writeBytes(home / "Movies/big.mov", 300'000);
    writeBytes(home / "Movies/same.mov", 300'000);
    writeBytes(home / "Downloads/mid.zip", 200'000);
    writeBytes(home / "Library/huge.bin", 900'000);
    writeBytes(home / ".cache/huge.bin", 900'000);
    {
        // A 1 GB sparse file allocates next to nothing and stays out.
        std::ofstream sparse(home / "Downloads/sparse.img");
        // One byte written behind the gap makes the file 1,000,000,001 bytes long, while the gap
        // itself needs no blocks. The braces close the stream before the scan.
        sparse.seekp(1'000'000'000);
        sparse << 'x';
    }
    struct stat info {};
    ASSERT_EQ(::lstat((home / "Downloads/mid.zip").c_str(), &info), 0);
    // Taking the threshold from mid.zip itself puts that file exactly on the limit, whatever the
    // block size.
    const std::int64_t minimum = info.st_blocks * 512;

    const auto found = LargeFileFinder::scan(home, minimum);
    std::vector<std::string> listed;
    for (const auto& file : found)
        listed.push_back(file.item.url().string());

    // find's view of the same files: the walker's exclusions as prunes, allocated bytes compared.
    const std::string command = "find '" + home.string() + "' -xdev \\( -path '" + home.string() +
                                "/Library' -o -name '.*' -o -name '*.photoslibrary' -o -name '*.app' -o "
                                "-name '*.pages' \\) -prune -o -type f -printf '%b %p\\n'";
    // %b prints blocks of 512 bytes. find would also print \xff-bad.txt, which the walker leaves
    // out, so that file has to stay below the minimum for the two lists to agree.
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::pair<std::int64_t, std::string>> expected;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        text.pop_back();
        // Splitting at the first space keeps any spaces in the path. With 4 KiB blocks the line
        // for mid.zip starts with 392, and 392 * 512 = 200704 bytes.
        const auto space = text.find(' ');
        const std::int64_t bytes = std::stoll(text.substr(0, space)) * 512;
        if (bytes >= minimum) expected.emplace_back(bytes, text.substr(space + 1));
    }
    ::pclose(pipe);
    std::vector<std::string> expectedPaths;
    for (const auto& [bytes, path] : expected)
        expectedPaths.push_back(path);
    // find prints in directory order and the scan returns the largest first, so both lists are
    // sorted before they are compared.
    std::sort(expectedPaths.begin(), expectedPaths.end());
    std::vector<std::string> sortedListed = listed;
    std::sort(sortedListed.begin(), sortedListed.end());
    EXPECT_EQ(sortedListed, expectedPaths);

    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[2].item.url(), home / "Downloads/mid.zip") << "largest first";
    EXPECT_EQ(found[2].kind, FileKind::archive);
    EXPECT_FALSE(found[2].isClone);
    EXPECT_EQ(found[2].item.size(), minimum) << "exactly the minimum is listed";

    // lastOpened is the later of access and modification; the item keeps the modification.
    const auto modified = fs::file_time_type::clock::now() - std::chrono::hours(48);
    // Only the modification time moves back two days; the access time stays recent, which makes
    // the two dates differ.
    fs::last_write_time(home / "Downloads/mid.zip", modified);
    const auto again = LargeFileFinder::scan(home / "Downloads", minimum);
    ASSERT_EQ(again.size(), 1u);
    ASSERT_TRUE(again[0].lastOpened && again[0].item.modified());
    EXPECT_GT(*again[0].lastOpened, *again[0].item.modified());

    // Clone facts come from the reader given.
    const CloneInfo::Reader shared = [](int, const char*) {
        return std::optional<CloneInfo>(CloneInfo{0, 0, CloneInfo::mayShareBlocks, 1});
    };
    // The first scan reported mid.zip as no clone. This reader ignores its arguments and claims
    // possibly shared blocks, so the changed answer can only come from it.
    EXPECT_TRUE(LargeFileFinder::scan(home / "Downloads", minimum, {}, shared)[0].isClone);
}
