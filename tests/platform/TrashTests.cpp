#include "platform/Trash.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <latch>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <variant>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using kestrane::testing::nobody;
using kestrane::testing::runAsNobody;
using kestrane::testing::TempDir;

// Sets XDG_DATA_HOME for one test and puts the old value back.
class DataHome {
public:
    explicit DataHome(const char* value) {
        if (const char* old = std::getenv("XDG_DATA_HOME")) {
            saved_ = old;
        }
        if (value != nullptr) {
            setenv("XDG_DATA_HOME", value, 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }
    ~DataHome() {
        if (saved_) {
            setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }

private:
    std::optional<std::string> saved_;
};

TEST(TrashTest, HomeTrashFollowsAnAbsoluteDataHomeOnly) {
    {
        DataHome env("/data/home");
        EXPECT_EQ(Trash::homeTrash("/home/u"), "/data/home/Trash");
    }
    for (const char* ignored : {"", "relative/share"}) {
        DataHome env(ignored);
        EXPECT_EQ(Trash::homeTrash("/home/u"), "/home/u/.local/share/Trash") << ignored;
    }
    DataHome unset(nullptr);
    EXPECT_EQ(Trash::homeTrash("/home/u"), "/home/u/.local/share/Trash");
}

TEST(TrashTest, EncodesEverythingButUnreservedCharactersAndSlashes) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/a-b_c.d~e", "/home/u/a-b_c.d~e"}, {"/x/it's here", "/x/it%27s%20here"},
        {"/x/100%\"#?", "/x/100%25%22%23%3F"},      {"/x/ä", "/x/%C3%A4"},
        {"/x/new\nline", "/x/new%0Aline"},
    };
    for (const auto& [path, encoded] : cases) {
        EXPECT_EQ(Trash::encodePath(path), encoded);
    }
}

TEST(TrashTest, VolumeTrashUsesTheSharedTrashOnlyWhenItIsARealStickyFolder) {
    const uid_t uid = ::getuid();
    const std::string own = ".Trash-" + std::to_string(uid);

    TempDir sticky;
    fs::create_directory(sticky / ".Trash");
    ::chmod((sticky / ".Trash").c_str(), 01777);
    EXPECT_EQ(Trash::volumeTrash(sticky.path(), uid), sticky / ".Trash" / std::to_string(uid));

    TempDir notSticky;
    fs::create_directory(notSticky / ".Trash");
    ::chmod((notSticky / ".Trash").c_str(), 0777);
    EXPECT_EQ(Trash::volumeTrash(notSticky.path(), uid), notSticky / own);
    EXPECT_FALSE(fs::exists(notSticky / ".Trash" / std::to_string(uid)));

    TempDir linked;
    fs::create_symlink(sticky / ".Trash", linked / ".Trash");
    EXPECT_EQ(Trash::volumeTrash(linked.path(), uid), linked / own);

    TempDir planted;
    fs::create_directory(planted / "elsewhere");
    fs::create_symlink(planted / "elsewhere", planted / own);
    EXPECT_EQ(Trash::volumeTrash(planted.path(), uid), std::nullopt);

    struct stat st {};
    ASSERT_EQ(::lstat((notSticky / own).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(TrashTest, ARenameRefusedForPermissionsRemovesItsInfoFileAgainAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    const passwd& other = nobody();
    TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directories(data);
    ASSERT_EQ(::chown(data.c_str(), other.pw_uid, other.pw_gid), 0);
    // The item's folder belongs to root: the other user can write the Trash but not take the item.
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    std::ofstream(locked / "victim") << "stays";
    DataHome env(data.c_str());

    const auto status = runAsNobody([&] {
        try {
            Trash::moveToTrash(locked / "victim", dir / "home");
            return 11;
        } catch (const TrashError& error) {
            return error.code() == EACCES ? 0 : 12;
        }
    });
    ASSERT_TRUE(status); // must not pass as root
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(fs::exists(locked / "victim"));
    EXPECT_TRUE(fs::exists(data / "Trash" / "info")); // the Trash was there to take the info file
    EXPECT_TRUE(fs::is_empty(data / "Trash" / "info"));
    EXPECT_TRUE(fs::is_empty(data / "Trash" / "files"));
}

// A volume's Trash is made only at the top of the volume the held entry lies on, and the entry goes
// there; neither an entry that is itself a mount point nor a folder path swapped for a link to
// another volume after the walk may leave a Trash folder behind in a folder of some other volume.
TEST(TrashTest, AVolumeTrashIsMadeOnlyOnTheEntrysOwnVolumeAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    enum class Case { ordinary, entryIsTheMount, folderSwapped };
    for (const Case which : {Case::ordinary, Case::entryIsTheMount, Case::folderSwapped}) {
        SCOPED_TRACE(static_cast<int>(which));
        const TempDir dir("voltrash");
        DataHome env((dir / "data").c_str());
        const fs::path volume = dir / "home" / "volume";
        fs::create_directories(volume);
        if (::mount("kestrane-test", volume.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
            GTEST_SKIP() << "this machine allows no tmpfs mount here (" << std::strerror(errno) << ")";
        fs::create_directories(volume / "f");
        std::ofstream(volume / "f" / "x") << "mine";
        fs::create_directories(dir / "home" / "other");
        const std::string own = ".Trash-" + std::to_string(::getuid());

        auto reached = which == Case::entryIsTheMount ? HeldEntry::reach(dir / "home", {"volume"})
                                                      : HeldEntry::reach(volume, {"f", "x"});
        ASSERT_TRUE(std::holds_alternative<HeldEntry>(reached));
        if (which == Case::folderSwapped) {
            fs::rename(volume / "f", volume / "f.aside");
            fs::create_directory_symlink(dir / "home" / "other", volume / "f");
        }
        if (which == Case::ordinary) {
            EXPECT_EQ(Trash::moveToTrash(std::get<HeldEntry>(reached), dir / "home"),
                      volume / own / "files/x");
            std::ifstream info(volume / own / "info/x.trashinfo");
            const std::string text(std::istreambuf_iterator<char>(info), {});
            EXPECT_NE(text.find("\nPath=" + Trash::encodePath((volume / "f/x").string()) + "\n"),
                      std::string::npos)
                << text;
        } else {
            EXPECT_THROW(Trash::moveToTrash(std::get<HeldEntry>(reached), dir / "home"), TrashError);
            EXPECT_TRUE(fs::exists(volume / (which == Case::entryIsTheMount ? "f" : "f.aside") / "x"));
        }
        EXPECT_TRUE(fs::is_empty(dir / "home" / "other"));
        EXPECT_FALSE(fs::exists(dir / "home" / own));
        ASSERT_EQ(::umount2(volume.c_str(), MNT_DETACH), 0);
    }
}

// Removals running at once into a Trash that does not exist yet each make or find its folders; none
// fails for a folder that another one made a moment before.
TEST(TrashTest, RemovalsAtOnceIntoATrashNotMadeYetAllLand) {
    constexpr int removals = 4;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const TempDir dir("atonce");
        DataHome env((dir / "data").c_str());
        for (int i = 0; i < removals; ++i) {
            fs::create_directories(dir / "home" / std::to_string(i));
            std::ofstream(dir / "home" / std::to_string(i) / "x") << i;
        }
        std::latch start(removals);
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < removals; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                try {
                    Trash::moveToTrash(dir / "home" / std::to_string(i) / "x", dir / "home");
                } catch (const TrashError& error) {
                    ADD_FAILURE() << error.what();
                    ++failures;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        if (failures != 0) break;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "data/Trash/files"), {}), removals);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "data/Trash/info"), {}), removals);
    }
}

