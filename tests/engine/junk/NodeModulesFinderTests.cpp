/*
 * Checks which node_modules folders are offered for removal: those of projects left unchanged for
 * 90 days whose packages a lockfile can bring back. The fixture supplies a home to plant projects
 * in and one fixed instant, which serves both for ageing files and as the finder's idea of now.
 * Order matters while setting up, because a file written after the ageing counts as a new change.
 * The search for idle projects, the full scan with sizes and the later re-check of a single folder
 * are tested separately, since they reject different things.
 */
#include "engine/foundation/FileSizer.h"
#include "engine/junk/NodeModulesFinder.h"
#include "tests/engine/junk/GitFixture.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using Date = NodeModulesFinder::Date;
using testing::GitFixture;
using testing::MacTree;
using testing::TempDir;

constexpr auto day = std::chrono::seconds(86400);

// Splits the date into whole seconds and the nanoseconds left over, so even the one-microsecond
// step of the cutoff test survives. Access and modification time are both set, and a link is dated
// itself instead of its target. A failed ASSERT ends this helper alone; the calling test goes on.
void setModified(const fs::path& path, Date date) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    const timespec time{since / 1'000'000'000, since % 1'000'000'000};
    const timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Dates every entry of a tree, the folder included.
void setModifiedTree(const fs::path& folder, Date date) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        setModified(entry.path(), date);
    setModified(folder, date);
}

// Member order matters: git is built from gitHome, and longAgo from now.
class NodeModulesFinderTest : public ::testing::Test {
protected:
    MacTree home{MacTree::Kind::home};
    TempDir gitHome{"githome"};
    GitFixture git{gitHome.path()};
    // Read once per test, so that dates and cutoff refer to the same instant and can be compared
    // exactly.
    Date now = std::chrono::system_clock::now();
    Date longAgo = now - 200 * day;

    NodeModulesFinder finder() const { return NodeModulesFinder(home.root(), now, 90); }

    // A project with manifest, sources and one installed package; with `lockfile`, that lockfile.
    fs::path project(const std::string& rel, const std::string& lockfile = "package-lock.json") {
        home.file(rel + "/package.json", "{}");
        home.file(rel + "/src/index.js", "export {}");
        home.sizedFile(rel + "/node_modules/left-pad/index.js", 20000);
        if (!lockfile.empty()) home.file(rel + "/" + lockfile, "{}");
        // Comes last because writing a file dates it to the present; 200 days back leaves the
        // project well past the 90-day limit.
        setModifiedTree(home / rel, longAgo);
        return home / rel;
    }
    // A repository in which nothing is staged: every node_modules inside is untracked.
    fs::path repository(const std::string& rel) {
        git.init(home / rel);
        return home / rel;
    }
    // Goes through the full scan, so a folder dropped for its size is missing here although
    // idleProjects() still reports the project.
    std::vector<fs::path> offered() const {
        std::vector<fs::path> urls;
        for (const ScanItem& item : finder().scan().items)
            urls.push_back(item.url());
        return urls;
    }
};

TEST_F(NodeModulesFinderTest, OffersIdleUntrackedDependenciesSizedOnDisk) {
    const fs::path app = repository("Code/app");
    project("Code/app");
    git.commit(app, {"package.json", "package-lock.json", "src"});
    // Newer than the 200 days of the other files yet older than 90, so the project stays idle and
    // this date must surface as the row's modified().
    setModified(app / "src/index.js", now - 120 * day);
    const fs::path small = repository("Code/small");
    project("Code/small");
    fs::remove(small / "node_modules/left-pad/index.js");
    // Written just now, but inside node_modules, where a change does not make the project active.
    // Its 100 bytes put small behind app in the order by size.
    home.sizedFile("Code/small/node_modules/tiny/index.js", 100);

    const ScanCategory category = finder().scan();
    EXPECT_EQ(category.id(), "nodeModules");
    EXPECT_EQ(category.title(), "node_modules ruhender Projekte");
    EXPECT_EQ(category.detail(),
              "Abhängigkeiten von JavaScript-Projekten, die seit über 90 Tagen unverändert sind. "
              "Nur in Projekten unter Git mit Lockdatei, in denen Git nichts in node_modules "
              "verfolgt; npm install (oder yarn, pnpm, bun) im Projektordner stellt dieselben "
              "Versionen wieder her.");
    EXPECT_FALSE(category.selectedByDefault());
    ASSERT_EQ(category.items.size(), 2u);
    const ScanItem& first = category.items[0];
    EXPECT_EQ(first.url(), app / "node_modules") << "largest first";
    EXPECT_EQ(first.size(), FileSizer::tally(app / "node_modules", home.root())->sum());
    EXPECT_GT(first.size(), 0);
    // The newest change outside node_modules, found without the cutoff shortcut.
    ASSERT_TRUE(first.modified());
    EXPECT_EQ(*first.modified(), now - 120 * day);
    EXPECT_EQ(category.items[1].url(), small / "node_modules");
}

