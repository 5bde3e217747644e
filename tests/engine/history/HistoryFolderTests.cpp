#include "engine/history/CleanupHistory.h"
#include "shared/suitefiles/JsonText.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/ForeignFolders.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::writeText;

CleanupHistory::Date folderDay(int n) {
    return *JsonText::parseIsoDate("2025-01-01T12:00:00Z") + std::chrono::days(n);
}

// nobody's home with another account's folder open to all beside it, holding a history of that
// account's own that lists a planted removal.
class HistoryFolder : public ::testing::Test, public testing::ForeignFolders {
public:
    fs::path trash = home / "Trash";
    std::string planted;

    void SetUp() override {
        KESTRANE_REQUIRE_ROOT();
        mine("Trash/files");
        HistoryItem item;
        item.id = "planted-item";
        item.originalPath = "/home/a/planted";
        item.size = 1;
        item.outcome = HistoryItem::Outcome::deleted;
        planted = CleanupHistory::encode(
            {7, {HistoryEntry{"planted-entry", folderDay(0), AppArea::systemJunk, std::nullopt, {item}}}});
        writeText(victim / "history.json", planted);
        testing::giveTo(victim / "history.json", testing::victimAccount, 0666);
    }

    // As nobody: a removal recorded and the history listed in the store of `file`. 0 when both
    // were refused naming `refused` with `reason`, else a code saying what went through.
    std::optional<int> recordAndListAsNobody(const fs::path& file, const fs::path& refused,
                                             const std::string& reason) {
        return testing::runAsNobody([&] {
            const auto history = CleanupHistory::at(file, trash);
            const auto says = [&](const std::exception& error) {
                const std::string text = error.what();
                return text.find(refused.string()) != std::string::npos &&
                       text.find(reason) != std::string::npos;
            };
            CleanupResult removal;
            removal.deleted.emplace_back("/home/a/mine", 5);
            try {
                history->record(removal, AppArea::systemJunk, std::nullopt, std::nullopt, folderDay(1));
                return 11;
            } catch (const std::exception& error) {
                if (!says(error)) return 12;
            }
            try {
                history->contents();
                return 13;
            } catch (const std::exception& error) {
                if (!says(error)) return 14;
            }
            return 0;
        });
    }

    // The victim as it was: the planted history, nothing written beside it.
    void expectVictimUntouched() const {
        EXPECT_EQ(readText(victim / "history.json"), planted);
        EXPECT_EQ(victimNames(), std::vector<std::string>{"history.json"});
    }
};

// Where the data folder lies, and which folder the refusal names for which reason.
TEST_F(HistoryFolder, NothingIsReadOrWrittenInAFolderThatIsNotTheUsersOwnAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    const struct {
        const char* name;
        std::function<fs::path(HistoryFolder&)> place; // the history file
        const char* refused;                           // below the dir
        const char* reason;
    } cases[] = {
        {"the data folder a link to another account's folder",
         [](HistoryFolder& f) {
             f.link(f.mine("share") / "Kestrane", f.victim);
             return f.home / "share/Kestrane/history.json";
         },
         "home/share/Kestrane", "ist ein Verweis"},
        {"the data folder another account's own", [](HistoryFolder& f) { return f.victim / "history.json"; },
         "victim", "gehört einem anderen Benutzer"},
        {"a link on the way to another account's folder",
         [](HistoryFolder& f) {
             f.link(f.mine(".local") / "share", f.victim);
             return f.home / ".local/share/Kestrane/history.json";
         },
         "victim", "gehört einem anderen Benutzer"},
        {"a folder on the way others may write",
         [](HistoryFolder& f) {
             f.mine("share", 0777);
             return f.home / "share/Kestrane/history.json";
         },
         "home/share", "Andere Benutzer dürfen darin schreiben"},
        {"a folder on the way its group may write",
         [](HistoryFolder& f) {
             f.mine("share", 0770);
             return f.home / "share/Kestrane/history.json";
         },
         "home/share", "Andere Benutzer dürfen darin schreiben"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(home))
            fs::remove_all(entry.path());
        SetUp();
        const fs::path file = c.place(*this);
        const auto status = recordAndListAsNobody(file, dir / c.refused, c.reason);
        ASSERT_TRUE(status); // as root every owner would pass
        EXPECT_EQ(*status, 0);
        expectVictimUntouched();
    }
}

// The history's own files as links to another account's files: their planted entries are not
// the user's removals, their file stays as it is, and no lock file is made through a link.
TEST_F(HistoryFolder, AHistoryOrLockThatIsALinkIsNeitherListedNorReplacedAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    for (const std::string linked : {"history.json", "history.json.lock"}) {
        SCOPED_TRACE(linked);
        fs::remove_all(home / "data");
        const fs::path data = mine("data");
        fs::create_symlink(victim / linked, data / linked);
        testing::giveTo(data / linked, testing::nobody().pw_uid, 0);
        const auto status = testing::runAsNobody([&] {
            const auto history = CleanupHistory::at(data / "history.json", trash);
            try {
                for (const auto& entry : history->contents().entries)
                    if (entry.id == "planted-entry") return 10;
            } catch (const std::exception&) {
            }
            CleanupResult removal;
            removal.deleted.emplace_back("/home/a/mine", 5);
            try {
                history->record(removal, AppArea::systemJunk, std::nullopt, std::nullopt, folderDay(1));
            } catch (const std::exception&) {
            }
            return 0;
        });
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
        expectVictimUntouched();
        EXPECT_TRUE(fs::is_symlink(data / linked));
    }
}

// A dotfile manager's linked folder of the user's own keeps working, as the plain layout does.
TEST_F(HistoryFolder, TheUsersOwnLinkedDataFolderKeepsWorkingAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    link(home / ".local", mine("dotfiles/local", 0755));
    const fs::path file = home / ".local/share/Kestrane/history.json";
    const auto status = testing::runAsNobody([&] {
        const auto history = CleanupHistory::at(file, trash);
        CleanupResult removal;
        removal.deleted.emplace_back("/home/a/mine", 5);
        if (!history->record(removal, AppArea::systemJunk, std::nullopt, std::nullopt, folderDay(1)).entry)
            return 10;
        return history->contents().entries.size() == 1 ? 0 : 11;
    });
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(fs::is_regular_file(home / "dotfiles/local/share/Kestrane/history.json"));
    expectVictimUntouched();
}

} // namespace
} // namespace kestrane
