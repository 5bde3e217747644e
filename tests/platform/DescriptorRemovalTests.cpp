// The root side's removal by descriptor, over real trees in a temporary folder. Run as root (as in
// CI): the owner rules of the way only mean something when the folders are root's.
#include "platform/DescriptorRemoval.h"
#include "tests/fixtures/DeepTree.h"
#include "tests/fixtures/DescriptorLimit.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using kestrane::DescriptorRemoval;
using kestrane::testing::DeepTree;
using kestrane::testing::LoweredDescriptorLimit;
using kestrane::testing::TempDir;
using Outcome = DescriptorRemoval::Outcome;

namespace {

// Passed as the second argument of every removal here: uid 0 is the sole owner accepted for
// folders on the way, so one chowned to another uid has to end in a failure.
const std::set<std::uint32_t> rootOnly{0};
constexpr uid_t nobody = 65534;

// A tree of root's folders, each writable by root alone, with an "outside" beside the junk folder
// that a removal must never reach.
struct Tree {
    Tree() {
        fs::create_directories(dir / "junk");
        fs::create_directories(dir / "outside/folder");
        write("outside/file", "outside");
        write("outside/folder/inner", "inner");
    }
    fs::path at(const std::string& rel) const { return dir / rel; }
    // Creates missing parents first, so a case can name a deep path in one call. The stream is a
    // temporary and closes at the end of its statement, so the content is written out before any
    // removal starts.
    void write(const std::string& rel, const std::string& content) const {
        fs::create_directories(at(rel).parent_path());
        std::ofstream(at(rel)) << content;
    }
    // Gives each folder that exists at the time of the call mode 0755, whatever the umask left.
    // Folders made later keep their umask mode, so a case that needs exact modes on new folders
    // has to call this again.
    void tighten() const {
        ::chmod(dir.path().c_str(), 0755);
        // is_directory() looks through a link and chmod follows it, so without the link check the
        // mode of a folder elsewhere could be changed.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            if (entry.is_directory() && !entry.is_symlink()) ::chmod(entry.path().c_str(), 0755);
    }
    // Compares contents as well as presence: a missing or emptied file reads as an empty string
    // and fails the comparison.
    bool outsideIntact() const {
        std::ifstream file(at("outside/file"));
        std::ifstream inner(at("outside/folder/inner"));
        std::string a;
        std::string b;
        std::getline(file, a);
        std::getline(inner, b);
        return a == "outside" && b == "inner";
    }
    TempDir dir{"descriptor"};
};

// Uses lstat, so a link counts as present by itself, even when its target is missing. A check that
// follows links would report a dangling link as already removed.
bool present(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Far deeper than a walk holding one descriptor per folder could go under the lowered limit, and
// than the 2,048 levels such walks stop at.
constexpr int deepLevels = 3000;
constexpr rlim_t lowDescriptorLimit = 64;

// The iterator's own descriptor on /proc/self/fd is counted too. That happens in every call, so
// two counts can be compared, but a single one is too high by one.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace

TEST(DescriptorRemoval, RemovesWhatRmWouldWithoutFollowingAnyLinkAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    struct Case {
        const char* name;
        std::function<void(Tree&)> make; // builds below junk/
        std::string item;                // relative to the tree
        Outcome outcome;
        // Compared as a prefix only; it stays empty for the other outcomes, where the result must
        // carry no reason at all.
        std::string reason;             // for a failure: the start of the reason
        std::vector<std::string> stays; // relative paths that must still be there afterwards
    };
    const std::vector<Case> cases = {
        {"nested folders",
         [](Tree& t) {
             for (int i = 0; i < 5; ++i)
                 t.write("junk/item/a/b/c/d/file" + std::to_string(i), "x");
             // A removal that listed entries like a shell's * would miss this name and then fail
             // on a folder that is not empty.
             t.write("junk/item/.hidden", "x");
             fs::create_directories(t.at("junk/item/empty/deeper"));
         },
         "junk/item",
         Outcome::deleted,
         "",
         {"junk"}},
        {"a folder holding links to outside files and folders",
         [](Tree& t) {
             fs::create_directories(t.at("junk/item/sub"));
             fs::create_symlink(t.at("outside/file"), t.at("junk/item/file-link"));
             fs::create_directory_symlink(t.at("outside/folder"), t.at("junk/item/folder-link"));
             fs::create_directory_symlink(t.at("outside"), t.at("junk/item/sub/up"));
             // Resolved from junk/item/sub: the first .. gives junk/item, the second junk, the
             // third the tree's root, so the link reaches the real outside folder and would do
             // harm if followed.
             fs::create_symlink("../../../outside", t.at("junk/item/sub/relative"));
         },
         "junk/item",
         Outcome::deleted,
         "",
         {"outside/file", "outside/folder/inner"}},
        {"read-only files and a read-only folder",
         [](Tree& t) {
             t.write("junk/item/locked/file", "x");
             t.write("junk/item/plain", "x");
             ::chmod(t.at("junk/item/plain").c_str(), 0444);
             ::chmod(t.at("junk/item/locked/file").c_str(), 0400);
             ::chmod(t.at("junk/item/locked").c_str(), 0500);
         },
         "junk/item",
         Outcome::deleted,
         "",
         {}},
        {"a name with a line break",
         [](Tree& t) { t.write("junk/line\nbreak/inner\nfile", "x"); },
         "junk/line\nbreak",
         Outcome::deleted,
         "",
         {}},
        {"a single read-only file",
         [](Tree& t) { t.write("junk/file", "x"); },
         "junk/file",
         Outcome::deleted,
         "",
         {}},
        {"an item that is itself a link to a folder",
         [](Tree& t) { fs::create_directory_symlink(t.at("outside/folder"), t.at("junk/item")); },
         "junk/item",
         Outcome::deleted,
         "",
         {"outside/folder/inner"}},
        {"an item that is a dangling link",
         [](Tree& t) { fs::create_symlink(t.at("nowhere"), t.at("junk/item")); },
         "junk/item",
         Outcome::deleted,
         "",
         {}},
        {"a missing item", [](Tree&) {}, "junk/missing", Outcome::alreadyGone, "", {"junk"}},
        {"a missing folder on the way in a folder only root may write to",
         [](Tree&) {},
         "junk/gone/item",
         Outcome::alreadyGone,
         "",
         {}},
        {"a parent that is a link",
         [](Tree& t) { fs::create_directory_symlink(t.at("outside/folder"), t.at("junk/parent")); },
         "junk/parent/inner",
         Outcome::failed,
         "Ein Ordner auf dem Weg ist ein symbolischer Link.",
         {"junk/parent"}},
        {"a link higher up on the way",
         [](Tree& t) { fs::create_directory_symlink(t.at("outside"), t.at("junk/up")); },
         "junk/up/folder/inner",
         Outcome::failed,
         "Ein Ordner auf dem Weg ist ein symbolischer Link.",
         {}},
        {"a file on the way",
         [](Tree& t) { t.write("junk/plain", "x"); },
         "junk/plain/inner",
         Outcome::failed,
         "Auf dem Weg liegt etwas anderes als ein Ordner.",
         {"junk/plain"}},
        {"a foreign-owned folder on the way",
         [](Tree& t) {
             // The item itself still belongs to root; only the folder above it changes owner, so
             // the refusal has to come from the check of the way.
             t.write("junk/theirs/item", "x");
             ASSERT_EQ(::chown(t.at("junk/theirs").c_str(), nobody, nobody), 0);
         },
         "junk/theirs/item",
         Outcome::failed,
         "Ein Ordner auf dem Weg gehört nicht dem System",
         {"junk/theirs/item"}},
        {"a missing folder on the way in a folder others may write to",
         [](Tree& t) {
             // The new folder has its umask mode, so the tree is tightened again and only then
             // opened to others; the other way round, tighten would set it back to 0755. The
             // sticky bit in 01777 still lets anyone create entries. Compare junk/gone/item, where
             // the same gap in a folder only root can write to counts as already gone.
             fs::create_directories(t.at("junk/shared"));
             t.tighten();
             ::chmod(t.at("junk/shared").c_str(), 01777);
         },
         "junk/shared/gone/item",
         Outcome::failed,
         "Ein Ordner auf dem Weg fehlt",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case, since several cases reuse the name junk/item and some leave
        // entries behind.
        Tree tree;
        // Must run before make: afterwards it would undo the modes a case sets on purpose, such as
        // 0500 or 01777.
        tree.tighten();
        c.make(tree);
        const fs::path item = tree.at(c.item);
        const DescriptorRemoval::Result result = DescriptorRemoval::remove(item.string(), rootOnly);
        EXPECT_EQ(result.outcome, c.outcome) << result.reason;
        if (c.outcome == Outcome::failed) {
            // rfind with position 0 can match only at the very start, so this is a prefix test:
            // "Ein Ordner auf dem Weg fehlt" also accepts a message that goes on after those
            // words.
            EXPECT_EQ(result.reason.rfind(c.reason, 0), 0u) << result.reason;
        } else {
            EXPECT_EQ(result.reason, "");
            // Holds for alreadyGone as well as deleted: in both the path must lead to nothing, not
            // even a link.
            EXPECT_FALSE(present(item));
        }
        for (const std::string& rel : c.stays)
            EXPECT_TRUE(present(tree.at(rel))) << rel;
        EXPECT_TRUE(tree.outsideIntact());
    }
}

TEST(DescriptorRemoval, NeverEntersAnotherMountBelowTheItemAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    Tree tree;
    tree.write("junk/item/before", "x");
    fs::create_directories(tree.at("junk/item/sub/mounted"));
    tree.tighten();
    const fs::path mountPoint = tree.at("junk/item/sub/mounted");
    // Even root may lack the right to mount, for example in a container, so a refusal skips the
    // test and does not fail it.
    if (::mount("kestrane-test", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
        GTEST_SKIP() << "this machine allows no tmpfs mount here (" << std::strerror(errno)
                     << "); the mount case is not tested";
    // Written after the mount so that it lands on the tmpfs; a file written earlier would lie
    // hidden beneath the mount and prove nothing.
    tree.write("junk/item/sub/mounted/kept", "on another file system");

    const auto result = DescriptorRemoval::remove(tree.at("junk/item").string(), rootOnly);
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_EQ(result.reason, "Ein eingehängtes Dateisystem wurde nicht entfernt.");
    EXPECT_TRUE(present(tree.at("junk/item/sub/mounted/kept"))) << "the walk entered the mount";
    EXPECT_FALSE(present(tree.at("junk/item/before"))) << "the rest of the item goes, as with rm";

    // The mount point itself as the item is left alone just the same.
    const auto itself = DescriptorRemoval::remove(mountPoint.string(), rootOnly);
    EXPECT_EQ(itself.outcome, Outcome::failed);
    EXPECT_TRUE(present(tree.at("junk/item/sub/mounted/kept")));
    // The checks above are EXPECTs, so a failed one still reaches this unmount. It has to come
    // before the tree goes out of scope, because a folder with a mount on it cannot be removed.
    ASSERT_EQ(::umount2(mountPoint.c_str(), MNT_DETACH), 0);
}

TEST(DescriptorRemoval, RemovesATreeFarDeeperThanTheDescriptorLimitAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    Tree tree;
    tree.tighten();
    // A mount deep down stays, as in a shallow tree, and the walk still ends: the folders above it
    // are read again after they were let go, without trying the mount point anew each time.
    struct Case {
        const char* name;
        int mountAt; // level of a mounted folder beside the chain, or none
    };
    // Both cases build at junk/item. The mount case comes second because it leaves the way to its
    // mount behind there.
    for (const Case c : {Case{"a deep tree", -1}, Case{"a deep tree with a mount far down", 2000}}) {
        SCOPED_TRACE(c.name);
        DeepTree deep(tree.at("junk/item"), deepLevels);
        int mountFolder = -1;
        if (c.mountAt >= 0) {
            // Held open across the removal, so the test can look into level 2000 and unmount there
            // without walking down by path again.
            mountFolder = deep.open(c.mountAt);
            ASSERT_GE(mountFolder, 0);
            ASSERT_EQ(::mkdirat(mountFolder, "mounted", 0755), 0);
            // mount takes a path, not a descriptor. Going through /proc/self/fd keeps it short,
            // where 2,000 levels at two characters or more each come close to Linux's path limit
            // of 4,096.
            const std::string mountPoint = "/proc/self/fd/" + std::to_string(mountFolder) + "/mounted";
            if (::mount("kestrane-test", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0) {
                ::close(mountFolder);
                GTEST_SKIP() << "this machine allows no tmpfs mount here (" << std::strerror(errno) << ")";
            }
        }
        // Counted after mountFolder was opened, so that descriptor is in both counts and only what
        // the walk leaves open makes a difference.
        const std::size_t before = openDescriptors();
        DescriptorRemoval::Result result;
        {
            // Lives only for this block, around the removal alone. Descriptors already open, such
            // as mountFolder, stay usable under a lower limit; it only stops new ones.
            const LoweredDescriptorLimit limit(lowDescriptorLimit);
            result = DescriptorRemoval::remove(deep.top().string(), rootOnly);
        }
        EXPECT_EQ(openDescriptors(), before) << "the walk left descriptors open";
        EXPECT_TRUE(tree.outsideIntact());
        // Without a mount, mountFolder is still -1, so the checks below must be skipped.
        if (c.mountAt < 0) {
            EXPECT_EQ(result.outcome, Outcome::deleted) << result.reason;
            EXPECT_FALSE(present(deep.top())) << "a part of the tree is left";
            continue;
        }
        EXPECT_EQ(result.outcome, Outcome::failed);
        EXPECT_EQ(result.reason, "Ein eingehängtes Dateisystem wurde nicht entfernt.");
        // Only the way to the mount is left: no file, no side folder, nothing below it.
        struct stat info {};
        EXPECT_EQ(::fstatat(mountFolder, "mounted", &info, AT_SYMLINK_NOFOLLOW), 0);
        EXPECT_NE(::fstatat(mountFolder, "f", &info, AT_SYMLINK_NOFOLLOW), 0);
        // "d" is the next folder of the chain, so its absence at level 2000 shows that levels 2001
        // to 2999 are gone although the mount beside them stayed.
        EXPECT_NE(::fstatat(mountFolder, "d", &info, AT_SYMLINK_NOFOLLOW), 0);
        const int top = deep.open(0);
        EXPECT_NE(::fstatat(top, "f", &info, AT_SYMLINK_NOFOLLOW), 0);
        EXPECT_NE(::fstatat(top, "side", &info, AT_SYMLINK_NOFOLLOW), 0);
        ::close(top);
        const std::string mountPoint = "/proc/self/fd/" + std::to_string(mountFolder) + "/mounted";
        EXPECT_EQ(::umount2(mountPoint.c_str(), MNT_DETACH), 0);
        ::close(mountFolder);
    }
}

TEST(DescriptorRemoval, StopsWhenAFolderItLetGoOfIsMovedAwayMeanwhileAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    Tree tree;
    tree.tighten();
    DeepTree deep(tree.at("junk/item"), deepLevels);
    // Once the walk is at the bottom, the chain is cut halfway up and its lower half moved into
    // "outside": on its way back up, the walk meets "outside" where the folder it let go of was.
    constexpr int cutAt = deepLevels / 2;
    // With 3,000 levels cutAt is 1500: this is level 1499, whose "d" is the first folder of the
    // lower half, and bottom is level 2999. Holding them lets the mover work without long paths.
    const int above = deep.open(cutAt - 1);
    const int bottom = deep.open(deepLevels - 1);
    const int outside = ::open(tree.at("outside").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(above, 0);
    ASSERT_GE(bottom, 0);
    ASSERT_GE(outside, 0);
    std::atomic<bool> finished{false};
    std::atomic<bool> moved{false};
    // Spins until "f" vanishes from the bottom folder, the sign that the walk has arrived there,
    // then renames at once. The walk still has some 1,500 levels to climb before the cut, which is
    // the time the rename has to win.
    std::thread mover([&] {
        struct stat info {};
        while (!finished && ::fstatat(bottom, "f", &info, AT_SYMLINK_NOFOLLOW) == 0) {
        }
        // After the rename, ".." of the level 1500 folder names outside and no longer level 1499.
        // If the removal has already ended, nothing is moved and moved stays false.
        if (!finished) moved = ::renameat(above, "d", outside, "moved") == 0;
    });
    DescriptorRemoval::Result result;
    {
        const LoweredDescriptorLimit limit(lowDescriptorLimit);
        result = DescriptorRemoval::remove(deep.top().string(), rootOnly);
    }
    // Set before the join, or a removal that failed before reaching the bottom would leave the
    // mover spinning for ever. The join in turn comes before the closes, as the mover uses those
    // descriptors.
    finished = true;
    mover.join();
    ::close(above);
    ::close(bottom);
    ::close(outside);
    // Without the move the checks below would say nothing about a cut chain, so the test ends
    // here.
    ASSERT_TRUE(moved) << "the walk never reached the bottom: " << result.reason;
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_EQ(result.reason,
              "Ein Ordner wurde während des Entfernens verschoben; das Entfernen wurde angehalten.");
    EXPECT_TRUE(tree.outsideIntact()) << "the walk went on in the folder it was moved into";
    EXPECT_TRUE(present(tree.at("outside/moved")));
    EXPECT_TRUE(present(deep.top())) << "the walk went on above the cut";
    // Up to 1,500 levels can still hang below outside/moved, so they are cleared explicitly and
    // the success of that is checked.
    EXPECT_TRUE(DeepTree::removeWithRm(tree.at("outside/moved")));
}
