#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryDecoder.h"
#include "engine/history/HistoryFileCache.h"
#include "engine/history/HistoryId.h"
#include "shared/suitefiles/JsonText.h"
#include "shared/suitefiles/SuiteFile.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::writeText;
using namespace std::chrono_literals;

// A store that wrote the file last takes its entries from memory on the next read; these tests
// hold it to what reading the file itself gives.
class HistoryFileCacheStore : public ::testing::Test {
protected:
    testing::TempDir dir{"history-cache"};
    fs::path folder = dir / "data/Kestrane";
    fs::path historyFile = folder / "history.json";

    std::shared_ptr<CleanupHistory> store() {
        return CleanupHistory::at(historyFile, dir / "Trash",
                                  [this] { return std::optional(dir / "widgets"); });
    }

    // The entries, newest first, as a fresh read of the file gives them.
    std::vector<HistoryEntry> inFile() {
        auto decoded = HistoryDecoder::decode(readText(historyFile));
        EXPECT_TRUE(decoded.decodes(false));
        auto entries = std::move(decoded.entries);
        std::reverse(entries.begin(), entries.end());
        return entries;
    }

    // A history large enough that a one-item record is kept in memory after writing.
    void writeLargerHistory() {
        HistoryEntry entry{HistoryId::make(),
                           *JsonText::parseIsoDate("2025-01-01T12:00:00Z"),
                           AppArea::duplicates,
                           std::nullopt,
                           {}};
        for (int i = 0; i < 8; ++i) {
            HistoryItem item;
            item.id = HistoryId::make();
            item.originalPath = "/home/a/old" + std::to_string(i);
            item.size = 10;
            item.outcome = HistoryItem::Outcome::deleted;
            entry.items.push_back(item);
        }
        fs::create_directories(folder);
        writeText(historyFile, CleanupHistory::encode(7, {entry}));
    }

    // `from` replaced by `to` of the same size in place, and the old modification time set back:
    // only the change time and the bytes tell.
    static void editInPlaceKeepingTheTime(const fs::path& file, std::string_view from, std::string_view to) {
        const auto before = fs::last_write_time(file);
        std::string bytes = readText(file);
        bytes.replace(bytes.find(from), from.size(), to);
        writeText(file, bytes);
        fs::last_write_time(file, before);
    }

    HistoryEntry record(const std::string& path, CleanupHistory::Date date,
                        const std::optional<std::string>& into = std::nullopt) {
        CleanupResult result;
        result.deleted.emplace_back(path, 1);
        return *store()->record(result, AppArea::systemJunk, std::nullopt, into, date).entry;
    }
};

TEST_F(HistoryFileCacheStore, ReadsGiveWhatTheFileHolds) {
    writeLargerHistory();
    const auto when = *JsonText::parseIsoDate("2025-03-01T14:05:09Z") + 700ms;
    const auto first = record("/home/a/new", when);
    EXPECT_EQ(first.date, when); // the caller gets the date it gave
    // Dates are stored in whole seconds, and a path that is not UTF-8 is stored with U+FFFD.
    const auto contents = store()->contents().entries;
    EXPECT_EQ(contents, inFile());
    EXPECT_EQ(contents[0].date, JsonText::wholeSeconds(when));

    record("/home/a/bad\xff", when + 1s, first.id);
    EXPECT_EQ(store()->contents().entries, inFile());
    record("/home/a/next", when + 2s);
    EXPECT_EQ(store()->contents().entries, inFile());
    ASSERT_EQ(inFile().size(), 3u);
    EXPECT_EQ(inFile()[1].items.size(), 2u);
}

TEST_F(HistoryFileCacheStore, AChangeByAnotherWriterIsRead) {
    writeLargerHistory();
    const auto when = *JsonText::parseIsoDate("2025-03-01T14:05:09Z");
    record("/home/a/new1", when);

    // The same number of bytes, rewritten in place: only the content tells the change.
    std::string bytes = readText(historyFile);
    const auto at = bytes.find("new1");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 4, "edit");
    writeText(historyFile, bytes);
    ASSERT_EQ(store()->contents().entries[0].items[0].originalPath, "/home/a/edit");

    record("/home/a/new2", when + 1s);
    const auto entries = inFile();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].items[0].originalPath, "/home/a/edit");
    EXPECT_EQ(store()->contents().entries, entries);

    // Replaced by garbage of the same size: set aside, as without a copy in memory.
    writeText(historyFile, std::string(readText(historyFile).size(), 'x'));
    EXPECT_TRUE(store()->contents().entries.empty());
    EXPECT_EQ(store()->setAsideFiles().size(), 1u);
}