TEST(TrashEmpty, RemovesItemsAndTheirRecordsWithoutFollowingLinks) {
    TempDir dir;
    const fs::path bin = dir / "Trash";
    fs::create_directories(bin / "files/folder");
    fs::create_directories(bin / "info");
    std::ofstream(dir / "outside.txt") << "keep";
    fs::create_symlink(dir / "outside.txt", bin / "files/folder/link");
    fs::create_symlink(dir.path(), bin / "files/linked");
    std::ofstream(bin / "info/folder.trashinfo") << "[Trash Info]\n";
    std::ofstream(bin / "info/linked.trashinfo") << "[Trash Info]\n";
    std::ofstream(bin / "directorysizes") << "4096 1700000000 folder\n";

    const auto emptied = Trash::empty({bin, std::nullopt});
    EXPECT_EQ(emptied.removed, 2u);
    EXPECT_EQ(emptied.failed, 0u);
    EXPECT_TRUE(fs::is_empty(bin / "files"));
    EXPECT_TRUE(fs::is_empty(bin / "info"));
    EXPECT_FALSE(fs::exists(bin / "directorysizes"));
    EXPECT_TRUE(fs::exists(dir / "outside.txt"));

    // A bin that is itself a link is not touched.
    fs::create_directories(dir / "real/files/x");
    fs::create_symlink(dir / "real", dir / "bin-link");
    EXPECT_EQ(Trash::empty({dir / "bin-link", std::nullopt}).removed, 0u);
    EXPECT_TRUE(fs::exists(dir / "real/files/x"));
}

