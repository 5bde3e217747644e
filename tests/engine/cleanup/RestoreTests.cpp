#include "engine/cleanup/Cleaner.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/cleanup/ScanContextRestore.h"
#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryRestore.h"
#include "engine/history/RestoreCheck.h"
#include "engine/storage/ICloudDrive.h"
#include "engine/storage/LiveICloudDrive.h"
#include "platform/FileStatus.h"
#include "platform/Trash.h"
#include "shared/suitefiles/JsonText.h"
#include "shared/widgets/WidgetSummary.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/RefusedSystemCall.h"
#include "tests/fixtures/Unprivileged.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using Clock = std::chrono::system_clock;
using ProblemKind = RestoreProblem::Kind;
using Outcome = HistoryItem::Outcome;

Clock::time_point restoreDay(int n) {
    return *JsonText::parseIsoDate("2025-03-01T12:00:00Z") + std::chrono::days(n);
}

// A fixture home with a history of its own; items go to the Trash the way the live cleaner puts
// them there.
class Restore : public ::testing::Test {
protected:
    testing::MacTree home{testing::MacTree::Kind::home};
    testing::TempDir data{"data"};
    fs::path historyFile = data / "Kestrane/history.json";
    fs::path widgetFolder = data / "widgets";
    fs::path trash = Trash::homeTrash(home.root());
    ScanContext context = makeContext();

    ScanContext makeContext() {
        fs::create_directories(widgetFolder);
        ScanContext made = testing::fixtureContext({.home = home.root(), .systemRoot = home.root()});
        made.history = CleanupHistory::at(historyFile, trash, [this] { return std::optional(widgetFolder); });
        made.iCloud = std::make_shared<LiveICloudDrive>(home.root());
        return made;
    }

    // An earlier clean-up that freed 100 bytes for good.
    void recordEarlierCleanup() {
        CleanupResult earlier;
        earlier.deleted.emplace_back(home / "Library/Logs/old.log", 100);
        context.history->record(earlier, AppArea::systemJunk, std::nullopt, std::nullopt, restoreDay(0));
    }

    // Moves the files to the Trash through the context's cleaner and records the removal.
    HistoryEntry removeAndRecord(const std::vector<fs::path>& files) {
        std::vector<ScanItem> items;
        for (const auto& file : files)
            items.emplace_back(file, static_cast<std::int64_t>(fs::file_size(file)));
        const CleanupResult result = context.cleaner->clean(items);
        EXPECT_EQ(result.trashed.size(), files.size());
        auto recorded =
            context.history->record(result, AppArea::systemJunk, std::nullopt, std::nullopt, restoreDay(1));
        return *recorded.entry;
    }

    std::optional<WidgetSummary> widget() const { return WidgetSummary::read(widgetFolder / "widget.json"); }

    static fs::path infoOf(const HistoryItem& item) { return *Trash::infoFileOf(*item.trashPath); }
};

// A context without a history (the history screen opened on one) says so rather than reading
// through nothing.
TEST_F(Restore, AContextWithoutAHistorySaysSo) {
    context.history = nullptr;
    const CheckedHistory loaded = readCheckedHistory(context);
    EXPECT_EQ(loaded.error, "Der Verlauf ist nicht verfügbar.");
    EXPECT_TRUE(loaded.entries.empty());
    EXPECT_THROW(restore(context, "11111111-2222-4333-8444-555555555555", std::nullopt), Error);
    EXPECT_THROW(eraseHistory(context), Error);
}