// What a record kept is checked against the file once the clock tick has passed, off the record's
// thread; an edit made right after the record, before or while that check runs, is still read.
TEST_F(HistoryFileCacheStore, AnEditRightAfterARecordIsReadOnceTheTickHasPassed) {
    for (const bool edits : {false, true}) {
        SCOPED_TRACE(edits ? "edited in place" : "unchanged");
        writeLargerHistory();
        const auto when = *JsonText::parseIsoDate("2025-03-01T14:05:09Z");
        record("/home/a/new1", when);
        if (edits) {
            std::string bytes = readText(historyFile);
            bytes.replace(bytes.find("new1"), 4, "edit");
            writeText(historyFile, bytes);
        }
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(store()->contents().entries[0].items[0].originalPath,
                  edits ? "/home/a/edit" : "/home/a/new1");
        record("/home/a/new2", when + 1s);
        const auto entries = inFile();
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[1].items[0].originalPath, edits ? "/home/a/edit" : "/home/a/new1");
        EXPECT_EQ(store()->contents().entries, entries);
        fs::remove(historyFile);
    }
}

// After a read the store keeps what the file held; any change by another writer must be read
// from the file, by the next read and by the next record alike.
TEST_F(HistoryFileCacheStore, KeptContentsGiveWayToAForeignWrite) {
    using Change = std::function<void(const fs::path&)>;
    const auto replaced = [](const fs::path& file) {
        std::string bytes = readText(file);
        bytes.replace(bytes.find("old3"), 4, "moved");
        SuiteFile::writeAtomically(file, bytes); // a new file renamed over the old one
    };
    const auto grown = [](const fs::path& file) {
        std::string bytes = readText(file);
        bytes.replace(bytes.find("old3"), 4, "longer");
        writeText(file, bytes); // in place, another size
    };
    const auto sameSizeSameTime = [](const fs::path& file) {
        editInPlaceKeepingTheTime(file, "old3", "edit");
    };
    const auto removed = [](const fs::path& file) { fs::remove(file); };
    const struct {
        const char* name;
        Change change;
        std::size_t entries; // after the record
        const char* path;    // of the old entry's fourth item afterwards; empty when gone
    } cases[] = {
        {"replaced", replaced, 2, "/home/a/moved"},
        {"grown", grown, 2, "/home/a/longer"},
        {"same size and time", sameSizeSameTime, 2, "/home/a/edit"},
        {"removed", removed, 1, ""},
    };
    for (const auto& c : cases)
        for (const bool readsFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (readsFirst ? ", read before the record" : ""));
            writeLargerHistory();
            ASSERT_EQ(store()->contents().entries.size(), 1u); // kept from here on
            c.change(historyFile);
            if (readsFirst && fs::exists(historyFile)) {
                EXPECT_EQ(store()->contents().entries, inFile());
            }
            record("/home/a/new", *JsonText::parseIsoDate("2025-03-01T14:05:09Z"));
            const auto entries = inFile();
            ASSERT_EQ(entries.size(), c.entries);
            EXPECT_EQ(store()->contents().entries, entries);
            if (c.entries == 2) {
                EXPECT_EQ(entries[1].items[3].originalPath, c.path);
            }
            fs::remove(historyFile);
        }
}

// A record leaves its entry's text in the file; the next records write it again from there, and
// after many records the kept texts are joined around the newest one.
TEST_F(HistoryFileCacheStore, ManyRecordsInARowKeepTheFileAsEncodingItAnewGives) {
    writeLargerHistory();
    ASSERT_EQ(store()->contents().entries.size(), 1u);
    const auto when = *JsonText::parseIsoDate("2025-03-01T14:05:09Z");
    const std::string first = record("/home/a/first", when).id;
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        record("/home/a/n" + std::to_string(i), when + std::chrono::seconds(i),
               i % 3 == 0 ? std::optional(first) : std::nullopt);
        const std::string bytes = readText(historyFile);
        const auto decoded = HistoryDecoder::decode(bytes);
        ASSERT_TRUE(decoded.decodes(false));
        EXPECT_EQ(CleanupHistory::encode(7, decoded.entries), bytes);
        if (i % 5 == 0) {
            EXPECT_EQ(store()->contents().entries, inFile());
        }
    }
    EXPECT_EQ(inFile().size(), 2u + 16u);
}