// An items folder that cannot be emptied (a planted link, one this user may not read) keeps its
// items, so their info files stay with them and the bin counts as not emptied.
TEST(TrashEmpty, InfoFilesStayWhenTheItemsFolderCannotBeOpenedAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "files/ is a link" : "files/ is unreadable");
        const TempDir dir("emptykeep");
        const fs::path bin = dir / "Trash";
        const fs::path items = linked ? dir / "elsewhere" : bin / "files";
        fs::create_directories(items);
        fs::create_directories(bin / "info");
        std::ofstream(items / "x") << "kept";
        std::ofstream(bin / "info/x.trashinfo") << "[Trash Info]\nPath=/home/u/x\n";
        if (linked) fs::create_directory_symlink(items, bin / "files");
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody().pw_uid, nobody().pw_gid), 0);
        if (!linked) {
            ASSERT_EQ(::chmod(items.c_str(), 0300), 0);
        }

        const auto status = runAsNobody([&] {
            if (::access(items.c_str(), R_OK) == 0 && !linked) return 10; // still root after all
            const Trash::Emptied emptied = Trash::empty({bin, std::nullopt});
            return emptied.removed == 0 && emptied.failed == 1 ? 0 : 11;
        });
        ASSERT_TRUE(status); // must not pass as root
        EXPECT_EQ(*status, 0);
        ::chmod(items.c_str(), 0700);
        EXPECT_TRUE(fs::exists(items / "x"));
        EXPECT_TRUE(fs::exists(bin / "info/x.trashinfo"));
    }
}

// An item that cannot be removed keeps its line of the size cache: the cache is written anew,
// private to its owner, in the bin itself, with nothing left beside it.
TEST(TrashEmpty, TheSizesOfItemsThatStayAreWrittenAnewAndPrivateAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    const TempDir dir("emptysizes");
    const fs::path bin = dir / "Trash";
    fs::create_directories(bin / "files/gone");
    fs::create_directories(bin / "files/stays");
    fs::create_directories(bin / "info");
    std::ofstream(bin / "files/stays/x") << "root's";
    std::ofstream(bin / "directorysizes") << "4096 1700000000 gone\n4096 1700000001 stays\n";
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.path().parent_path() != bin / "files/stays") {
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody().pw_uid, nobody().pw_gid), 0);
        }
    ASSERT_EQ(::chown((bin / "files/stays").c_str(), 0, 0), 0);

    const auto status = runAsNobody([&] {
        const Trash::Emptied emptied = Trash::empty({bin, std::nullopt});
        return emptied.removed == 1 && emptied.failed == 1 ? 0 : 10;
    });
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    std::ifstream in(bin / "directorysizes");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "4096 1700000001 stays\n");
    struct stat info {};
    ASSERT_EQ(::lstat((bin / "directorysizes").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, nobody().pw_uid);
    EXPECT_EQ(std::distance(fs::directory_iterator(bin), {}), 3); // files, info, directorysizes
}