TEST_F(NodeModulesFinderTest, SearchesOnlyWhereProjectsLive) {
    // The whole home is one repository with a lockfile at its root, so every project qualifies by
    // git and lockfile; only the place decides.
    repository(".");
    home.file("package-lock.json", "{}");
    for (const char* rel : {"Pictures/site", "Library/Caches/tool", "Music/player", "Movies/cut",
                            ".config/tool", "Code/.hidden/tool", "Tools/Thing.app/Contents/Resources/ui"})
        project(rel, "");
    project("Code/outer", "");
    project("Code/outer/node_modules/inner", "");
    home.file("package.json", "{}");
    home.file("node_modules/x/index.js", "x");
    // Some files above were written outside project() and are fresh. Ageing the entire home rules
    // out age as the explanation for a missing project.
    setModifiedTree(home.root(), longAgo);

    auto found = finder().idleProjects();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<fs::path>{home / "Code/outer", home / "Pictures/site"}))
        << "home, Library, Music, Movies, hidden folders, packages and nested node_modules are never entered";
}

TEST_F(NodeModulesFinderTest, OffersOnlyWhatAPackageManagerRestoresExactly) {
    project("Loose/site"); // no repository

    const fs::path tracked = repository("Code/tracked");
    project("Code/tracked");
    // One committed file below node_modules is enough to rule the folder out, despite the
    // lockfile.
    git.commit(tracked, {"package.json", "node_modules/left-pad/index.js"});

    repository("Code/nolock");
    project("Code/nolock", "");

    // The repository's own root ends the lockfile search: one above it does not count.
    home.file("Code/above/yarn.lock", "");
    repository("Code/above/repo");
    project("Code/above/repo/web", "");

    // A workspace package restores from the lockfile at the repository root.
    const fs::path mono = repository("Code/mono");
    home.file("Code/mono/pnpm-lock.yaml", "");
    project("Code/mono/packages/web", "");

    const fs::path broken = repository("Code/broken");
    project("Code/broken");
    // The commit must precede the overwrite below, since git needs a working index for it.
    // node_modules stays untracked, which leaves the unreadable index as the ground for refusal.
    git.commit(broken, {"package.json"});
    home.file("Code/broken/.git/index", "DIRC-not-an-index");

    repository("Code/checkout");
    project("Code/checkout");
    home.file("Code/checkout/node_modules/@scope/pkg/.git/HEAD", "ref");

    EXPECT_EQ(offered(), std::vector<fs::path>{mono / "packages/web/node_modules"});
}

TEST_F(NodeModulesFinderTest, PackagesThatAreGitCheckoutsAreNotRestorable) {
    // The check looks directly in node_modules, in its folders and, below names starting with @,
    // one level deeper. So @scope/pkg/.git counts, while scope/pkg/.git and pkg/sub/.git lie too
    // deep.
    const std::vector<std::pair<std::string, bool>> cases = {
        {".git/HEAD", true},        {"pkg/.git/HEAD", true},      {"@scope/pkg/.git/HEAD", true},
        {"@scope/.git/HEAD", true}, {"pkg/sub/.git/HEAD", false}, {"scope/pkg/.git/HEAD", false},
        {"pkg/index.js", false}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [rel, holds] = cases[i];
        const fs::path modules = home.folder("Check/" + std::to_string(i) + "/node_modules");
        home.file(fs::relative(modules, home.root()) / rel, "x");
        EXPECT_EQ(NodeModulesFinder::holdsRepository(modules), holds) << rel;
    }
}