TEST_F(Restore, PutsBackByteIdenticalFilesAndFallsBackInTheWidget) {
    recordEarlierCleanup();
    const std::string cacheBytes("\x00\x01binary\xff cache", 15);
    const fs::path cache = home.file("Library/Caches/com.example.editor/blob.bin", cacheBytes);
    const fs::path log = home.file("Library/Logs/Editor/run.log", "line one\nline two\n");
    const HistoryEntry entry = removeAndRecord({cache, log});
    ASSERT_FALSE(entryExists(cache));
    for (const auto& item : entry.items)
        ASSERT_TRUE(entryExists(infoOf(item))) << item.originalPath;
    ASSERT_EQ(widget()->lastFreed, 15 + 18);

    const RestoreResult result = restore(context, entry.id);

    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(result.unknownItemCount, 0);
    ASSERT_EQ(result.restored.size(), 2u);
    EXPECT_EQ(readText(cache), cacheBytes);
    EXPECT_EQ(readText(log), "line one\nline two\n");
    for (const auto& item : entry.items) {
        EXPECT_FALSE(entryExists(*item.trashPath));
        EXPECT_FALSE(entryExists(infoOf(item))) << "info file left behind for " << item.originalPath;
    }
    // The file itself says so, not only the answer.
    const auto stored = context.history->entries();
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& item : stored.front().items)
        EXPECT_TRUE(item.restoredAt.has_value()) << item.originalPath;
    EXPECT_EQ(result.restored[0], stored.front().items[0]);
    // Nothing of the latest clean-up is freed any more: the widget shows the one before.
    const auto summary = widget();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->lastFreed, 100);
    EXPECT_EQ(summary->lastCleanup, restoreDay(0));

    // Twice is once.
    const RestoreResult again = restore(context, entry.id);
    EXPECT_TRUE(again.restored.empty());
    ASSERT_EQ(again.problems.size(), 2u);
    EXPECT_EQ(again.problems[0].problem, RestoreProblem::of(ProblemKind::alreadyRestored));
}

// On a file system that refuses the no-replace flag the file still comes back, and a file that
// appears at the original place while the move runs is never replaced.
TEST_F(Restore, WithoutTheNoReplaceFlagFilesComeBackAndNothingIsReplaced) {
    for (const bool appearsMeanwhile : {false, true}) {
        SCOPED_TRACE(appearsMeanwhile ? "a file appears at the original place" : "the place stays free");
        const fs::path log = home.file("Library/Logs/Editor/run.log", "removed");
        const HistoryEntry entry = removeAndRecord({log});
        testing::RefusedSystemCall refused{SYS_renameat2, EINVAL, std::nullopt, nullptr};
        if (appearsMeanwhile)
            // The move back names the place relative to its held folder: the file appears there.
            refused.before = [log](const std::array<std::uint64_t, 6>&) { std::ofstream(log) << "new"; };
        const std::string failure = testing::runRefusing(refused, [&]() -> std::string {
            const RestoreResult result = restore(context, entry.id);
            if (appearsMeanwhile) {
                if (result.problems.size() != 1 ||
                    result.problems[0].problem != RestoreProblem::of(ProblemKind::originalOccupied))
                    return "not refused as occupied";
                if (readText(log) != "new" || readText(*entry.items[0].trashPath) != "removed")
                    return "a file was replaced";
                return {};
            }
            if (result.restored.size() != 1) return "not restored";
            if (readText(log) != "removed" || entryExists(*entry.items[0].trashPath)) return "not moved back";
            return {};
        });
        EXPECT_EQ(failure, "");
        fs::remove(log);
    }
}

// Each of these leaves every file where it was, and the history byte for byte as it was.
// Items trashed before the folders they lay in come back with them in one restore, however deep,
// and the answer keeps the entry's order.
TEST_F(Restore, ItemsTrashedBeforeTheirFoldersComeBackWithThem) {
    const fs::path top = home / "Library/Caches/com.example.editor";
    const fs::path file = home.file("Library/Caches/com.example.editor/blobs/big.bin", "big");
    const CleanupResult removed =
        context.cleaner->clean({ScanItem(file, 3), ScanItem(top / "blobs", 3), ScanItem(top, 3)});
    ASSERT_EQ(removed.trashed.size(), 3u);
    const auto recorded =
        context.history->record(removed, AppArea::systemJunk, std::nullopt, std::nullopt, restoreDay(1));

    const RestoreResult result = restore(context, recorded.entry->id);

    EXPECT_TRUE(result.problems.empty());
    ASSERT_EQ(result.restored.size(), 3u);
    EXPECT_EQ(result.restored[0].originalURL(), file);
    EXPECT_EQ(result.restored[2].originalURL(), top);
    EXPECT_EQ(readText(file), "big");
    const auto stored = context.history->entries();
    for (const auto& item : stored.front().items)
        EXPECT_TRUE(item.restoredAt.has_value()) << item.originalPath;
}