TEST(TrashTest, TheInfoFileBelongsOnlyToAnItemStraightInABinsItemsFolder) {
    const std::pair<fs::path, std::optional<fs::path>> cases[] = {
        {"/t/Trash/files/x.txt", fs::path("/t/Trash/info/x.txt.trashinfo")},
        {"/t/Trash/files/a/x.txt", std::nullopt},
        {"/t/Trash/other/x.txt", std::nullopt},
        {"/t/Trash/files/", std::nullopt},
    };
    for (const auto& [trashed, info] : cases)
        EXPECT_EQ(Trash::infoFileOf(trashed), info) << trashed;
    EXPECT_EQ(Trash::itemsFolder("/t/Trash"), "/t/Trash/files");
}

// A bin with one trashed item and its info file; the place it goes back to is held as missing.
struct TrashedItem {
    fs::path bin;
    fs::path back;
    HeldEntry trashed;
    HeldEntry place;

    static TrashedItem in(const fs::path& dir, const std::string& itemsFolder = "files") {
        fs::create_directories(dir / "Trash" / itemsFolder);
        fs::create_directories(dir / "Trash/info");
        fs::create_directories(dir / "back");
        std::ofstream(dir / "Trash" / itemsFolder / "x") << "mine";
        std::ofstream(dir / "Trash/info/x.trashinfo") << "[Trash Info]\n";
        return {dir / "Trash", dir / "back" / "x",
                std::get<HeldEntry>(HeldEntry::reach(dir / "Trash", {itemsFolder, "x"})),
                std::get<HeldEntry>(HeldEntry::reach(dir / "back", {"x"}, true))};
    }
};

// The way back acts on the held folders: the info file goes from the bin the item was taken from,
// never through a link planted for the info folder or a bin swapped in meanwhile, and a refused
// move leaves the item and its record as they were.
TEST(TrashTest, RestoreMovesTheHeldItemBackAndDropsOnlyItsOwnInfoFile) {
    enum class Change { none, placeTaken, infoFolderLinked, binSwapped, notAnItemsFolder };
    for (const Change change : {Change::none, Change::placeTaken, Change::infoFolderLinked,
                                Change::binSwapped, Change::notAnItemsFolder}) {
        SCOPED_TRACE(static_cast<int>(change));
        const TempDir dir("restore");
        auto item = TrashedItem::in(dir.path(), change == Change::notAnItemsFolder ? "kept" : "files");
        const fs::path elsewhere = dir / "elsewhere";
        fs::create_directories(elsewhere);
        std::ofstream(elsewhere / "x.trashinfo") << "theirs";
        fs::path realBin = item.bin;
        if (change == Change::placeTaken) std::ofstream(item.back) << "taken";
        if (change == Change::infoFolderLinked) {
            fs::rename(item.bin / "info", dir / "info.aside");
            fs::create_directory_symlink(elsewhere, item.bin / "info");
        }
        if (change == Change::binSwapped) {
            realBin = dir / "Trash.moved";
            fs::rename(item.bin, realBin);
            fs::create_directories(item.bin / "info");
            std::ofstream(item.bin / "info/x.trashinfo") << "planted";
        }

        const int error = Trash::restore(item.trashed, item.place);

        std::ifstream back(item.back);
        const std::string there(std::istreambuf_iterator<char>(back), {});
        if (change == Change::placeTaken) {
            EXPECT_EQ(error, EEXIST);
            EXPECT_EQ(there, "taken");
            EXPECT_TRUE(fs::exists(realBin / "files/x"));
            EXPECT_TRUE(fs::exists(realBin / "info/x.trashinfo"));
            continue;
        }
        EXPECT_EQ(error, 0);
        EXPECT_EQ(there, "mine");
        EXPECT_TRUE(fs::exists(elsewhere / "x.trashinfo"));
        if (change == Change::infoFolderLinked) {
            EXPECT_TRUE(fs::exists(dir / "info.aside/x.trashinfo"));
        } else {
            EXPECT_EQ(fs::exists(realBin / "info/x.trashinfo"), change == Change::notAnItemsFolder);
        }
        if (change == Change::binSwapped) {
            EXPECT_TRUE(fs::exists(item.bin / "info/x.trashinfo")); // the planted one stays
        }
    }
}

