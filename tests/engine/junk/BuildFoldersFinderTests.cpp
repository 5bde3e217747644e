/*
 * Builds throwaway homes on disk, with real git repositories and file times set by touch, and
 * checks which build output folders are offered for removal. The Home fixture writes its tree,
 * commits with git and sets the ages last, because writing and committing would make the times
 * fresh again. Its finder() then judges that tree with a limit of 90 days. The scan tests compare
 * sorted paths relative to home, while the recheck test changes the tree and asks about single
 * paths again. Name and folder rules are checked directly through the static functions.
 */
#include "engine/foundation/CanonicalPath.h"
#include "engine/junk/BuildFoldersFinder.h"
#include "tests/fixtures/MacTree.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;
using Clock = std::chrono::system_clock;

// ASSERT_EQ needs a function returning void and leaves only this one: after a failed command the
// caller still goes on, with the test marked as failed.
void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A generated home: real git repositories, projects of several kinds, ages set with touch -d.
struct Home {
    MacTree tree;
    // Initialised from tree, so it must stay declared after it. The canonical form matters because
    // results are later made relative to home by text alone.
    fs::path home = fs::path(CanonicalPath::of(tree.root()));

    Home() {
        // Rust: idle, a key file deep in target, a tracked nothing.
        tree.file("code/rusty/Cargo.toml", "[package]");
        tree.sizedFile("code/rusty/target/debug/app", 20000);
        tree.sizedFile("code/rusty/target/release/app", 30000);
        // This key keeps target from being offered whole. The expected result is debug and release
        // as folders, and from deploy just other.bin.
        tree.sizedFile("code/rusty/target/deploy/validator-keypair.json", 4096);
        tree.sizedFile("code/rusty/target/deploy/other.bin", 8192);
        // Gradle inside a git repository that tracks a file in build.
        tree.file("code/repo/build.gradle", "apply");
        // Committed below, so build is held back, while the untracked .gradle beside it is still
        // offered.
        tree.sizedFile("code/repo/build/generated.txt", 8192);
        tree.sizedFile("code/repo/.gradle/cache.bin", 8192);
        // Python whose venv holds a checkout in src.
        tree.file("code/py/pyproject.toml", "[project]");
        tree.sizedFile("code/py/.venv/lib/site.py", 8192);
        // The checkout inside is what keeps .venv out of the expected list, although the project
        // is 200 days old.
        tree.folder("code/py/.venv/src/pkg/.git");
        tree.sizedFile("code/py/.ruff_cache/CACHEDIR.TAG", 4096);
        tree.sizedFile("code/py/.mypy_cache/x.json", 4096); // no CACHEDIR.TAG
        // JavaScript packages: dist named in "files", dist only as a key, dist next to setup.cfg.
        tree.file("code/js1/package.json",
                  R"({"files": ["./dist/index.js"], "scripts": {"b": "tsc --outDir=dist"}})");
        tree.sizedFile("code/js1/dist/index.js", 4096);
        tree.file("code/js2/package.json", R"({"dist": "distribution"})");
        tree.sizedFile("code/js2/dist/index.js", 4096);
        tree.file("code/js3/package.json", R"({"main": "dist/x.js"})");
        tree.file("code/js3/setup.cfg", "");
        tree.sizedFile("code/js3/dist/x.js", 4096);
        // An active project, and one seen only in places the walk never enters.
        tree.file("code/fresh/Cargo.toml", "");
        tree.sizedFile("code/fresh/target/out", 4096);
        tree.file("Library/proj/Cargo.toml", "");
        tree.sizedFile("Library/proj/target/out", 4096);
        tree.file(".hidden/proj/Cargo.toml", "");
        tree.sizedFile(".hidden/proj/target/out", 4096);
        tree.file("Cargo.toml", ""); // in home itself: no project
        tree.sizedFile("target/out", 4096);
        // A link in place of an output folder.
        tree.file("code/linked/Cargo.toml", "");
        tree.folder("elsewhere/target");
        tree.sizedFile("elsewhere/target/big", 4096);
        // The link gets an old time like the rest of code, yet neither it nor the folder it points
        // to may appear in the result.
        tree.symlink("code/linked/target", home / "elsewhere/target");

        // Name and mail are passed with -c so that the commit works on a machine without any git
        // configuration.
        run("cd '" + (home / "code/repo").string() +
            "' && git init -q && git add build.gradle build/generated.txt && "
            "git -c user.email=a@b -c user.name=a commit -qm init");
        // The order counts: the first call sets everything under code to 200 days, the second
        // brings one file back to 10, below the limit of 90. Swapped, fresh would end up idle too.
        age("code", 200);
        age("code/fresh/Cargo.toml", 10);
    }