// A file system gives a freed inode to the next new file: an old entry whose item left the Trash
// can meet another item under the same name in the Trash with the very identity it recorded. The
// Trash's record of where that item came from tells them apart; the newer entry still restores it.
TEST_F(Restore, AnotherItemUnderTheRecordedNameAndIdentityIsNeverPutBack) {
    const fs::path theirs = home.file("Library/Caches/com.example.b/Cache.db", "second");
    const HistoryEntry newer = removeAndRecord({theirs});
    const fs::path inTrash = *newer.items.front().trashPath;
    // The older entry as a reused inode leaves it: same name in the Trash, same identity.
    const fs::path mine = home / "Library/Caches/com.example.a/Cache.db";
    fs::create_directories(mine.parent_path());
    CleanupResult older;
    older.addTrashed(ScanItem(mine, 5), TrashPlacement{inTrash, CleanupHistory::fileID(inTrash)});
    const auto recorded =
        context.history->record(older, AppArea::systemJunk, std::nullopt, std::nullopt, restoreDay(0));

    const RestoreResult refused = restore(context, recorded.entry->id);
    ASSERT_EQ(refused.problems.size(), 1u);
    EXPECT_EQ(refused.problems[0].problem, RestoreProblem::of(ProblemKind::notInTrash));
    EXPECT_FALSE(entryExists(mine));
    EXPECT_EQ(readText(inTrash), "second");

    EXPECT_EQ(restore(context, newer.id).restored.size(), 1u);
    EXPECT_EQ(readText(theirs), "second");
}

TEST_F(Restore, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& original, const fs::path& inTrash)> meddle;
        ProblemKind expected;
    };
    const std::vector<Case> cases{
        {"Trash copy replaced by another file of the same name",
         [](const fs::path&, const fs::path& inTrash) {
             // Made while the copy still exists, so it cannot reuse the copy's inode.
             std::ofstream(inTrash.string() + ".new") << "impostor";
             fs::rename(inTrash.string() + ".new", inTrash);
         },
         ProblemKind::notInTrash},
        {"original path re-created",
         [](const fs::path& original, const fs::path&) { std::ofstream(original) << "new file"; },
         ProblemKind::originalOccupied},
        {"original path is a dangling link",
         [](const fs::path& original, const fs::path&) { fs::create_symlink("/nowhere/at/all", original); },
         ProblemKind::originalOccupied},
        {"parent folder missing",
         [](const fs::path& original, const fs::path&) { fs::remove_all(original.parent_path()); },
         ProblemKind::parentMissing},
        // The way back never follows a link, even one to a place the rules would allow.
        {"parent folder replaced by a link",
         [](const fs::path& original, const fs::path&) {
             const fs::path folder = original.parent_path();
             const fs::path elsewhere = folder.string() + "-elsewhere";
             fs::remove_all(folder);
             fs::create_directories(elsewhere);
             fs::create_directory_symlink(elsewhere, folder);
         },
         ProblemKind::refusedBySafetyRules},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const fs::path original =
            home.file("Library/Caches/case" + std::to_string(i) + "/data.bin", "original content");
        const HistoryEntry entry = removeAndRecord({original});
        const fs::path inTrash = *entry.items[0].trashPath;
        cases[i].meddle(original, inTrash);
        const std::string trashBytes = readText(inTrash);
        const bool originalExisted = entryExists(original);
        const std::string originalBytes = readText(original);
        const std::string historyBytes = readText(historyFile);

        const RestoreResult result = restore(context, entry.id);

        EXPECT_TRUE(result.restored.empty());
        ASSERT_EQ(result.problems.size(), 1u);
        EXPECT_EQ(result.problems[0].problem, RestoreProblem::of(cases[i].expected));
        EXPECT_EQ(result.problems[0].item, entry.items[0]);
        EXPECT_EQ(readText(inTrash), trashBytes);
        EXPECT_TRUE(entryExists(infoOf(entry.items[0])));
        EXPECT_EQ(entryExists(original), originalExisted);
        EXPECT_EQ(readText(original), originalBytes);
        if (cases[i].expected == ProblemKind::parentMissing) {
            EXPECT_FALSE(entryExists(original.parent_path()));
        }
        EXPECT_FALSE(entryExists(original.parent_path().string() + "-elsewhere/data.bin"));
        EXPECT_EQ(readText(historyFile), historyBytes);
    }
}