// The recorded path is the "Path" key of the info file's own group, read from the bin of the held
// folder; an info folder planted as a link, or a folder that is no bin's items folder, records none.
TEST(TrashTest, TheRecordedPathIsTheInfoFilesPathKeyReadWithoutFollowingALink) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"[Trash Info]\nPath=/home/u/a%20b\nDeletionDate=2026-01-01T00:00:00\n", "/home/u/a%20b"},
        {"[Other]\nPath=/elsewhere\n[Trash Info]\nDeletionDate=x\nPath=/home/u/x", "/home/u/x"},
        {"[Other]\nPath=/elsewhere\n", std::nullopt},
        {"Path=/before/any/group\n", std::nullopt},
    };
    for (const auto& [text, recorded] : cases) {
        const TempDir dir("recorded");
        const auto item = TrashedItem::in(dir.path());
        std::ofstream(item.bin / "info/x.trashinfo") << text;
        EXPECT_EQ(Trash::recordedPath(item.trashed), recorded) << text;
    }

    const TempDir dir("recorded");
    const auto linked = TrashedItem::in(dir.path());
    fs::rename(linked.bin / "info", dir / "info.aside");
    fs::create_directory_symlink(dir / "info.aside", linked.bin / "info");
    EXPECT_EQ(Trash::recordedPath(linked.trashed), std::nullopt);
    const TempDir other("recorded");
    const auto kept = TrashedItem::in(other.path(), "kept");
    std::ofstream(kept.bin / "info/x.trashinfo") << "[Trash Info]\nPath=/home/u/x\n";
    EXPECT_EQ(Trash::recordedPath(kept.trashed), std::nullopt);
}

TEST(TrashTest, AForgottenInfoFileIsRemovedButNotThroughALinkedInfoFolder) {
    const TempDir dir("forget");
    const auto item = TrashedItem::in(dir.path());
    Trash::forgetInfo(item.bin / "files/x");
    EXPECT_FALSE(fs::exists(item.bin / "info/x.trashinfo"));

    fs::remove(item.bin / "info");
    fs::create_directories(dir / "elsewhere");
    std::ofstream(dir / "elsewhere/x.trashinfo") << "theirs";
    fs::create_directory_symlink(dir / "elsewhere", item.bin / "info");
    Trash::forgetInfo(item.bin / "files/x");
    EXPECT_TRUE(fs::exists(dir / "elsewhere/x.trashinfo"));
}

} // namespace
} // namespace kestrane

namespace kestrane {
namespace {

// A link planted at any level below the root, or something that is no folder on the way, stops the
// walk at that level; the root's own way is followed, as the caller trusts it.
TEST(HeldEntryTest, AWalkStopsAtALinkOrAFilePlantedAtEachLevel) {
    const testing::TempDir dir("held");
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere / "b" / "c");
    std::ofstream(elsewhere / "b" / "c" / "item") << "elsewhere";
    const std::vector<std::string> names = {"a", "b", "c", "item"};
    for (std::size_t level = 0; level + 1 < names.size(); ++level) {
        for (const bool asFile : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "level " << level << (asFile ? " file" : " link"));
            const fs::path root = dir / ("root" + std::to_string(level) + (asFile ? "f" : "l"));
            fs::path place = root;
            for (std::size_t i = 0; i < level; ++i)
                place /= names[i];
            fs::create_directories(place);
            if (asFile)
                std::ofstream(place / names[level]) << "no folder";
            else
                fs::create_directory_symlink(elsewhere / (level == 0 ? "" : names[level]),
                                             place / names[level]);

            const auto reached = HeldEntry::reach(root, names);
            const auto* failure = std::get_if<HeldEntry::Failure>(&reached);
            ASSERT_NE(failure, nullptr);
            EXPECT_EQ(failure->kind,
                      asFile ? HeldEntry::Failure::Kind::notFolder : HeldEntry::Failure::Kind::link);
            EXPECT_EQ(failure->depth, static_cast<std::ptrdiff_t>(level));
        }
    }

