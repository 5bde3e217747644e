#include "engine/cleanup/Cleaner.h"
#include "engine/foundation/ToolProcess.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/Trash.h"
#include "tests/fixtures/RemadeFile.h"
#include "tests/fixtures/SwapLoop.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using kestrane::testing::TempDir;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text = "data") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct TrashInfo {
    std::string rawPath;
    std::string path;
    std::string date;
};

// Reads an info file the way a desktop does, and checks its fixed shape on the way.
TrashInfo readInfo(const fs::path& file) {
    std::istringstream lines(readFile(file));
    std::string header, pathLine, dateLine, rest;
    std::getline(lines, header);
    std::getline(lines, pathLine);
    std::getline(lines, dateLine);
    EXPECT_EQ(header, "[Trash Info]") << file;
    EXPECT_EQ(pathLine.rfind("Path=", 0), 0u) << file;
    EXPECT_EQ(dateLine.rfind("DeletionDate=", 0), 0u) << file;
    EXPECT_FALSE(std::getline(lines, rest)) << "unexpected line: " << rest;
    TrashInfo info{pathLine.substr(5), percentDecoded(pathLine.substr(5)), dateLine.substr(13)};
    // Only unreserved characters and "/" may stand unencoded.
    for (const char c : info.rawPath) {
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) ||
                    std::string("-._~/%").find(c) != std::string::npos)
            << info.rawPath;
    }
    return info;
}

// Local time "YYYY-MM-DDThh:mm:ss", within a minute of now.
void expectRecentLocalDate(const std::string& date) {
    std::tm parsed{};
    const char* end = strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &parsed);
    ASSERT_NE(end, nullptr) << date;
    EXPECT_EQ(*end, '\0') << date;
    EXPECT_EQ(date.size(), 19u) << date;
    parsed.tm_isdst = -1;
    EXPECT_LT(std::abs(std::difftime(std::mktime(&parsed), std::time(nullptr))), 60.0) << date;
}

FileID identityOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return FileID{static_cast<std::int64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A home with items the policy lets go (below Library/Caches) and some it protects, and a data
// folder of its own holding the desktop Trash.
class CleanerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* saved = std::getenv("XDG_DATA_HOME")) {
            savedDataHome_ = saved;
        }
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        fs::create_directories(home / "Library" / "Caches");
    }
    void TearDown() override {
        if (savedDataHome_) {
            setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }

    SafetyPolicy policy() const { return SafetyPolicy(home, std::vector<fs::path>{}, std::nullopt, {}); }
    fs::path caches(const std::string& rel) const { return home / "Library" / "Caches" / rel; }

    TempDir dir{"cleaner"};
    fs::path home = dir / "home";
    fs::path data = dir / "data";
    fs::path files = data / "Trash" / "files";
    fs::path info = data / "Trash" / "info";

private:
    std::optional<std::string> savedDataHome_;
};

TEST_F(CleanerTest, MovesAllowedItemsToTheDesktopTrashAndLeavesProtectedOnesAlone) {
    const std::vector<std::string> names = {"cache.db",   "folder", "it's.log",
                                            "with space", "-rf",    "\"quoted\" ü"};
    for (const auto& name : names) {
        writeFile(name == "folder" ? caches("app/folder/inner.txt") : caches("app/" + name), name);
    }
    writeFile(home / "Documents" / "letter.txt");
    writeFile(home / "Library" / "Keychains" / "login.keychain-db");

    std::vector<ScanItem> items;
    std::map<fs::path, FileID> before;
    for (const auto& name : names) {
        items.emplace_back(caches("app/" + name), 10);
        before[caches("app/" + name)] = identityOf(caches("app/" + name));
    }
    // Protected items in between must not stop the ones after them.
    items.insert(items.begin() + 1, ScanItem(home / "Documents", 1));
    items.emplace_back(home / "Library" / "Keychains" / "login.keychain-db", 1);

    const CleanupResult result = Cleaner(policy()).clean(items);

    ASSERT_EQ(result.trashed.size(), names.size()) << (result.failed.empty() ? "" : result.failed[0].message);
    EXPECT_TRUE(result.failed.empty());
    EXPECT_TRUE(result.alreadyGone.empty());
    EXPECT_EQ(result.refused, (std::vector<ScanItem>{items[1], items.back()}));
    EXPECT_TRUE(fs::exists(home / "Documents" / "letter.txt"));
    EXPECT_TRUE(fs::exists(home / "Library" / "Keychains" / "login.keychain-db"));
    EXPECT_EQ(result.freedBytes(), 10 * static_cast<std::int64_t>(names.size()));

    for (std::size_t i = 0; i < names.size(); ++i) {
        const fs::path original = caches("app/" + names[i]);
        EXPECT_EQ(result.trashed[i].url(), original);
        EXPECT_FALSE(fs::exists(fs::symlink_status(original))) << original;
        const TrashPlacement& placement = result.trashLocations.at(original);
        EXPECT_EQ(placement.url, files / names[i]);
        // A rename keeps the inode: the identity taken in the Trash is the item's own.
        EXPECT_EQ(placement.fileID, before[original]) << names[i];
        const TrashInfo trashInfo = readInfo(info / (names[i] + ".trashinfo"));
        EXPECT_EQ(trashInfo.path, original.string());
        expectRecentLocalDate(trashInfo.date);
    }
    EXPECT_EQ(readFile(files / "folder" / "inner.txt"), "folder");
    EXPECT_EQ(readInfo(info / "it's.log.trashinfo").rawPath.substr(caches("app/").string().size()),
              "it%27s.log");
    EXPECT_EQ(readInfo(info / "with space.trashinfo").rawPath.substr(caches("app/").string().size()),
              "with%20space");
    EXPECT_EQ(readInfo(info / "-rf.trashinfo").rawPath.substr(caches("app/").string().size()), "-rf");
    struct stat trashStat {};
    ASSERT_EQ(::lstat((data / "Trash").c_str(), &trashStat), 0);
    EXPECT_EQ(trashStat.st_mode & 0777, 0700u);
}