TEST_F(Restore, ChosenItemsOnlyAndUnknownIdsCounted) {
    const fs::path a = home.file("Library/Caches/pick/a.bin", "a");
    const fs::path b = home.file("Library/Caches/pick/b.bin", "b");
    const HistoryEntry entry = removeAndRecord({a, b});
    const std::string before = readText(historyFile);

    // An empty choice considers nothing and writes nothing.
    const RestoreResult none = restore(context, entry.id, std::set<std::string>{});
    EXPECT_EQ(none, RestoreResult{});
    EXPECT_EQ(readText(historyFile), before);

    const RestoreResult some =
        restore(context, entry.id, std::set<std::string>{entry.items[1].id, "NOT-AN-ITEM"});
    EXPECT_EQ(some.unknownItemCount, 1);
    ASSERT_EQ(some.restored.size(), 1u);
    EXPECT_EQ(some.restored[0].id, entry.items[1].id);
    EXPECT_TRUE(entryExists(b));
    EXPECT_FALSE(entryExists(a));

    EXPECT_THROW(
        {
            try {
                restore(context, "00000000-0000-0000-0000-000000000000");
            } catch (const CleanupHistory::HistoryError& error) {
                EXPECT_EQ(error.kind(), CleanupHistory::HistoryError::Kind::entryMissing);
                throw;
            }
        },
        CleanupHistory::HistoryError);
}

TEST_F(Restore, ProblemsOfItemsThatCannotComeBack) {
    const fs::path original = home.file("Library/Caches/probe/data.bin", "x");
    const HistoryItem trashed = removeAndRecord({original}).items[0];
    const SafetyPolicy policy = context.policy();

    const auto with = [&](auto change) {
        HistoryItem item = trashed;
        change(item);
        return HistoryRestore::problem(*context.history, item, policy);
    };
    const auto outcome = [&](std::optional<Outcome> value) {
        return with([&](HistoryItem& item) { item.outcome = value; });
    };
    EXPECT_EQ(outcome(Outcome::deleted), RestoreProblem::of(ProblemKind::deletedPermanently));
    EXPECT_EQ(outcome(Outcome::refused), RestoreProblem::of(ProblemKind::neverRemoved));
    EXPECT_EQ(outcome(Outcome::failed), RestoreProblem::of(ProblemKind::neverRemoved));
    EXPECT_EQ(outcome(Outcome::notReleased), RestoreProblem::of(ProblemKind::neverRemoved));
    EXPECT_EQ(outcome(Outcome::released), RestoreProblem::of(ProblemKind::onlyLocalCopyReleased));
    EXPECT_EQ(outcome(std::nullopt), RestoreProblem::of(ProblemKind::newerVersion));
    EXPECT_EQ(with([](HistoryItem& item) { item.restoredAt = restoreDay(2); }),
              RestoreProblem::of(ProblemKind::alreadyRestored));
    EXPECT_EQ(with([](HistoryItem& item) { item.fileID.reset(); }),
              RestoreProblem::of(ProblemKind::locationUnknown));
    EXPECT_EQ(with([](HistoryItem& item) { item.trashPath.reset(); }),
              RestoreProblem::of(ProblemKind::locationUnknown));
    // A copy of the same file elsewhere (another volume's Trash, a folder below files/) is not ours.
    const fs::path elsewhere = home / "Library/Caches/elsewhere.bin";
    fs::rename(*trashed.trashPath, elsewhere);
    EXPECT_EQ(with([&](HistoryItem& item) { item.trashPath = elsewhere.string(); }),
              RestoreProblem::of(ProblemKind::notMovedByApp));
    fs::rename(elsewhere, *trashed.trashPath);
    // Back into a place the home-side rules protect: refused even though the file is ours.
    EXPECT_EQ(
        with([&](HistoryItem& item) { item.originalPath = (home / "Library/Keychains/login.db").string(); }),
        RestoreProblem::of(ProblemKind::refusedBySafetyRules));
    EXPECT_EQ(with([](HistoryItem&) {}), std::nullopt);

    EXPECT_EQ(RestoreProblem::failedWith("Permission denied").text(), "Fehlgeschlagen: Permission denied");
    EXPECT_EQ(RestoreProblem::of(ProblemKind::notInTrash).text(), "Nicht mehr im Papierkorb");
}