    // touch -h changes a link's own time instead of that of its target.
    void age(const std::string& rel, int days) {
        run("find '" + (home / rel).string() + "' -exec touch -h -d '" + std::to_string(days) +
            " days ago' {} +");
    }

    BuildFoldersFinder finder() const { return BuildFoldersFinder(home, Clock::now(), 90); }
};

std::vector<std::string> relativePaths(const std::vector<ScanItem>& items, const fs::path& home) {
    std::vector<std::string> paths;
    for (const ScanItem& item : items)
        paths.push_back(item.url().lexically_relative(home).string());
    // The scan orders by size, and several fixtures have equal sizes, so sorting by path gives the
    // comparison one fixed order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(BuildFoldersFinderTests, ItemsAreExactAndSplitAroundKeyFiles) {
    const Home fixture;
    const ScanCategory category = fixture.finder().scan();
    EXPECT_EQ(category.id(), "buildFolders");
    EXPECT_EQ(category.title(), "Build-Ordner ruhender Projekte");
    EXPECT_EQ(relativePaths(category.items, fixture.home),
              (std::vector<std::string>{"code/js1/dist", "code/py/.ruff_cache", "code/repo/.gradle",
                                        "code/rusty/target/debug", "code/rusty/target/deploy/other.bin",
                                        "code/rusty/target/release"}));
    // Largest first, equal sizes allowed.
    for (std::size_t i = 1; i < category.items.size(); ++i)
        EXPECT_GE(category.items[i - 1].size(), category.items[i].size());
    EXPECT_TRUE(category.items.front().modified());
}

TEST(BuildFoldersFinderTests, RecheckRefusesAfterGitAddOrAFreshChange) {
    Home fixture;
    const fs::path gradle = fixture.home / "code/repo/.gradle";
    const fs::path debug = fixture.home / "code/rusty/target/debug";
    // Each question goes to a new finder, so an answer kept inside an earlier one cannot hide a
    // change on disk.
    EXPECT_TRUE(fixture.finder().offeredNow()(gradle));
    EXPECT_TRUE(fixture.finder().offeredNow()(debug));
    EXPECT_FALSE(
        fixture.finder().offeredNow()(fixture.home / "code/rusty/target/deploy/validator-keypair.json"));
    // The folder holding the key is refused as a whole, even though scan offers other.bin inside
    // it.
    EXPECT_FALSE(fixture.finder().offeredNow()(fixture.home / "code/rusty/target/deploy"));

    // Staging is enough to withdraw the offer, no commit is needed; -f adds the file even if an
    // ignore rule covers it.
    run("cd '" + (fixture.home / "code/repo").string() + "' && git add -f .gradle/cache.bin");
    EXPECT_FALSE(fixture.finder().offeredNow()(gradle));

    // The new source file lies outside target, and debug itself is still 200 days old: activity
    // anywhere in the project counts.
    fixture.tree.file("code/rusty/src/main.rs", "fn main() {}");
    EXPECT_FALSE(fixture.finder().offeredNow()(debug));
}