// The entry a record hands back is read from the file when asked for: from where it was written
// while the file is unchanged, else as the file holds it now.
TEST_F(HistoryFileCacheStore, ARecordedEntryIsWhatTheFileHolds) {
    const auto when = *JsonText::parseIsoDate("2025-03-01T14:05:09Z");
    CleanupResult one;
    one.deleted.emplace_back("/home/a/one", 1);
    const auto unchanged = store()->record(one, AppArea::systemJunk, std::nullopt, std::nullopt, when).entry;
    const auto grown = store()->record(one, AppArea::systemJunk, std::nullopt, std::nullopt, when).entry;
    const auto removed = store()->record(one, AppArea::systemJunk, std::nullopt, std::nullopt, when).entry;
    EXPECT_EQ(*removed, inFile()[0]);
    record("/home/a/two", when + 1s, grown.id());
    EXPECT_EQ(grown->items.size(), 2u); // written again since, so read as the file holds it now
    EXPECT_EQ(*grown, inFile()[1]);
    EXPECT_EQ(*unchanged, inFile()[2]);

    writeText(historyFile, CleanupHistory::encode(7, {}));
    const auto gone = store()->record(one, AppArea::systemJunk, std::nullopt, std::nullopt, when).entry;
    writeText(historyFile, CleanupHistory::encode(7, {}));
    try {
        (void)*gone;
        FAIL() << "no error";
    } catch (const CleanupHistory::HistoryError& error) {
        EXPECT_EQ(error.kind(), CleanupHistory::HistoryError::Kind::entryMissing);
    }
}

// A text read back from the file is taken only with the file's stamp and each part's hash.
TEST(HistoryTextInFile, IsTakenOnlyAsItWasWritten) {
    testing::TempDir dir("text-in-file");
    const fs::path file = dir / "history.json";
    writeText(file, "{[head|part one|part two]}");
    const HistoryFileCache::TextInFile text{6,
                                            {{5, HistoryFileCache::TextInFile::hash("|part")},
                                             {13, HistoryFileCache::TextInFile::hash(" one|part two")}}};
    EXPECT_EQ(text.read(file, *SuiteFile::stampOf(file)), "|part one|part two");
    const auto stamp = *SuiteFile::stampOf(file);
    writeText(file, "{[head|part one|part twx]}"); // same size
    EXPECT_EQ(text.read(file, stamp), std::nullopt);
    EXPECT_EQ(text.read(file, *SuiteFile::stampOf(file)), std::nullopt); // the hash tells
    writeText(file, "{[head|part one|part");
    EXPECT_EQ(text.read(file, *SuiteFile::stampOf(file)), std::nullopt); // ends before
    fs::remove(file);
    EXPECT_EQ(text.read(file, stamp), std::nullopt);
}

// A record right after a load copies the entries it leaves alone from the file the load read,
// file to file, while that file is the one read: a file replaced, edited in place (even with its
// old time set back), cut short or removed since is decoded as it is now. What the record writes
// is always the file encoding every entry anew gives, also where an entry written in another form
// is encoded anew between copied ones and where the prune drops the oldest entry.
TEST_F(HistoryFileCacheStore, ARecordAfterALoadCopiesOnlyFromTheFileThatWasRead) {
    const auto entryOf = [](int n, int items) {
        HistoryEntry entry{HistoryId::make(),
                           *JsonText::parseIsoDate("2025-01-01T12:00:00Z"),
                           AppArea::duplicates,
                           std::nullopt,
                           {}};
        for (int i = 0; i < items; ++i) {
            HistoryItem item;
            item.id = HistoryId::make();
            item.originalPath = "/home/a/e" + std::to_string(n) + "-" + std::to_string(i);
            item.size = 10;
            item.outcome = HistoryItem::Outcome::deleted;
            entry.items.push_back(item);
        }
        return entry;
    };
    const auto editedInPlace = [](const fs::path& file) {
        editInPlaceKeepingTheTime(file, "/e1-0", "/ed-0");
    };
    const auto replaced = [](const fs::path& file) {
        std::string bytes = readText(file);
        bytes.replace(bytes.find("/e1-0"), 5, "/ed-0");
        SuiteFile::writeAtomically(file, bytes);
    };
    const auto cutShort = [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); };
    const auto removed = [](const fs::path& file) { fs::remove(file); };
    const auto none = [](const fs::path&) {};
    using Change = std::function<void(const fs::path&)>;
    const struct {
        const char* name;
        int entries;
        bool spaced; // the second entry written in another form than this version's
        Change change;
        std::size_t after;  // entries after the record
        const char* second; // the first item of the second entry afterwards
    } cases[] = {
        {"unchanged", 4, false, none, 5, "/home/a/e1-0"},
        {"one entry in another form", 4, true, none, 5, "/home/a/e1-0"},
        {"pruned", CleanupHistory::maximumEntries, false, none, CleanupHistory::maximumEntries,
         "/home/a/e2-0"},
        {"edited in place", 4, false, editedInPlace, 5, "/home/a/ed-0"},
        {"replaced", 4, false, replaced, 5, "/home/a/ed-0"},
        {"cut short", 4, false, cutShort, 1, nullptr},
        {"removed", 4, false, removed, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HistoryEntry> entries;
        for (int n = 0; n < c.entries; ++n)
            entries.push_back(entryOf(n, n < 4 ? 40 : 1));
        std::string bytes = CleanupHistory::encode(7, entries);
        if (c.spaced) bytes.replace(bytes.find("/e1-3\""), 6, "/e1-3\" ");
        fs::create_directories(folder);
        writeText(historyFile, bytes);
        // The file's stamp settled, so what the load keeps is trusted by the stamp alone.
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(store()->contents().entries.size(), static_cast<std::size_t>(c.entries));
        c.change(historyFile);
        record("/home/a/new", *JsonText::parseIsoDate("2025-03-01T14:05:09Z"));
        const std::string written = readText(historyFile);
        const auto decoded = HistoryDecoder::decode(written);
        ASSERT_TRUE(decoded.decodes(false));
        EXPECT_EQ(CleanupHistory::encode(7, decoded.entries), written);
        const auto now = inFile();
        ASSERT_EQ(now.size(), c.after);
        EXPECT_EQ(now[0].items[0].originalPath, "/home/a/new");
        if (c.second) {
            EXPECT_EQ(now[now.size() - 2].items[0].originalPath, c.second);
        }
        EXPECT_EQ(store()->contents().entries, now);
        fs::remove(historyFile);
        for (const auto& aside : store()->setAsideFiles())
            fs::remove(aside);
    }
}