// A long history is judged by one check, which knows the folders after their first item: each
// answer is the one the item gets on its own.
TEST_F(Restore, OneCheckOverManyItemsAnswersAsEachAlone) {
    std::vector<fs::path> files;
    for (const char* name : {"a", "b", "c"})
        files.push_back(home.file(std::string("Library/Caches/probe/") + name, name));
    const std::vector<HistoryItem> trashed = removeAndRecord(files).items.toVector();
    home.file("Library/Caches/probe/taken", "x");
    home.file(".ssh/id_ed25519", "key");
    home.symlink("Library/Caches/keys", home / ".ssh");
    const SafetyPolicy policy = context.policy();

    struct Case {
        std::size_t item;
        fs::path original;
        std::optional<ProblemKind> problem;
    };
    const std::vector<Case> cases = {
        {0, home / "Library/Caches/probe/a", std::nullopt},
        {1, home / "Library/Caches/probe/taken", ProblemKind::originalOccupied},
        {2, home / "Library/Caches/keys/new_key", ProblemKind::refusedBySafetyRules},
        {0, home / "Library/Caches/gone/a", ProblemKind::parentMissing},
        // straight in the home: an experimental entry may come back, an unknown one may not
        {1, home / ".arduinoIDE", std::nullopt},
        {2, home / ".unknown-tool", ProblemKind::refusedBySafetyRules},
        // the same folders again
        {0, home / "Library/Caches/probe/b", std::nullopt},
        {1, home / "Library/Caches/keys/other", ProblemKind::refusedBySafetyRules},
        {2, home / "Library/Caches/gone/c", ProblemKind::parentMissing},
    };
    RestoreCheck check(*context.history, policy);
    for (const Case& c : cases) {
        HistoryItem item = trashed[c.item];
        item.originalPath = c.original.string();
        const auto expected = c.problem ? std::optional(RestoreProblem::of(*c.problem)) : std::nullopt;
        EXPECT_EQ(check(item), expected) << c.original;
        EXPECT_EQ(HistoryRestore::problem(*context.history, item, policy), expected) << c.original;
    }
}