TEST(BuildFoldersFinderTests, SmallTestsAsTables) {
    for (const char* name : {"id_rsa", "ID_ED25519", "id_rsa_work", "keypair.json", "a-keypair.json", "x.jks",
                             "release.keystore", "c.p12", "c.pfx", "AuthKey.p8", "putty.ppk"})
        EXPECT_TRUE(BuildFoldersFinder::isKeyFile(name)) << name;
    // Near misses: a public key, a further extension, a prefix before the name, and "id_rsa_" with
    // nothing after the underscore, unlike "id_rsa_work" above.
    for (const char* name : {"id_rsa.pub", "keypair.json.bak", "my_id_rsa", "id_rsa_"})
        EXPECT_FALSE(BuildFoldersFinder::isKeyFile(name)) << name;

    MacTree tree;
    tree.file("p/package.json", R"({"files": ["dist"]})");
    tree.folder("p/dist");
    EXPECT_TRUE(BuildFoldersFinder::isOutputFolder(tree / "p/dist"));
    // The same dist changes its answer once a Python manifest stands beside it.
    tree.file("p/requirements.txt", "");
    EXPECT_FALSE(BuildFoldersFinder::isOutputFolder(tree / "p/dist"));
    tree.file("q/angular.json", "{}");
    // The name alone is not enough here; .angular counts once it contains cache.
    tree.folder("q/.angular");
    EXPECT_FALSE(BuildFoldersFinder::isOutputFolder(tree / "q/.angular"));
    tree.folder("q/.angular/cache");
    EXPECT_TRUE(BuildFoldersFinder::isOutputFolder(tree / "q/.angular"));
    // A FIFO in place of package.json is never waited on.
    tree.folder("f/dist");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    ASSERT_EQ(::mkfifo((tree / "f/package.json").c_str(), 0600), 0);
    EXPECT_FALSE(BuildFoldersFinder::isOutputFolder(tree / "f/dist"));
    // A package.json nested millions deep is judged without running out of stack, "dist" found
    // at the bottom as anywhere else.
    const std::size_t depth = 300'000;
    tree.folder("deep/dist");
    tree.file("deep/package.json", std::string(depth, '[') + "\"dist\"" + std::string(depth, ']'));
    EXPECT_TRUE(BuildFoldersFinder::isOutputFolder(tree / "deep/dist"));
}

// Projects are judged side by side, each tracker of repositories serving one at a time: many
// projects in one repository and beside it keep each its own answer.
TEST(BuildFoldersFinderTests, ManyProjectsKeepTheirOwnAnswers) {
    MacTree tree;
    const fs::path home = CanonicalPath::of(tree.root());
    std::vector<std::string> expected;
    std::string tracked;
    for (int n = 0; n < 24; ++n) {
        const std::string inRepository = "code/m/p" + std::to_string(n);
        tree.file(inRepository + "/Cargo.toml", "");
        tree.sizedFile(inRepository + "/target/out", 4096);
        // Even numbers are tracked, leaving 12 of 24 in the repository; outside it the 8 multiples
        // of 3 are made fresh, leaving 16. So 28 folders are expected.
        if (n % 2 == 0)
            tracked += " p" + std::to_string(n) + "/target/out";
        else
            expected.push_back(inRepository + "/target");
        const std::string alone = "code/o/p" + std::to_string(n);
        tree.file(alone + "/Cargo.toml", "");
        tree.sizedFile(alone + "/target/out", 4096);
        if (n % 3 != 0) expected.push_back(alone + "/target");
    }
    // tracked begins with a space and its paths are relative to code/m, so it can follow "add -f"
    // directly.
    run("cd '" + (home / "code/m").string() + "' && git init -q && git add -f" + tracked +
        " && git -c user.email=a@b -c user.name=a commit -qm init");
    run("find '" + (home / "code").string() + "' -exec touch -h -d '200 days ago' {} +");
    // Must come after the 200 days set above, which would overwrite these times.
    for (int n = 0; n < 24; n += 3)
        run("touch -d '10 days ago' '" + (home / ("code/o/p" + std::to_string(n)) / "Cargo.toml").string() +
            "'");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(relativePaths(BuildFoldersFinder(home, Clock::now(), 90).scan().items, home), expected);
}

TEST(BuildFoldersFinderTests, StoppedScanHasNoItems) {
    const Home fixture;
    std::stop_source source;
    // Stopped before the scan begins, so even the folders this fixture normally yields must be
    // missing.
    source.request_stop();
    EXPECT_TRUE(fixture.finder().scan(source.get_token()).items.empty());
}

} // namespace
} // namespace kestrane
