/*
 * Drives the cleanup history against real files: recording removals, reading them back, setting
 * damaged files aside, pruning, file access and the widget summary. The fixture lays out paths for
 * a history file, a Trash and a widget folder inside a temporary folder, and store() gives the
 * object under test. Many tests write through record and read the file with HistoryDecoder, so the
 * file is checked independently of what the store keeps in memory. Two tests fork to imitate a
 * killed or a competing process, and two others need root to act as another user.
 */
#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryDecoder.h"
#include "engine/history/HistoryId.h"
#include "shared/suitefiles/JsonText.h"
#include "shared/suitefiles/SuiteFile.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::writeText;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using Outcome = HistoryItem::Outcome;

// Noon UTC plus whole days, so dates are ordered by n and have no fraction of a second.
Clock::time_point day(int n) {
    return *JsonText::parseIsoDate("2025-01-01T12:00:00Z") + std::chrono::days(n);
}

// The size is part of the path, so items of different sizes get different paths while two of the
// same size share one. The id is made anew on each call.
HistoryItem itemOf(Outcome outcome, std::int64_t size) {
    HistoryItem item;
    item.id = HistoryId::make();
    item.originalPath = "/home/a/x" + std::to_string(size);
    item.size = size;
    item.outcome = outcome;
    return item;
}

HistoryEntry entryOf(Clock::time_point date, AppArea area, std::vector<HistoryItem> items) {
    return HistoryEntry{HistoryId::make(), date, area, std::nullopt, std::move(items)};
}

class CleanupHistoryStore : public ::testing::Test {
protected:
    testing::TempDir dir{"history"};
    fs::path folder = dir / "data/Kestrane";
    fs::path historyFile = folder / "history.json";
    fs::path widgetFolder = dir / "widgets";
    fs::path trash = dir / "Trash";

    // The history folder is left out here: a record has to create it, and the test of an empty
    // removal checks that it stays absent.
    void SetUp() override {
        fs::create_directories(widgetFolder);
        fs::create_directories(trash / "files");
    }

    // Two requests for the same file give the same store while one pointer is held, so callers may
    // ask again instead of keeping it. The callback refers to the fixture and must not be called
    // once the test has ended.
    std::shared_ptr<CleanupHistory> store() {
        return CleanupHistory::at(historyFile, trash, [this] { return std::optional(widgetFolder); });
    }

    // Goes past the store, so a test can put an old version number or a full list of entries on
    // disk directly.
    void writeDocument(std::int64_t version, const std::vector<HistoryEntry>& entries) {
        fs::create_directories(folder);
        CleanupHistory::Document document{version, entries};
        writeText(historyFile, CleanupHistory::encode(document));
    }

    // The file as a strict read by the app's reader gives it.
    CleanupHistory::Document readDocument() {
        // A failed strict decode is reported but does not end the test; a missing version then
        // reads as 0.
        auto decoded = HistoryDecoder::decode(readText(historyFile));
        EXPECT_TRUE(decoded.decodes(false));
        return {decoded.version.value_or(0), std::move(decoded.entries)};
    }

    // A file in the Trash and the result of having moved it there.
    CleanupResult trashedRemoval(const std::string& name, std::int64_t size) {
        // The file has to exist before its id is taken, as the id belongs to the file on disk. It
        // holds one byte whatever size is claimed, because the history counts the size given in
        // the ScanItem.
        const fs::path inTrash = trash / "files" / name;
        writeText(inTrash, "x");
        CleanupResult result;
        const ScanItem item("/home/a/" + name, size);
        result.trashed.push_back(item);
        result.trashLocations.emplace(item.url(), TrashPlacement{inTrash, CleanupHistory::fileID(inTrash)});
        return result;
    }
};