// The files came back, but the history could not say so: the caller still learns which items are
// back, and the file keeps them in the Trash (a later check reports them as no longer there).
TEST_F(Restore, HistoryWriteFailureStillReportsWhatCameBackAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    // nobody's own home, Trash and items; the history folder nobody's too, but read-only.
    const auto& user = testing::nobody();
    const fs::path ownTrash = home / ".local/share/Trash";
    const fs::path original = home.file("Library/Caches/locked/data.bin", "payload");
    fs::create_directories(ownTrash / "files");
    fs::create_directories(ownTrash / "info");
    const fs::path inTrash = ownTrash / "files/data.bin";
    std::ofstream(ownTrash / "info/data.bin.trashinfo")
        << "[Trash Info]\nPath=" << Trash::encodePath(original.string()) << "\n";
    fs::rename(original, inTrash);
    for (const auto& entry : fs::recursive_directory_iterator(home.root()))
        ASSERT_EQ(::lchown(entry.path().c_str(), user.pw_uid, user.pw_gid), 0);
    ASSERT_EQ(::chown(home.root().c_str(), user.pw_uid, user.pw_gid), 0);

    const fs::path lockedFile = data / "locked/history.json";
    auto history = CleanupHistory::at(lockedFile, ownTrash, [this] { return std::optional(widgetFolder); });
    CleanupResult removal;
    removal.trashed.emplace_back(original, 7);
    removal.trashLocations[original] = TrashPlacement{inTrash, CleanupHistory::fileID(inTrash)};
    const auto entry =
        history->record(removal, AppArea::systemJunk, std::nullopt, std::nullopt, restoreDay(1)).entry;
    ASSERT_TRUE(entry);
    // nobody may lock and read the history, but not write into its folder (nobody's own, read-only).
    for (const fs::path& mine : {history->lockFile(), lockedFile, lockedFile.parent_path()})
        ASSERT_EQ(::chown(mine.c_str(), user.pw_uid, user.pw_gid), 0);
    ASSERT_EQ(::chmod(lockedFile.parent_path().c_str(), 0500), 0);
    const std::string before = readText(lockedFile);

    ScanContext locked = context;
    locked.history = history;
    const auto status = testing::runAsNobody([&] {
        if (::access(lockedFile.parent_path().c_str(), W_OK) == 0) return 10; // still root after all
        try {
            restore(locked, entry->id);
            return 11;
        } catch (const RestoreWriteError& error) {
            const auto& result = error.result();
            if (result.restored.size() != 1 || result.restored[0].id != entry->items[0].id) return 12;
            if (!result.restored[0].restoredAt || !result.problems.empty()) return 13;
            return std::string(error.what()).empty() ? 14 : 0;
        } catch (...) {
            return 15;
        }
    });
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    // Root's again, for root's look at it below.
    for (const fs::path& mine : {history->lockFile(), lockedFile, lockedFile.parent_path()})
        ASSERT_EQ(::chown(mine.c_str(), 0, 0), 0);
    EXPECT_EQ(readText(original), "payload");
    EXPECT_FALSE(entryExists(inTrash));
    EXPECT_EQ(readText(lockedFile), before);
    EXPECT_EQ(HistoryRestore::problem(*history, entry->items[0], locked.policy()),
              RestoreProblem::of(ProblemKind::notInTrash));
}

TEST_F(Restore, WithdrawAndErase) {
    const fs::path a = home.file("Library/Caches/w/a.bin", "a");
    const fs::path b = home.file("Library/Caches/w/b.bin", "b");
    const HistoryEntry entry = removeAndRecord({a, b});
    auto& history = *context.history;

    const std::string before = readText(historyFile);
    HistoryRestore::withdraw(history, entry.id, "/no/such/trash/path");
    HistoryRestore::withdraw(history, "00000000-0000-0000-0000-000000000000", *entry.items[0].trashPath);
    EXPECT_EQ(readText(historyFile), before);

    HistoryRestore::withdraw(history, entry.id, *entry.items[0].trashPath);
    ASSERT_EQ(history.entries().size(), 1u);
    EXPECT_EQ(history.entries()[0].items.size(), 1u);
    HistoryRestore::withdraw(history, entry.id, *entry.items[1].trashPath);
    EXPECT_TRUE(history.entries().empty());

    HistoryRestore::eraseRecord(history);
    EXPECT_FALSE(entryExists(historyFile));
    EXPECT_NO_THROW(HistoryRestore::eraseRecord(history));
    EXPECT_NO_THROW(HistoryRestore::withdraw(history, entry.id, *entry.items[0].trashPath));
    EXPECT_FALSE(entryExists(historyFile));

    // A newer version's history is never changed.
    std::ofstream(historyFile) << R"({"version":8,"entries":[]})";
    EXPECT_THROW(HistoryRestore::eraseRecord(history), CleanupHistory::HistoryError);
    EXPECT_THROW(restore(context, entry.id), CleanupHistory::HistoryError);
    EXPECT_EQ(readText(historyFile), R"({"version":8,"entries":[]})");
}

} // namespace
} // namespace kestrane