TEST_F(CleanerTest, SameNamesGetUniqueTrashNamesAndStrayFilesAreNeverReplaced) {
    writeFile(caches("a/cache.db"), "a");
    writeFile(caches("b/cache.db"), "b");
    writeFile(caches("c/cache.db"), "c");
    writeFile(files / "cache.db.2", "stray without info");

    const CleanupResult result =
        Cleaner(policy()).clean({ScanItem(caches("a/cache.db"), 1), ScanItem(caches("b/cache.db"), 1),
                                 ScanItem(caches("c/cache.db"), 1)});

    ASSERT_EQ(result.trashed.size(), 3u);
    EXPECT_EQ(result.trashLocations.at(caches("a/cache.db")).url, files / "cache.db");
    EXPECT_EQ(result.trashLocations.at(caches("b/cache.db")).url, files / "cache.db.3");
    EXPECT_EQ(result.trashLocations.at(caches("c/cache.db")).url, files / "cache.db.4");
    EXPECT_EQ(readFile(files / "cache.db.2"), "stray without info");
    EXPECT_EQ(readFile(files / "cache.db.3"), "b");
    EXPECT_EQ(namesIn(info), (std::vector<std::string>{"cache.db.3.trashinfo", "cache.db.4.trashinfo",
                                                       "cache.db.trashinfo"}));
    EXPECT_EQ(readInfo(info / "cache.db.4.trashinfo").path, caches("c/cache.db").string());
}

TEST_F(CleanerTest, AnItemGoneSinceTheScanIsAlreadyGoneNotFailed) {
    writeFile(caches("kept"));
    const CleanupResult result =
        Cleaner(policy()).clean({ScanItem(caches("vanished"), 5), ScanItem(caches("kept"), 1)});
    EXPECT_EQ(result.alreadyGone, (std::vector<ScanItem>{ScanItem(caches("vanished"), 5)}));
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(result.trashed.size(), 1u);
    EXPECT_TRUE(result.isClean());
    EXPECT_EQ(namesIn(info), (std::vector<std::string>{"kept.trashinfo"}));
}

TEST_F(CleanerTest, AFailedMoveIsReportedAndLeavesNoInfoFileBehind) {
    // A name that turns text around turns only itself in the sentence that reports it.
    for (const std::string name : {"store", "store\u202Egpj.exe"}) {
        SCOPED_TRACE(name);
        // The Trash lives inside the folder to be trashed: the rename cannot succeed.
        const fs::path store = caches(name);
        data = store / "data";
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        writeFile(store / "file");

        const CleanupResult result = Cleaner(policy()).clean({ScanItem(store, 3)});

        ASSERT_EQ(result.failed.size(), 1u);
        EXPECT_TRUE(result.failed[0].message.starts_with("„" + UnicodeText::isolated(name) +
                                                         "“ konnte nicht in den Papierkorb gelegt werden"))
            << result.failed[0].message;
        EXPECT_TRUE(result.trashed.empty());
        EXPECT_TRUE(fs::exists(store / "file"));
        EXPECT_TRUE(namesIn(data / "Trash" / "info").empty());
        EXPECT_TRUE(namesIn(data / "Trash" / "files").empty());
    }
}