TEST_F(CleanupHistoryStore, RecordsEveryOutcomeAndUpdatesTheWidget) {
    std::vector<fs::path> announced;
    const int token = WidgetSummary::addDidChangeObserver([&](const fs::path& f) { announced.push_back(f); });
    CleanupResult result = trashedRemoval("a", 100);
    result.deleted.emplace_back("/home/a/b", 50);
    result.refused.emplace_back("/home/a/c", 7);
    result.failed.push_back({ScanItem("/home/a/d", 9), "Zugriff verweigert"});
    result.alreadyGone.emplace_back("/home/a/e", 3);
    // The 300 ms have to vanish from the widget file, which shows the date in whole seconds.
    const auto when = day(0) + 300ms;

    const auto recorded = store()->record(result, AppArea::systemJunk, "Systemmüll", std::nullopt, when);
    ASSERT_TRUE(recorded.entry);
    EXPECT_FALSE(recorded.setAside);
    const auto& items = recorded.entry->items;
    ASSERT_EQ(items.size(), 4u); // the item already gone is not recorded
    EXPECT_EQ(items[0].outcome, Outcome::trashed);
    EXPECT_EQ(items[0].trashPath, (trash / "files/a").string());
    EXPECT_EQ(items[0].fileID, CleanupHistory::fileID(trash / "files/a"));
    EXPECT_EQ(items[1].outcome, Outcome::deleted);
    EXPECT_EQ(items[2].outcome, Outcome::refused);
    EXPECT_EQ(items[3].message, "Zugriff verweigert");

    const auto document = readDocument();
    EXPECT_EQ(document.version, 7);
    ASSERT_EQ(document.entries.size(), 1u);
    EXPECT_EQ(document.entries[0].subject, "Systemmüll");
    EXPECT_TRUE(fs::exists(historyFile.string() + ".lock"));

    const auto widgetFile = widgetFolder / "widget.json";
    // Trashed and deleted bytes count as freed, 100 plus 50 making 150; the refused 7 and the
    // failed 9 do not.
    EXPECT_EQ(readText(widgetFile), R"({"lastCleanup":"2025-01-01T12:00:00Z","lastFreed":150})");
    EXPECT_EQ(announced, std::vector<fs::path>{widgetFile});

    // Another removal that frees nothing leaves the summary, so widget.json is not rewritten.
    CleanupResult refusedOnly;
    refusedOnly.refused.emplace_back("/home/a/f", 1);
    // The inode number tells whether the file was replaced, which its content could not, since a
    // rewrite would produce the same text.
    struct stat before {};
    ASSERT_EQ(::stat(widgetFile.c_str(), &before), 0);
    store()->record(refusedOnly, AppArea::privacy, std::nullopt, std::nullopt, day(1));
    struct stat after {};
    ASSERT_EQ(::stat(widgetFile.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(announced.size(), 1u);
    // The observer refers to a local of this test, so it has to be removed before that local goes
    // out of scope.
    WidgetSummary::removeDidChangeObserver(token);

    const auto contents = store()->contents();
    ASSERT_EQ(contents.entries.size(), 2u);
    EXPECT_EQ(contents.entries[0].area, AppArea::privacy); // newest first; the file lists it last
    EXPECT_FALSE(contents.isFromNewerVersion);
}

// Enough items to be written in several chunks (and Trash places to be indexed in several parts),
// with every list reaching across a chunk's end; Trash places found by their exact path, by
// another spelling of it, and not at all. Added to an entry that has an item, so the new items
// follow a comma, and then added to once more from what the store kept of the file: the file
// holds what encoding gives, item for item in order.
TEST_F(CleanupHistoryStore, RecordsALargeRemovalItemByItem) {
    // Held in a variable through all three records, so the last one can work from what the store
    // kept in memory.
    auto history = store();
    const auto first =
        history->record(trashedRemoval("first", 1), AppArea::systemJunk, std::nullopt, std::nullopt, day(0));
    CleanupResult result;
    const auto path = [](int i) { return "/home/a/f" + std::to_string(i); };
    const auto placeOf = [&](int i) { return trash / ("t" + std::to_string(i)); };
    // Enough items for many chunks, so the buffers they are made in are used again.
    constexpr int trashed = 40000, deleted = 5000, refused = 3000, failed = 3000;
    // One counter runs through the four lists, so a single number gives an item's path, size and
    // position. For trashed items the remainder by 3 picks the case: 0 has a place under the exact
    // path and a file id, 1 has a place under a spelling with a doubled slash, which is equal as a
    // path though not as text, and 2 has no place.
    int n = 0;
    for (; n < trashed; ++n) {
        result.trashed.emplace_back(path(n), n);
        if (n % 3 == 0)
            result.trashLocations.emplace(
                path(n), TrashPlacement{placeOf(n), FileID{1, static_cast<std::uint64_t>(n)}});
        if (n % 3 == 1)
            result.trashLocations.emplace("/home//a/f" + std::to_string(n),
                                          TrashPlacement{placeOf(n), std::nullopt});
    }
    for (; n < trashed + deleted; ++n)
        result.deleted.emplace_back(path(n), n);
    for (; n < trashed + deleted + refused; ++n)
        result.refused.emplace_back(path(n), n);
    for (; n < trashed + deleted + refused + failed; ++n)
        result.failed.push_back({ScanItem(path(n), n), "kaputt " + std::to_string(n)});
    const auto recorded =
        history->record(result, AppArea::uninstaller, std::nullopt, first.entry->id, day(1));

    const auto document = readDocument();
    ASSERT_EQ(document.entries.size(), 1u);
    const auto& items = document.entries[0].items;
    ASSERT_EQ(items.size(), static_cast<std::size_t>(n) + 1);
    EXPECT_EQ(items[0], first.entry->items[0]);
    std::set<std::string> ids{items[0].id};
    // Item i sits at index i + 1, behind the item of the first record. Numbers up to 39999 are
    // trashed, up to 44999 deleted, up to 47999 refused, and the rest failed.
    for (int i = 0; i < n; ++i) {
        const auto& item = items[static_cast<std::size_t>(i) + 1];
        ASSERT_EQ(item.originalPath, path(i));
        EXPECT_EQ(item.size, i);
        const bool isTrashed = i < trashed;
        EXPECT_EQ(item.trashPath,
                  !isTrashed || i % 3 == 2 ? std::nullopt : std::optional(placeOf(i).string()))
            << i;
        EXPECT_EQ(item.fileID, isTrashed && i % 3 == 0
                                   ? std::optional(FileID{1, static_cast<std::uint64_t>(i)})
                                   : std::nullopt);
        EXPECT_EQ(item.outcome, isTrashed                         ? Outcome::trashed
                                : i < trashed + deleted           ? Outcome::deleted
                                : i < trashed + deleted + refused ? Outcome::refused
                                                                  : Outcome::failed)
            << i;
        EXPECT_EQ(item.message, item.outcome == Outcome::failed ? std::optional("kaputt " + std::to_string(i))
                                                                : std::nullopt);
        EXPECT_EQ(HistoryId::canonical(item.id), item.id);
        ids.insert(item.id);
    }
    // The set is as large as the list, so the 51001 ids are distinct, also across chunks.
    EXPECT_EQ(ids.size(), items.size());
    // Byte for byte what encoding the whole document at once gives, so writing in chunks must
    // leave no trace in the file.
    EXPECT_EQ(readText(historyFile), CleanupHistory::encode(7, document.entries));
    EXPECT_EQ(*recorded.entry, document.entries[0]);
    // The freed bytes: the first item, the trashed and the deleted ones.
    const std::int64_t freed = 1 + std::int64_t{trashed + deleted} * (trashed + deleted - 1) / 2;
    // Sizes 0 to 44999 add up to 1012477500, half of 45000 times 44999, and the first item adds 1.
    EXPECT_NE(readText(widgetFolder / "widget.json").find(std::to_string(freed)), std::string::npos);

    CleanupResult later;
    later.deleted.emplace_back("/home/a/later", 5);
    history->record(later, AppArea::systemJunk, std::nullopt, first.entry->id, day(2));
    auto again = readDocument();
    ASSERT_EQ(again.entries.size(), 1u);
    // Taking the new item off again must leave exactly the entry read before, which shows that the
    // addition changed none of the 51001 others.
    const auto added = again.entries[0].items.back();
    again.entries[0].items.pop_back();
    EXPECT_EQ(again.entries[0], document.entries[0]);
    EXPECT_EQ(added.originalPath, "/home/a/later");
    EXPECT_EQ(readText(historyFile), CleanupHistory::encode(7, readDocument().entries));
}

// A removal keeps its Trash places in the order of its items; whatever was changed by hand after
// it, every trashed item is recorded with the place `trashLocations` holds for its URL.
TEST_F(CleanupHistoryStore, RecordsThePlacesOfTrashLocationsHoweverTheResultWasMade) {
    const auto path = [](int i) { return fs::path("/home/a/f" + std::to_string(i)); };
    const auto placeOf = [&](int i) {
        return TrashPlacement{trash / ("t" + std::to_string(i)), FileID{1, 2}};
    };
    // Enough items for several chunks; every fifth has no place.
    const auto kept = [&] {
        CleanupResult result;
        for (int i = 0; i < 10000; ++i)
            result.addTrashed(ScanItem(path(i), i), i % 5 == 4 ? std::nullopt : std::optional(placeOf(i)));
        return result;
    };
    // Each change is applied to a fresh result. Swapping items 0 and 9000, for instance, puts the
    // list and the map out of step, so a record that paired them by position would store wrong
    // places. f4 is one of the items without a place, because 4 leaves the remainder 4 when
    // divided by 5, and f3 is one with a place.
    const std::vector<std::pair<const char*, void (*)(CleanupResult&)>> changes = {
        {"as the removal kept them", [](CleanupResult&) {}},
        {"two items swapped", [](CleanupResult& r) { std::swap(r.trashed[0], r.trashed[9000]); }},
        {"an item put first",
         [](CleanupResult& r) {
             r.trashed.insert(r.trashed.begin(), ScanItem("/home/a/app", 1));
             r.trashLocations.insert_or_assign("/home/a/app", TrashPlacement{"/trash/app", std::nullopt});
         }},
        {"a place added",
         [](CleanupResult& r) {
             r.trashLocations["/home/a/f4"] = {"/trash/f4", std::nullopt};
         }},
        {"a place taken away", [](CleanupResult& r) { r.trashLocations.erase("/home/a/f3"); }},
        {"an URL moved twice",
         [](CleanupResult& r) {
             // Two items now share one URL while the map holds one place for it, so both must be
             // recorded with that place.
             r.addTrashed(ScanItem("/home/a/f7", 7), TrashPlacement{"/trash/again", {}});
         }},
        {"merged with another removal",
         [](CleanupResult& r) {
             CleanupResult other;
             other.addTrashed(ScanItem("/home/a/other", 1), TrashPlacement{"/trash/other", FileID{3, 4}});
             r.merge(other);
         }},
        {"merged with a result made by hand",
         [](CleanupResult& r) {
             CleanupResult other;
             other.trashed.emplace_back("/home/a/f8", 8);
             other.trashLocations["/home/a/f8"] = TrashPlacement{"/trash/f8", std::nullopt};
             r.merge(other);
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Without this the case would add to the file of the case before, and the entry at index 0
        // would be the wrong one to compare.
        fs::remove(historyFile);
        CleanupResult result = kept();
        change(result);
        const auto recorded =
            store()->record(result, AppArea::systemJunk, std::nullopt, std::nullopt, day(0));
        ASSERT_TRUE(recorded.entry);
        const auto& items = recorded.entry->items;
        ASSERT_EQ(items.size(), result.trashed.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The expected place is looked up in the changed result itself, so the table holds no
            // expected values and a new change takes just one more row.
            const auto place = result.trashLocations.find(result.trashed[i].url());
            const bool placed = place != result.trashLocations.end();
            ASSERT_EQ(items[i].originalPath, result.trashed[i].url().string());
            ASSERT_EQ(items[i].trashPath, placed ? std::optional(place->second.url.string()) : std::nullopt)
                << i;
            ASSERT_EQ(items[i].fileID, placed ? place->second.fileID : std::nullopt) << i;
        }
        EXPECT_EQ(readDocument().entries.at(0), *recorded.entry);
    }
}

TEST_F(CleanupHistoryStore, EmptyRemovalTouchesNothing) {
    CleanupResult gone;
    // Items that were already gone are not recorded, so there is nothing to write. The folder must
    // not be created at all, which also rules out a lock file left in it.
    gone.alreadyGone.emplace_back("/home/a/x", 10);
    const auto recorded = store()->record(gone, AppArea::systemJunk, std::nullopt, std::nullopt, day(0));
    EXPECT_FALSE(recorded.entry);
    EXPECT_FALSE(fs::exists(folder));

    const auto recordedRelease = store()->record(CloudReleaseResult{}, AppArea::cloudOffload, {}, day(0));
    EXPECT_FALSE(recordedRelease.entry);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(widgetFolder / "widget.json"));
}

// A record killed while it writes leaves its new file beside the history; the next record removes
// it under the lock, and nothing else: other names, links, folders and other users' files stay.
TEST_F(CleanupHistoryStore, TheNextRecordRemovesTheNewFileOfAKilledRecordAndNothingElse) {
    fs::create_directories(folder);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which runs no destructors, so the writer's unfinished file
    // stays. It also keeps the child from going on with the parent's tests.
    if (child == 0) {
        SuiteFile::AtomicWriter writer(historyFile, 0600);
        writer.write(std::string(4096, 'x'));
        ::_exit(0); // killed before the commit: the writer never cleans up
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::set<std::string> unfinished;
    for (const auto& entry : fs::directory_iterator(folder))
        unfinished.insert(entry.path().filename().string());
    ASSERT_EQ(unfinished.size(), 1u);

    const fs::path outside = dir / "outside";
    writeText(outside, "keep");
    // These are near misses of the name that is cleaned up, which has ten small letters or digits
    // before .tmp: capitals, three characters, a longer ending, no ending, no leading dot, another
    // prefix, and a ! among the ten.
    const std::vector<std::string> kept = {
        ".history.json.ABCDEFGHIJ.tmp", ".history.json.abc.tmp",       ".history.json.abcdefghij.tmp2",
        ".history.json.abcdefghij",     "history.json.abcdefghij.tmp", ".storage-history.json.abcdefghij.tmp",
        ".history.json.abcdefgh!j.tmp"};
    for (const auto& name : kept)
        writeText(folder / name, "other");
    // The link, the folder and the file given to another user below have names that do fit, so
    // their type or owner is what has to keep them. Reading the file outside afterwards shows that
    // the link was not followed.
    fs::create_symlink(outside, folder / ".history.json.linkedfile.tmp");
    fs::create_directory(folder / ".history.json.afolder000.tmp");
    writeText(folder / ".history.json.someoneels.tmp", "theirs");
    // Giving a file away needs root. Without it the file stays this user's own and is removed like
    // any other, which is why the check below expects it to exist exactly when run as root.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chown((folder / ".history.json.someoneels.tmp").c_str(), 65534, 65534), 0);
    }
    writeText(folder / ".history.json.ours000000.tmp", "ours");

    store()->record(trashedRemoval("a", 10), AppArea::systemJunk, std::nullopt, std::nullopt, day(0));
    EXPECT_FALSE(fs::exists(folder / *unfinished.begin()));
    EXPECT_FALSE(fs::exists(folder / ".history.json.ours000000.tmp"));
    for (const auto& name : kept)
        EXPECT_EQ(readText(folder / name), "other") << name;
    EXPECT_TRUE(fs::is_symlink(folder / ".history.json.linkedfile.tmp"));
    EXPECT_EQ(readText(outside), "keep");
    EXPECT_TRUE(fs::is_directory(folder / ".history.json.afolder000.tmp"));
    EXPECT_EQ(fs::exists(folder / ".history.json.someoneels.tmp"), asRoot);
    EXPECT_EQ(store()->contents().entries.size(), 1u);
}

TEST_F(CleanupHistoryStore, RecordsIntoAnExistingEntryOnly) {
    auto history = store();
    const auto first =
        history->record(trashedRemoval("a", 10), AppArea::uninstaller, "App", std::nullopt, day(0));
    // Recording into an existing entry adds the item but keeps the entry's own date and area, so
    // day(3) and systemJunk have no effect.
    CleanupResult later;
    later.deleted.emplace_back("/Library/x", 5);
    const auto into = history->record(later, AppArea::systemJunk, std::nullopt, first.entry->id, day(3));
    EXPECT_EQ(into.entry->id, first.entry->id);
    EXPECT_EQ(into.entry->date, day(0));
    EXPECT_EQ(into.entry->area, AppArea::uninstaller);
    EXPECT_EQ(into.entry->items.size(), 2u);

    // An id that matches no entry is not an error: a new entry is made under an id of its own.
    const std::string unknown = "00000000-0000-4000-8000-000000000000";
    const auto fresh = history->record(later, AppArea::systemJunk, std::nullopt, unknown, day(4));
    EXPECT_NE(fresh.entry->id, unknown);
    EXPECT_EQ(history->entries().size(), 2u);
}

TEST_F(CleanupHistoryStore, ReleaseRecordsPlacesAndRefusals) {
    CloudReleaseResult release;
    release.released.emplace_back("/home/a/Drive/Docs/a.pdf", 10);
    release.skipped.push_back(
        {ScanItem("/home/a/Drive/b.pdf", 4), CloudReleaseRefusal::of(CloudReleaseRefusal::Kind::uploading)});
    // The map leads from a folder to the name of its place. a.pdf lies below Docs and gets that
    // name, while b.pdf lies beside Docs and gets none.
    const auto recorded =
        store()->record(release, AppArea::cloudOffload, {{"/home/a/Drive/Docs", "iCloud Drive"}}, day(0));
    ASSERT_EQ(recorded.entry->items.size(), 2u);
    EXPECT_EQ(recorded.entry->items[0].outcome, Outcome::released);
    EXPECT_EQ(recorded.entry->items[0].place, "iCloud Drive");
    EXPECT_EQ(recorded.entry->items[1].outcome, Outcome::notReleased);
    EXPECT_EQ(recorded.entry->items[1].message, "Wird gerade hochgeladen");
    EXPECT_FALSE(recorded.entry->items[1].place);
    EXPECT_FALSE(recorded.entry->subject);
}

TEST_F(CleanupHistoryStore, GarbageIsSetAsideAndANewHistoryStarts) {
    fs::create_directories(folder);
    writeText(historyFile, "this is not JSON");
    // Occupy the first counter for this second and the next, so the move must take 002.
    const auto stamp = [](Clock::time_point t) {
        // Leaves out dashes and colons, so 2025-03-01T14:05:09Z becomes 20250301T140509Z, the form
        // used in the names of files set aside.
        std::string s;
        for (char c : JsonText::isoDate(t))
            if (c != '-' && c != ':') s += c;
        return s;
    };
    const auto now = Clock::now();
    for (const auto t : {now, now + 1s})
        writeText(folder / ("history-unreadable-" + stamp(t) + "-001.json"), "old");

    const auto recorded =
        store()->record(trashedRemoval("a", 10), AppArea::systemJunk, std::nullopt, std::nullopt, day(0));
    ASSERT_TRUE(recorded.setAside);
    const std::string name = recorded.setAside->filename().string();
    // The exact second of the move is not known here, so the test checks the first digit of the
    // year, the counter and the length of the name.
    EXPECT_TRUE(name.starts_with("history-unreadable-2")) << name;
    EXPECT_TRUE(name.ends_with("Z-002.json")) << name;
    EXPECT_EQ(name.size(), std::string("history-unreadable-20250301T140509Z-002.json").size());
    EXPECT_EQ(readText(*recorded.setAside), "this is not JSON");
    EXPECT_EQ(readDocument().entries.size(), 1u);

    const auto listed = store()->setAsideFiles();
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));

    // A current-format file that does not decode is set aside too; contents() then shows nothing.
    writeText(historyFile, R"({"version":7,"entries":[{"id":"x"}]})");
    // Reading moves a damaged file aside as well, not just recording, so a call to contents() can
    // change the folder.
    EXPECT_TRUE(store()->contents().entries.empty());
    EXPECT_FALSE(fs::exists(historyFile));
    EXPECT_EQ(store()->setAsideFiles().size(), 4u);
}

TEST_F(CleanupHistoryStore, UnreadableFileIsNotSetAsideAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    store()->record(trashedRemoval("a", 10), AppArea::systemJunk, std::nullopt, std::nullopt, day(0));
    const std::string bytes = readText(historyFile);
    // The file stays root's and private; the lock file and folders become the other user's.
    ::chmod(historyFile.c_str(), 0600);
    const passwd& other = testing::nobody();
    ASSERT_EQ(::chown((historyFile.string() + ".lock").c_str(), other.pw_uid, other.pw_gid), 0);
    // Walks from the history folder up to and including the temporary folder. The other user has
    // to get as far as the history file, so that reading it is what fails and not the folder or
    // the lock.
    for (fs::path p = folder; p != dir.path().parent_path(); p = p.parent_path())
        ASSERT_EQ(::chown(p.c_str(), other.pw_uid, other.pw_gid), 0);

    // The outcome comes back as a number: 0 for the expected error, 12 for an error of another
    // kind, 11 if the record went through. A file that may not be read is not a damaged one, so it
    // must be neither set aside nor replaced.
    const auto status = testing::runAsNobody([&] {
        CleanupResult more;
        more.deleted.emplace_back("/home/a/y", 1);
        try {
            store()->record(more, AppArea::systemJunk, std::nullopt, std::nullopt, day(1));
            return 11;
        } catch (const CleanupHistory::HistoryError& error) {
            return error.kind() == CleanupHistory::HistoryError::Kind::unreadable ? 0 : 12;
        }
    });
    ASSERT_TRUE(status); // still root: the read would succeed and prove nothing
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(readText(historyFile), bytes);
    EXPECT_TRUE(store()->setAsideFiles().empty());
}

TEST_F(CleanupHistoryStore, NewerFormatIsReadOnly) {
    fs::create_directories(folder);
    // Version 8, with an area, an outcome and a field that this version does not know. Reading
    // leaves area and outcome empty and reports the file as newer. Recording has to fail, because
    // writing the file anew in the older form would lose what was not understood.
    const std::string newer =
        R"({"version":8,"entries":[{"id":"11111111-2222-4333-8444-555555555555","date":"2025-03-01T14:05:09Z",)"
        R"("area":"teleport","future":true,"items":[{"id":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9",)"
        R"("originalPath":"\/x","size":1,"outcome":"vaporized"}]}]})";
    writeText(historyFile, newer);

    const auto contents = store()->contents();
    EXPECT_TRUE(contents.isFromNewerVersion);
    ASSERT_EQ(contents.entries.size(), 1u);
    EXPECT_FALSE(contents.entries[0].area);
    EXPECT_FALSE(contents.entries[0].items[0].outcome);

    try {
        store()->record(trashedRemoval("a", 10), AppArea::systemJunk, std::nullopt, std::nullopt, day(0));
        FAIL() << "recorded into a newer file";
    } catch (const CleanupHistory::HistoryError& error) {
        EXPECT_EQ(error.kind(), CleanupHistory::HistoryError::Kind::newerVersion);
    }
    EXPECT_EQ(readText(historyFile), newer);

    // A newer file that does not even decode is never set aside either.
    writeText(historyFile, R"({"version":9,"entries":"later"})");
    // This throws where the damaged file of version 7 was set aside and read as empty, so the
    // version has to be judged before the damage.
    EXPECT_THROW(store()->contents(), CleanupHistory::HistoryError);
    EXPECT_EQ(readText(historyFile), R"({"version":9,"entries":"later"})");
    EXPECT_TRUE(store()->setAsideFiles().empty());
}