TEST_F(NodeModulesFinderTest, OnlyChangesOfTheProjectsOwnFilesKeepItActive) {
    const fs::path app = repository("Code/app");
    project("Code/app");
    const NodeModulesFinder idle = finder();
    EXPECT_TRUE(idle.isIdle(app));

    // Changes that do not count.
    setModified(app / "node_modules/left-pad/index.js", now);
    home.file("Code/app/.env", "x");
    home.file("Code/app/.cache/state", "x");
    setModified(app / "src", now);
    EXPECT_TRUE(idle.isIdle(app)) << "node_modules, hidden entries, .git and folders themselves";

    // The limit is strict: one microsecond before the cutoff is still idle, the cutoff itself is
    // not.
    setModified(app / "src/index.js", idle.cutoff() - std::chrono::nanoseconds(1000));
    EXPECT_TRUE(idle.isIdle(app));
    setModified(app / "src/index.js", idle.cutoff());
    EXPECT_FALSE(idle.isIdle(app)) << "a change exactly at the cutoff keeps the project active";

    // A project without any dated file of its own is idle.
    const fs::path bare = home.folder("Code/bare");
    home.file("Code/bare/.hidden", "x");
    home.file("Code/bare/node_modules/a.js", "x");
    // Without a cutoff the newest change is looked up in full. A hidden file and one in
    // node_modules leave nothing to find, so the result is empty.
    EXPECT_FALSE(idle.newestChange(bare, std::nullopt));
    EXPECT_TRUE(idle.isIdle(bare));
}

TEST_F(NodeModulesFinderTest, EmptyDependencyFoldersAreNotOffered) {
    const fs::path app = repository("Code/app");
    project("Code/app");
    fs::remove_all(app / "node_modules");
    home.file("Code/app/node_modules/empty/index.js", "");
    // The project itself passes as idle; it is the scan that drops the folder, because its one
    // file has no bytes.
    EXPECT_TRUE(finder().idleProjects().size() == 1);
    EXPECT_TRUE(offered().empty());
}

TEST_F(NodeModulesFinderTest, RecheckRequalifiesTheProjectAtRemovalTime) {
    const fs::path app = repository("Code/app");
    project("Code/app");
    home.symlink("Code/linked/node_modules", app / "node_modules");
    home.file("Code/linked/package.json", "{}");
    // One predicate serves the checks below. It looks at the disk when called, so the file written
    // at the end turns the answer for app from yes to no.
    const auto offeredNow = finder().offeredNow();

    EXPECT_TRUE(offeredNow(app / "node_modules"));
    EXPECT_FALSE(offeredNow(app / "src")) << "only node_modules folders";
    EXPECT_FALSE(offeredNow(home / "Code/linked/node_modules")) << "a link named node_modules";
    home.file("node_modules/a.js", "x");
    home.file("package.json", "{}");
    EXPECT_FALSE(offeredNow(home / "node_modules")) << "the home folder is no project";

    // The user works on the project between scan and clean-up.
    home.file("Code/app/src/feature.js", "new");
    EXPECT_FALSE(offeredNow(app / "node_modules"));
}

TEST_F(NodeModulesFinderTest, CancelledScanOffersNothing) {
    repository("Code/app");
    project("Code/app");
    std::stop_source stop;
    // Stopped before the search begins; the category still comes back with its id, just without
    // items.
    stop.request_stop();
    EXPECT_TRUE(finder().idleProjects(stop.get_token()).empty());
    const ScanCategory category = finder().scan(stop.get_token());
    EXPECT_EQ(category.id(), "nodeModules");
    EXPECT_TRUE(category.items.empty());
}

} // namespace
} // namespace kestrane
