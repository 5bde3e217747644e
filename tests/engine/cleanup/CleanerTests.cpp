#include "engine/cleanup/Cleaner.h"
#include "engine/foundation/ToolProcess.h"
#include "tests/fixtures/TempDir.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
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
    // The Trash lives inside the folder to be trashed: the rename cannot succeed.
    const fs::path store = caches("store");
    data = store / "data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    writeFile(store / "file");

    const CleanupResult result = Cleaner(policy()).clean({ScanItem(store, 3)});

    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_NE(result.failed[0].message.find("„store“ konnte nicht in den Papierkorb gelegt werden"),
              std::string::npos)
        << result.failed[0].message;
    EXPECT_TRUE(result.trashed.empty());
    EXPECT_TRUE(fs::exists(store / "file"));
    EXPECT_TRUE(namesIn(data / "Trash" / "info").empty());
    EXPECT_TRUE(namesIn(data / "Trash" / "files").empty());
}

TEST_F(CleanerTest, SortsEveryItemIntoOneOutcomeWithASubstituteMoveStep) {
    writeFile(caches("plain"));
    writeFile(caches("unmovable"));
    fs::create_symlink(dir / "nowhere", caches("dangling"));
    writeFile(home / ".ganttproject" / "settings");

    std::vector<fs::path> moved;
    const Cleaner cleaner(policy(), [&moved](const fs::path& url) -> std::optional<fs::path> {
        moved.push_back(url);
        if (url.filename() != "plain") {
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
    EXPECT_EQ(moved, (std::vector<fs::path>{caches("plain"), caches("unmovable"), caches("dangling"),
                                            caches("gone")}));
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

} // namespace
} // namespace kestrane