    // The root reached through a link, and a link as the last name, which is looked at, not followed.
    fs::create_directory_symlink(elsewhere / "b", dir / "rootlink");
    fs::create_symlink(elsewhere / "b" / "c" / "item", elsewhere / "b" / "c" / "pointer");
    const auto through = HeldEntry::reach(dir / "rootlink", {"c", "pointer"});
    ASSERT_TRUE(std::holds_alternative<HeldEntry>(through));
    const HeldEntry& entry = std::get<HeldEntry>(through);
    EXPECT_TRUE(S_ISLNK(entry.status().st_mode));
    EXPECT_EQ(entry.path(), dir / "rootlink" / "c" / "pointer");
    EXPECT_TRUE(entry.present() && entry.unchanged() && !entry.gone());

    const auto missing = HeldEntry::reach(dir / "rootlink", {"c", "absent"});
    ASSERT_TRUE(std::holds_alternative<HeldEntry::Failure>(missing));
    EXPECT_EQ(std::get<HeldEntry::Failure>(missing).kind, HeldEntry::Failure::Kind::missing);
    const auto place = HeldEntry::reach(dir / "rootlink", {"c", "absent"}, true);
    ASSERT_TRUE(std::holds_alternative<HeldEntry>(place));
    EXPECT_FALSE(std::get<HeldEntry>(place).present());
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{}, {"c", ".."}, {"c/item"}, {""}, {".", "item"}}) {
        const auto refused = HeldEntry::reach(dir / "rootlink", bad);
        EXPECT_TRUE(std::holds_alternative<HeldEntry::Failure>(refused)) << bad.size();
    }
}

// The move acts on the folder that was walked: a folder swapped for a link afterwards changes
// nothing, and an entry swapped for another one is never moved.
TEST(HeldEntryTest, TheTrashMovesTheEntryOfTheHeldFolderOrNothing) {
    const testing::TempDir dir("heldtrash");
    DataHome env((dir / "data").c_str());
    fs::create_directories(dir / "home" / "f");
    fs::create_directories(dir / "other" / "f");
    std::ofstream(dir / "home" / "f" / "x") << "mine";
    std::ofstream(dir / "other" / "f" / "x") << "theirs";

    auto reached = HeldEntry::reach(dir / "home", {"f", "x"});
    ASSERT_TRUE(std::holds_alternative<HeldEntry>(reached));
    fs::rename(dir / "home" / "f", dir / "home" / "f.aside");
    fs::create_directory_symlink(dir / "other" / "f", dir / "home" / "f");
    const fs::path placed = Trash::moveToTrash(std::get<HeldEntry>(reached), dir / "home");
    std::ifstream in(placed);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
    EXPECT_TRUE(fs::exists(dir / "other" / "f" / "x"));

    std::ofstream(dir / "home" / "f.aside" / "y") << "mine";
    auto second = HeldEntry::reach(dir / "home", {"f.aside", "y"});
    ASSERT_TRUE(std::holds_alternative<HeldEntry>(second));
    // Made while the first one still exists, so it cannot reuse its inode.
    std::ofstream(dir / "home" / "f.aside" / "y.new") << "replaced";
    fs::rename(dir / "home" / "f.aside" / "y.new", dir / "home" / "f.aside" / "y");
    try {
        Trash::moveToTrash(std::get<HeldEntry>(second), dir / "home");
        ADD_FAILURE() << "a replaced entry moved";
    } catch (const TrashError& error) {
        EXPECT_EQ(error.code(), Trash::changedCode);
    }
    EXPECT_TRUE(fs::exists(dir / "home" / "f.aside" / "y"));
    EXPECT_FALSE(fs::exists(dir / "data" / "Trash" / "info" / "y.trashinfo"));
}

} // namespace
} // namespace kestrane