// The app's start refreshes the widget summary from the file, and what it read then serves the
// first record. That record must still treat the file as a record of its own would: a file in
// another form is written anew in this version's form, and one that does not decode is set aside
// by the record (the refresh leaves it where it is).
TEST_F(CleanupHistoryStore, TheFirstRecordAfterTheStartsRefreshTreatsTheFileAsItIs) {
    const auto older = entryOf(day(0), AppArea::systemJunk, {itemOf(Outcome::deleted, 40)});
    const std::string canonical = CleanupHistory::encode(7, {older});
    std::string spaced; // the same document with a space after every brace that opens an object
    for (const char c : canonical) {
        spaced += c;
        if (c == '{') spaced += ' ';
    }
    // A number past the fast reader's range, after the entries it has already read: the text is
    // read again, whole, by the JSON library.
    const std::string pastTheFastReader =
        canonical.substr(0, canonical.size() - 1) + R"(,"future":123456789012345678901234567890})";
    // The third text replaces the closing brace with a field holding a 30-digit number and a new
    // brace, so it stays valid JSON.
    const struct {
        const char* name;
        std::string text;
        bool decodes;
    } cases[] = {{"canonical", canonical, true},
                 {"spaced", spaced, true},
                 {"past the fast reader", pastTheFastReader, true},
                 {"garbage", "not JSON", false}};
    const fs::path widgetFile = widgetFolder / "widget.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate file for each case means a separate store, so nothing read for one case can
        // serve the next.
        const fs::path file = dir / c.name / "history.json";
        fs::create_directories(file.parent_path());
        writeText(file, c.text);
        fs::remove(widgetFile);
        const auto history = CleanupHistory::at(file, trash, [this] { return std::optional(widgetFolder); });

        history->refreshWidgetSummary();
        if (c.decodes) {
            EXPECT_EQ(readText(widgetFile), R"({"lastCleanup":"2025-01-01T12:00:00Z","lastFreed":40})");
        } else {
            EXPECT_FALSE(fs::exists(widgetFile));
        }
        // The refresh leaves the file as it was, with its odd spacing or its garbage; changing it
        // is left to the record that follows.
        EXPECT_EQ(readText(file), c.text);

        const auto recorded =
            history->record(trashedRemoval("a", 10), AppArea::systemJunk, std::nullopt, std::nullopt, day(1));
        EXPECT_EQ(recorded.setAside.has_value(), !c.decodes);
        auto decoded = HistoryDecoder::decode(readText(file));
        ASSERT_TRUE(decoded.decodes(false));
        ASSERT_EQ(decoded.entries.size(), c.decodes ? 2u : 1u);
        EXPECT_TRUE(!c.decodes || decoded.entries.front() == older);
        EXPECT_EQ(decoded.entries.back().id, recorded.entry.id());
        EXPECT_EQ(readText(file), CleanupHistory::encode(7, decoded.entries));
    }
}