// A record that copied its texts keeps the file as a whole text in the file: the records after it
// copy again, right away (its bytes checked part by part) or later, and an edit in place with
// the old time set back is read, whether right after or once the stamp settled.
TEST_F(HistoryFileCacheStore, RecordsAfterACopyingRecordCopyOnlyWhatTheFileHolds) {
    for (const auto wait : {0ms, 100ms})
        for (const bool edits : {false, true}) {
            SCOPED_TRACE(std::to_string(wait.count()) + (edits ? " ms, edited" : " ms"));
            writeLargerHistory();
            std::this_thread::sleep_for(100ms);
            ASSERT_EQ(store()->contents().entries.size(), 1u);
            const auto when = *JsonText::parseIsoDate("2025-03-01T14:05:09Z");
            const auto recorded = record("/home/a/new0", when);
            std::this_thread::sleep_for(wait);
            if (edits) editInPlaceKeepingTheTime(historyFile, "new0", "edit");
            for (int i = 1; i < 4; ++i)
                record("/home/a/new" + std::to_string(i), when + std::chrono::seconds(i),
                       i == 2 ? std::optional(recorded.id) : std::nullopt);
            const std::string written = readText(historyFile);
            const auto decoded = HistoryDecoder::decode(written);
            ASSERT_TRUE(decoded.decodes(false));
            EXPECT_EQ(CleanupHistory::encode(7, decoded.entries), written);
            const auto now = inFile();
            ASSERT_EQ(now.size(), 4u);
            ASSERT_EQ(now[2].items.size(), 2u);
            EXPECT_EQ(now[2].items[0].originalPath, edits ? "/home/a/edit" : "/home/a/new0");
            EXPECT_EQ(now[2].items[1].originalPath, "/home/a/new2");
            EXPECT_EQ(store()->contents().entries, now);
            fs::remove(historyFile);
        }
}

TEST_F(HistoryFileCacheStore, TrashPlacesAreFoundInEverySpellingOfThePath) {
    // Looked up by text first; a place recorded under another spelling of the same path is still found.
    CleanupResult result;
    result.trashed.emplace_back("/home/a/x", 1);
    result.trashed.emplace_back("/home/a/y", 2);
    result.trashed.emplace_back("/home/a/z", 3);
    result.trashLocations.emplace("/home/a/x", TrashPlacement{"/T/files/x", HistoryItem::FileID{1, 2}});
    result.trashLocations.emplace("/home//a/y", TrashPlacement{"/T/files/y", std::nullopt});
    const auto items =
        store()
            ->record(result, AppArea::systemJunk, std::nullopt, std::nullopt, CleanupHistory::Date{})
            .entry->items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].trashPath, "/T/files/x");
    EXPECT_EQ(items[0].fileID, (HistoryItem::FileID{1, 2}));
    EXPECT_EQ(items[1].trashPath, "/T/files/y");
    EXPECT_FALSE(items[1].fileID);
    EXPECT_FALSE(items[2].trashPath);
}

} // namespace
} // namespace kestrane