TEST_F(CleanerTest, SortsEveryItemIntoOneOutcomeWithASubstituteMoveStep) {
    writeFile(caches("plain"));
    writeFile(caches("unmovable"));
    fs::create_symlink(dir / "nowhere", caches("dangling"));
    writeFile(home / ".ganttproject" / "settings");

    std::vector<fs::path> moved;
    const Cleaner cleaner(policy(), [&moved](const HeldEntry& entry) -> std::optional<fs::path> {
        moved.push_back(entry.path());
        if (entry.name() != "plain") {
            throw std::runtime_error("Vorgang nicht erlaubt.");
        }
        return std::nullopt;
    });
    const std::vector<ScanItem> items = {
        ScanItem(caches("plain"), 4),     ScanItem(home / ".ganttproject", 2),
        ScanItem(caches("unmovable"), 1), ScanItem(caches("dangling"), 1),
        ScanItem(caches("gone"), 1),
    };

    const CleanupResult plain = cleaner.clean(items);
    // What is not there is never handed to the move step.
    EXPECT_EQ(moved, (std::vector<fs::path>{caches("plain"), caches("unmovable"), caches("dangling")}));
    EXPECT_EQ(plain.trashed, (std::vector<ScanItem>{items[0]}));
    EXPECT_TRUE(plain.trashLocations.empty()); // the step named no place
    EXPECT_EQ(plain.freedBytes(), 4);
    EXPECT_EQ(plain.refused, (std::vector<ScanItem>{items[1]}));
    // A dangling link is still there to lstat, so it failed rather than vanished.
    EXPECT_EQ(plain.failed, (std::vector<FailedItem>{{items[2], "Vorgang nicht erlaubt."},
                                                     {items[3], "Vorgang nicht erlaubt."}}));
    EXPECT_EQ(plain.alreadyGone, (std::vector<ScanItem>{items[4]}));

    // The same top-level home entry goes once the user chose it as an experimental entry.
    moved.clear();
    const CleanupResult chosen = cleaner.clean({items[1]}, {home / ".ganttproject"});
    EXPECT_EQ(moved, (std::vector<fs::path>{home / ".ganttproject"}));
    EXPECT_TRUE(chosen.refused.empty());
    EXPECT_EQ(chosen.failed.size(), 1u);

    const CleanupResult empty = cleaner.clean({});
    EXPECT_TRUE(empty.trashed.empty() && empty.refused.empty() && empty.failed.empty() &&
                empty.alreadyGone.empty());
    EXPECT_TRUE(empty.isClean());
}

// The desktop's own Trash tools must see what the cleaner moved, with the original places.
TEST_F(CleanerTest, TheDesktopsTrashToolsListTheMovedItems) {
    const fs::path lister = "/usr/bin/trash-list";
    ASSERT_TRUE(fs::exists(lister)) << "trash-cli is installed by scripts/install-deps.sh";
    const std::vector<std::string> names = {"it's.log", "with space", "-rf"};
    std::vector<ScanItem> items;
    for (const auto& name : names) {
        writeFile(caches(name));
        items.emplace_back(caches(name), 4);
    }
    ASSERT_EQ(Cleaner(policy()).clean(items).trashed.size(), names.size());

    ToolCommand command;
    command.executable = lister;
    command.environment = std::map<std::string, std::string>{
        {"HOME", home.string()}, {"XDG_DATA_HOME", data.string()}, {"PATH", "/usr/bin:/bin"}};
    const ToolProcess::Result listed = ToolProcess(command).run(std::chrono::seconds(60));
    ASSERT_TRUE(listed.succeeded()) << listed.text();
    for (const auto& name : names) {
        EXPECT_NE(listed.text().find(" " + caches(name).string() + "\n"), std::string::npos)
            << name << " missing in:\n"
            << listed.text();
    }
}

// Another account's folder that the user may write in (a shared folder), with a file of that
// account under the name the user's item has.
struct ForeignFolder {
    explicit ForeignFolder(const fs::path& folder) : path(folder) {
        fs::create_directories(path);
        fs::permissions(path, fs::perms::all);
        writeFile(path / "x7", "foreign");
    }
    bool untouched() const { return readFile(path / "x7") == "foreign"; }
    fs::path path;
};