TEST_F(CleanupHistoryStore, OlderFormatIsRewrittenAsCurrent) {
    writeDocument(3, {entryOf(day(0), AppArea::duplicates, {itemOf(Outcome::deleted, 5)})});
    store()->record(trashedRemoval("a", 10), AppArea::systemJunk, std::nullopt, std::nullopt, day(1));
    const auto document = readDocument();
    EXPECT_EQ(document.version, 7);
    EXPECT_EQ(document.entries.size(), 2u);
}

TEST_F(CleanupHistoryStore, PruningKeepsEntriesStillInTheTrash) {
    // The oldest entry's item still lies in the Trash; the second one's copy was replaced.
    auto protectedEntry = entryOf(day(0), AppArea::systemJunk, {});
    {
        const auto removal = trashedRemoval("kept", 10);
        auto item = itemOf(Outcome::trashed, 10);
        item.trashPath = removal.trashLocations.begin()->second.url.string();
        item.fileID = removal.trashLocations.begin()->second.fileID;
        protectedEntry.items.push_back(item);
    }
    auto replacedEntry = entryOf(day(1), AppArea::systemJunk, {});
    {
        const auto removal = trashedRemoval("replaced", 10);
        auto item = itemOf(Outcome::trashed, 10);
        item.trashPath = removal.trashLocations.begin()->second.url.string();
        item.fileID = removal.trashLocations.begin()->second.fileID;
        // Held open while the new file is made, so the old inode cannot be handed to it.
        const int old = ::open(item.trashPath->c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(old, 0);
        // The recorded id belongs to the first file and the path now leads to the second, so a
        // check by path alone would take the entry for protected.
        fs::remove(*item.trashPath);
        writeText(*item.trashPath, "new file of the same name");
        ::close(old);
        replacedEntry.items.push_back(item);
    }
    std::vector<HistoryEntry> entries{protectedEntry, replacedEntry};
    // Two entries and 498 more make 500, the limit, so the next record pushes one out. The oldest
    // is protected by its file in the Trash, so entry 1 goes and entry 2 moves up to index 1.
    for (int i = 2; i < 500; ++i)
        entries.push_back(entryOf(day(i), AppArea::systemJunk, {itemOf(Outcome::deleted, 1)}));
    writeDocument(7, entries);

    CleanupResult next;
    next.deleted.emplace_back("/home/a/n", 1);
    const auto recorded = store()->record(next, AppArea::systemJunk, std::nullopt, std::nullopt, day(600));
    const auto kept = readDocument().entries;
    ASSERT_EQ(kept.size(), 500u);
    EXPECT_EQ(kept[0].id, protectedEntry.id);
    EXPECT_EQ(kept[1].id, entries[2].id); // the replaced copy no longer protects its entry
    EXPECT_EQ(kept.back().id, recorded.entry->id);

    // When every entry beyond the limit is protected, all of them stay, in order.
    std::vector<HistoryEntry> allKept(501, protectedEntry);
    // The copies share one id, so each gets its own. The empty id given to prune matches no entry,
    // so none is kept as the one being recorded.
    for (auto& e : allKept)
        e.id = HistoryId::make();
    EXPECT_EQ(CleanupHistory::prune(allKept, "").size(), 501u);
    // The entry being recorded stays even when it is the oldest candidate.
    std::vector<HistoryEntry> plain;
    for (int i = 0; i < 502; ++i)
        plain.push_back(entryOf(day(i), AppArea::systemJunk, {itemOf(Outcome::deleted, 1)}));
    // 502 entries are two too many. plain[0] counts as the one being recorded and stays, so
    // plain[1] and plain[2] go and plain[3] follows it.
    const auto pruned = CleanupHistory::prune(plain, plain[0].id);
    ASSERT_EQ(pruned.size(), 500u);
    EXPECT_EQ(pruned[0].id, plain[0].id);
    EXPECT_EQ(pruned[1].id, plain[3].id);
}

TEST_F(CleanupHistoryStore, TwoProcessesRecordAtOnce) {
    // Twice 200 stays below the limit of 500, so a missing entry cannot be put down to pruning.
    constexpr int perProcess = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t child = ::fork();
        // The child reports through its exit status, 2 for a record without an entry and 1 for an
        // exception. It must not return into the test runner, hence the catch of everything and
        // the _exit.
        if (child == 0) {
            int code = 0;
            try {
                for (int i = 0; i < perProcess; ++i) {
                    CleanupResult result;
                    result.deleted.emplace_back("/p" + std::to_string(p) + "/" + std::to_string(i), 1);
                    if (!store()
                             ->record(result, AppArea::systemJunk, std::nullopt, std::nullopt, Clock::now())
                             .entry)
                        code = 2;
                }
            } catch (...) {
                code = 1;
            }
            ::_exit(code);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto entries = readDocument().entries;
    ASSERT_EQ(entries.size(), 2u * perProcess);
    // Each path names its process and its number, so 400 different paths show that neither process
    // overwrote an entry of the other.
    std::set<std::string> paths;
    for (const auto& entry : entries)
        paths.insert(entry.items.at(0).originalPath);
    EXPECT_EQ(paths.size(), 2u * perProcess);
    EXPECT_TRUE(store()->setAsideFiles().empty());
}

TEST_F(CleanupHistoryStore, OneStorePerFileAndMissingWidgetFolder) {
    fs::create_directories(folder);
    fs::create_symlink(folder, dir / "link");
    // The two spellings differ by a dot component, and the other Trash given here does not lead to
    // a second store. Both temporary pointers live until the comparison ends, so the first store
    // cannot be freed and its address used again in between.
    EXPECT_EQ(store().get(), CleanupHistory::at(dir / "data/./Kestrane/history.json", "/elsewhere").get());
    // A link is no spelling of the same folder: it is judged, and refused, where it is held.
    const auto linked = CleanupHistory::at(dir / "link/history.json", "/elsewhere");
    EXPECT_NE(store().get(), linked.get());
    EXPECT_THROW(linked->contents(), CleanupHistory::FolderRefused);

    // Without a widget folder the record still succeeds, and nothing is announced.
    int announced = 0;
    const int token = WidgetSummary::addDidChangeObserver([&](const fs::path&) { ++announced; });
    const auto other = CleanupHistory::at(dir / "other/history.json", trash,
                                          [this] { return std::optional(dir / "no-such-folder"); });
    EXPECT_TRUE(
        other->record(trashedRemoval("a", 1), AppArea::systemJunk, std::nullopt, std::nullopt, day(0)).entry);
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
    EXPECT_EQ(announced, 0);
    WidgetSummary::removeDidChangeObserver(token);
}

// Laid out as the app lays it out (the widget file beside the history), left open by an earlier
// version: the next record closes the folder and every file in it to other users.
TEST_F(CleanupHistoryStore, TheNextRecordHidesTheHistoryAndItsFilesFromOtherUsersAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    // With this mask new files would by default be readable by others, so the private modes have
    // to be set by the code itself. The mask holds for the whole process and is therefore put back
    // right after the record.
    const mode_t umaskBefore = ::umask(022);
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    const fs::path lock = historyFile.string() + ".lock";
    // The lock file already exists with mode 0644, so a private mode given on creation would not
    // be enough; the record has to change it.
    writeText(lock, "");
    ::chmod(lock.c_str(), 0644);
    const auto history = CleanupHistory::at(historyFile, trash, [this] { return std::optional(folder); });
    ASSERT_TRUE(
        history->record(trashedRemoval("a", 10), AppArea::systemJunk, std::nullopt, std::nullopt, day(0))
            .entry);
    ::umask(umaskBefore);

    const std::vector<fs::path> files{historyFile, lock, folder / WidgetSummary::fileName};
    for (const auto& file : files) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
    const auto status = testing::runAsNobody([&] {
        // 10 means that the folder can be entered, 11 that a file in it opens. The modes are
        // checked separately above, since the closed folder alone would already stop each open.
        if (::access(folder.c_str(), X_OK) == 0) return 10;
        for (const auto& file : files)
            if (::open(file.c_str(), O_RDONLY) >= 0) return 11;
        return 0;
    });
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
}

TEST(CleanupHistorySummary, WidgetSummaryOfEntries) {
    // Its 1000 bytes are back in place, so they must not count although the outcome is still
    // trashed.
    auto restored = itemOf(Outcome::trashed, 1000);
    restored.restoredAt = day(2);
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        std::vector<HistoryEntry> entries;
        WidgetSummary expected;
    };
    // The summary takes the newest entry that freed something. So 5 and 6 give 11 for day 1, while
    // an entry of restored and refused items is passed over in favour of the 7 of day 0. A size of
    // -4 is not subtracted from 10, and two sizes of the largest 64-bit value stay at that value
    // instead of overflowing.
    const std::vector<Case> cases = {
        {"empty", {}, {std::nullopt, 0}},
        {"newest freeing entry",
         {entryOf(day(0), AppArea::systemJunk, {itemOf(Outcome::deleted, 7)}),
          entryOf(day(1), AppArea::uninstaller, {itemOf(Outcome::trashed, 5), itemOf(Outcome::released, 6)})},
         {day(1), 11}},
        {"restored, refused, failed and unknown items free nothing",
         {entryOf(day(0), AppArea::systemJunk, {itemOf(Outcome::deleted, 7)}),
          entryOf(day(1), AppArea::systemJunk,
                  {restored, itemOf(Outcome::refused, 9), itemOf(Outcome::failed, 9),
                   itemOf(Outcome::notReleased, 9)})},
         {day(0), 7}},
        {"sizes of 0 or below are ignored",
         {entryOf(day(0), AppArea::systemJunk, {itemOf(Outcome::deleted, 7)}),
          entryOf(day(1), AppArea::systemJunk, {itemOf(Outcome::deleted, -50), itemOf(Outcome::deleted, 0)}),
          entryOf(day(2), AppArea::systemJunk, {itemOf(Outcome::deleted, 10), itemOf(Outcome::deleted, -4)})},
         {day(2), 10}},
        {"the sum saturates",
         {entryOf(day(0), AppArea::systemJunk,
                  {itemOf(Outcome::deleted, max), itemOf(Outcome::deleted, max)})},
         {day(0), max}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanupHistory::widgetSummary(c.entries), c.expected) << c.name;
}

} // namespace
} // namespace kestrane