// Puts a link to `target` at `place`, the real folder that was there moving aside to `aside`.
void swapForLink(const fs::path& place, const fs::path& aside, const fs::path& target) {
    fs::rename(place, aside);
    fs::create_directory_symlink(target, place);
}

// As a walk that reads birth times meets the item and its folder.
ItemIdentity identityAt(const fs::path& item) {
    return ItemIdentity{*FileID::withBirth(item), FileID::withBirth(item.parent_path())};
}

// The text of an item that is no longer the entry the scan met.
std::vector<FailedItem> changedSinceTheScan(const ScanItem& item) {
    return {FailedItem{item,
                       "„x7“ konnte nicht in den Papierkorb gelegt werden: Das Objekt hat sich seit dem "
                       "Scan geändert."}};
}

// Changes made after the scan, before the removal: a link on the way is refused, another entry at
// the item's place fails as changed since the scan, and nothing moves.
TEST_F(CleanerTest, AnItemMetThroughALinkOrNoLongerTheScannedEntryIsRefused) {
    const ForeignFolder foreign(dir / "foreign" / "e");
    struct Case {
        const char* name;
        std::function<void(const fs::path& item)> change;
        bool changed; // else refused
    };
    const std::vector<Case> cases = {
        {"a folder on the way became a link",
         [&](const fs::path& item) { swapForLink(item.parent_path(), caches("aside"), foreign.path); },
         false},
        {"a folder higher up became a link",
         [&](const fs::path& item) {
             swapForLink(item.parent_path().parent_path(), caches("aside"), foreign.path.parent_path());
         },
         false},
        {"the item became a link",
         [&](const fs::path& item) {
             fs::rename(item, caches("aside"));
             fs::create_symlink(foreign.path / "x7", item);
         },
         true},
        {"the item is another file now",
         [&](const fs::path& item) {
             fs::rename(item, caches("aside"));
             writeFile(item, "other");
         },
         true},
        {"its folder is another folder now",
         [&](const fs::path& item) {
             fs::rename(item.parent_path(), caches("aside"));
             writeFile(item, "other");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(caches(""));
        const fs::path item = caches("app/e/x7");
        writeFile(item, "mine");
        const ScanItem found = ScanItem(item, 4).withIdentity(identityAt(item));
        c.change(item);

        const CleanupResult result = Cleaner(policy()).clean({found});

        if (c.changed) {
            EXPECT_EQ(result.failed, changedSinceTheScan(found));
            EXPECT_TRUE(result.refused.empty());
        } else {
            EXPECT_EQ(result.refused, (std::vector<ScanItem>{found}));
        }
        EXPECT_TRUE(result.trashed.empty());
        EXPECT_TRUE(foreign.untouched());
        EXPECT_TRUE(namesIn(files).empty());
        EXPECT_TRUE(namesIn(info).empty());
    }
}

// The same changes made in the moment between the check and the move, through the move step.
TEST_F(CleanerTest, AChangeBetweenTheCheckAndTheMoveNeverMovesAnotherEntry) {
    const ForeignFolder foreign(dir / "foreign" / "e");
    const auto cleanerChanging = [&](std::function<void(const HeldEntry&)> change) {
        return Cleaner(policy(), [this, change](const HeldEntry& entry) -> std::optional<fs::path> {
            change(entry);
            return Trash::moveToTrash(entry, home);
        });
    };

    {
        SCOPED_TRACE("the folder became a link: the held folder's own entry moves");
        const fs::path item = caches("app/e/x7");
        writeFile(item, "mine");
        const ScanItem found = ScanItem(item, 4).withIdentity(identityAt(item));
        const CleanupResult result = cleanerChanging([&](const HeldEntry&) {
                                         swapForLink(item.parent_path(), caches("app/aside"), foreign.path);
                                     }).clean({found});
        ASSERT_EQ(result.trashed, (std::vector<ScanItem>{found}));
        EXPECT_EQ(readFile(result.trashLocations.at(item).url), "mine");
        EXPECT_TRUE(foreign.untouched());
        EXPECT_FALSE(fs::exists(caches("app/aside/x7")));
    }
    fs::remove_all(files);
    fs::remove_all(info);
    {
        SCOPED_TRACE("the item was replaced in its folder: nothing moves");
        const fs::path item = caches("b/x7");
        writeFile(item, "mine");
        const ScanItem found = ScanItem(item, 4).withIdentity(identityAt(item));
        const CleanupResult result = cleanerChanging([&](const HeldEntry&) {
                                         fs::rename(item, caches("b/aside"));
                                         writeFile(item, "other");
                                     }).clean({found});
        EXPECT_EQ(result.failed, changedSinceTheScan(found));
        EXPECT_EQ(readFile(item), "other");
        EXPECT_EQ(readFile(caches("b/aside")), "mine");
        EXPECT_TRUE(namesIn(files).empty());
        EXPECT_TRUE(namesIn(info).empty());
    }
}

// The file system gives a freed inode number to the next file made: a file deleted after the scan
// (or after the removal reached it) and made again in its folder may carry the inode number the
// scan met. Its birth time tells it apart; it stays, and nothing moves.
TEST_F(CleanerTest, AFileMadeAgainWithTheScannedInodeNumberStays) {
    const fs::path item = caches("app/x7");
    writeFile(item, "mine");
    const ScanItem found = ScanItem(item, 4).withIdentity(identityAt(item));
    if (!found.identity()->item.birth) GTEST_SKIP() << "this file system keeps no birth time";
    if (!testing::remadeWithItsInode(item, "other"))
        GTEST_SKIP() << "this file system gave the inode number to no new file";
    EXPECT_EQ(Cleaner(policy()).clean({found}).failed, changedSinceTheScan(found));
    EXPECT_EQ(readFile(item), "other");

    // Made again between the check and the move: the Trash's own look tells it apart.
    const ScanItem now = ScanItem(item, 5).withIdentity(identityAt(item));
    bool remade = false;
    const CleanupResult result = Cleaner(policy(), [&](const HeldEntry& entry) -> std::optional<fs::path> {
                                     remade = testing::remadeWithItsInode(item, "third");
                                     return Trash::moveToTrash(entry, home);
                                 }).clean({now});
    if (!remade) GTEST_SKIP() << "this file system gave the inode number to no new file";
    EXPECT_EQ(result.failed, changedSinceTheScan(now));
    EXPECT_EQ(readFile(item), "third");
    EXPECT_TRUE(namesIn(files).empty());
    EXPECT_TRUE(namesIn(info).empty());
}

// A process swapping a folder on the item's way for a link to another account's shared folder and
// back, as fast as it can, while the user removes: no foreign file ever lands in the user's Trash,
// and every report is true of what happened.
TEST_F(CleanerTest, AFolderSwappedInATightLoopNeverSendsAForeignFileToTheTrashAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    const ForeignFolder foreign(dir / "foreign" / "e");
    const fs::path place = caches("app/e");
    const fs::path link = caches("app/e-link");
    fs::create_directories(place);
    fs::create_directories(data);
    fs::create_directory_symlink(foreign.path, link);
    const uid_t user = testing::nobody().pw_uid;
    const gid_t group = testing::nobody().pw_gid;
    for (const fs::path& mine : {home, data}) {
        ::lchown(mine.c_str(), user, group);
        for (const auto& entry : fs::recursive_directory_iterator(mine))
            ::lchown(entry.path().c_str(), user, group);
    }

    const auto status = testing::runAsNobody([&] {
        // The real folder, held: whichever name it has at a moment, files are made and looked for in it.
        const int real = ::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (real < 0) return 5;
        testing::SwapLoop swapping(place, link);
        int untrue = 0;
        int moved = 0;
        int foreignMoved = 0;
        for (int run = 0; run < 1000 && foreignMoved == 0; ++run) {
            const std::string name = "x7";
            const std::string content = "mine " + std::to_string(run);
            const int fd = ::openat(real, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
                return 6;
            ::close(fd);
            const CleanupResult result = Cleaner(policy()).clean({ScanItem(place / name, 1)});
            struct stat left {};
            const bool stillMine = ::fstatat(real, name.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0;
            if (!result.trashed.empty()) {
                ++moved;
                if (stillMine || readFile(result.trashLocations.at(place / name).url) != content) ++untrue;
            } else if (!stillMine) {
                ++untrue;
            }
            if (stillMine) ::unlinkat(real, name.c_str(), 0);
            if (!foreign.untouched()) ++foreignMoved;
        }
        swapping.stop();
        ::close(real);
        if (foreignMoved > 0) return 2;
        for (const auto& entry : namesIn(files))
            if (readFile(files / entry) == "foreign") return 3;
        return untrue == 0 && moved > 0 ? 0 : 4;
    });
    EXPECT_EQ(status, 0) << "2: a foreign file moved, 3: it is in the Trash, 4: a report was untrue";
    EXPECT_TRUE(foreign.untouched());
}

} // namespace
} // namespace kestrane
