#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryCodingError.h"
#include "engine/history/HistoryDecoder.h"
#include "engine/history/HistoryId.h"
#include "shared/suitefiles/JsonText.h"
#include "shared/suitefiles/SuiteFile.h"
#include "tests/fixtures/TempDir.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* itemId = "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9";

// A history file in a folder of its own, read and written by the app's store.
class HistoryFile : public ::testing::Test {
protected:
    testing::TempDir dir{"history-file"};
    fs::path file = dir / "history.json";

    std::shared_ptr<CleanupHistory> store() { return CleanupHistory::at(file, dir / "Trash"); }
    void put(std::string_view bytes) { SuiteFile::writeAtomically(file, bytes); }
    std::string bytes() { return SuiteFile::readAll(file); }
    // Oldest first, as the file lists them.
    std::vector<HistoryEntry> read() {
        auto entries = store()->entries();
        std::reverse(entries.begin(), entries.end());
        return entries;
    }
    static std::string document(const std::string& entries, const std::string& version = "7") {
        return R"({"version":)" + version + R"(,"entries":[)" + entries + "]}";
    }
    static std::string entryWith(const std::string& fields, const std::string& items) {
        return R"({"id":")" + std::string(itemId) + R"(","date":"2025-03-01T14:05:09Z","items":[)" + items +
               "]" + fields + "}";
    }
};

std::string written(const HistoryItem& item) {
    std::string out;
    item.appendJson(out);
    return out;
}

TEST_F(HistoryFile, ItemWithRequiredKeysOnly) {
    put(document(
        entryWith(R"(,"area":"uninstaller")",
                  R"({"id":"0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9","originalPath":"\/Users\/a\/x","size":12,)"
                  R"("outcome":"trashed","trashPath":null})")));
    const auto entries = read();
    ASSERT_EQ(entries.size(), 1u);
    const auto& item = entries[0].items.at(0);
    EXPECT_EQ(item.id, itemId); // read in either case, written upper-case
    EXPECT_EQ(item.originalPath, "/Users/a/x");
    EXPECT_EQ(item.outcome, HistoryItem::Outcome::trashed);
    EXPECT_FALSE(item.trashPath || item.fileID || item.message || item.restoredAt || item.place);
    EXPECT_EQ(written(item), std::string(R"({"id":")") + itemId +
                                 R"(","originalPath":"\/Users\/a\/x","outcome":"trashed","size":12})");
}

TEST_F(HistoryFile, FullEntryRoundTripsWithExactBytes) {
    HistoryItem item{itemId,
                     "/home/a/Library/Caches/x",
                     -3,
                     HistoryItem::Outcome::trashed,
                     "/home/a/.local/share/Trash/files/x",
                     HistoryItem::FileID{-2, 18446744073709551615ull},
                     "Grund",
                     *JsonText::parseIsoDate("2025-03-02T00:00:00Z") + 700ms,
                     "iCloud Drive"};
    HistoryEntry entry{"11111111-2222-4333-8444-555555555555",
                       *JsonText::parseIsoDate("2025-03-01T14:05:09Z"),
                       AppArea::systemJunk,
                       "Müll",
                       {item}};
    put(CleanupHistory::encode({7, {entry}}));
    EXPECT_EQ(
        bytes(),
        R"({"entries":[{"area":"systemJunk","date":"2025-03-01T14:05:09Z","id":"11111111-2222-4333-8444-555555555555",)"
        R"("items":[{"fileID":{"device":-2,"inode":18446744073709551615},"id":")" +
            std::string(itemId) +
            R"(","message":"Grund","originalPath":"\/home\/a\/Library\/Caches\/x","outcome":"trashed",)"
            R"("place":"iCloud Drive","restoredAt":"2025-03-02T00:00:00Z","size":-3,)"
            R"("trashPath":"\/home\/a\/.local\/share\/Trash\/files\/x"}],"subject":"Müll"}],"version":7})");
    const auto back = read();
    entry.items.setRestoredAt(0, JsonText::wholeSeconds(*entry.items[0].restoredAt)); // fraction is lost
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], entry);
}

// An item whose every text takes the most room is written in place in the text, within the
// room the writer reserved for it, with the bytes of the suite's JSON writer.
TEST(HistoryItemText, AnItemOfTheLongestTextsStaysWithinItsBound) {
    const std::string escaped(400, '\x01');
    const std::string broken(400, '\xff');
    const HistoryItem item{itemId,
                           escaped,
                           std::numeric_limits<std::int64_t>::min(),
                           HistoryItem::Outcome::notReleased,
                           broken,
                           HistoryItem::FileID{std::numeric_limits<std::int64_t>::min(),
                                               std::numeric_limits<std::uint64_t>::max()},
                           escaped + broken,
                           *JsonText::parseIsoDate("2025-03-02T00:00:00Z"),
                           broken + escaped};
    nlohmann::json tree{{"fileID", {{"device", item.fileID->device}, {"inode", item.fileID->inode}}},
                        {"id", item.id},
                        {"message", *item.message},
                        {"originalPath", item.originalPath},
                        {"outcome", "notReleased"},
                        {"place", *item.place},
                        {"restoredAt", "2025-03-02T00:00:00Z"},
                        {"size", item.size},
                        {"trashPath", *item.trashPath}};
    std::string out = "x";
    item.appendJson(out);
    EXPECT_EQ(out, "x" + JsonText::encode(tree));
}

TEST_F(HistoryFile, WrittenInTheSuitesOneJsonForm) {
    // Every escape the JSON writer uses, non-ASCII text, and bytes that are not UTF-8.
    const std::string tricky = "a\"b\\c/d\b\f\n\r\t\x01\x1f\x7f Ü € \xF0\x9F\x98\x80";
    const std::string broken = "/bad\xff\xfe/\xC0\xAF/\xED\xA0\x80";
    HistoryItem full{itemId, tricky,
                     5,      HistoryItem::Outcome::failed,
                     broken, HistoryItem::FileID{-1, 2},
                     tricky, *JsonText::parseIsoDate("2025-03-02T00:00:00Z"),
                     broken};
    HistoryItem bare{itemId, "/x", 0, HistoryItem::Outcome::released, {}, {}, {}, {}, {}};
    const CleanupHistory::Document document{
        7,
        {HistoryEntry{itemId,
                      *JsonText::parseIsoDate("2025-03-01T14:05:09Z"),
                      AppArea::cloudOffload,
                      tricky,
                      {full, bare}},
         HistoryEntry{itemId, *JsonText::parseIsoDate("2025-03-01T14:05:09Z"), AppArea::history, {}, {}}}};
    put(CleanupHistory::encode(document));
    // Text that is not UTF-8 became U+FFFD, so the file parses, and the suite's JSON writer
    // gives the same bytes for what it holds: sorted keys, the same escapes, "\/".
    const std::string stored = bytes();
    EXPECT_EQ(JsonText::encode(JsonText::parse(stored)), stored);
    const auto back = read();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].items[0].originalPath, tricky);
    EXPECT_EQ(back[0].items[1], bare);
}

// A record writes the entries it did not change as the bytes it read; the file must still be
// exactly what encoding every entry anew gives, and a file in another writer's form is written
// in this one's.
TEST_F(HistoryFile, RecordsWriteTheSameBytesAsEncodingEveryEntryAnew) {
    const std::string tricky = "a\"b\\c/d\n\t\x01 Ü € \xF0\x9F\x98\x80";
    std::string entries;
    for (int i = 0; i < 499; ++i) {
        HistoryItem item{HistoryId::make(),
                         "/home/a/" + tricky + std::to_string(i),
                         i,
                         HistoryItem::Outcome::trashed,
                         "/T/" + std::to_string(i),
                         HistoryItem::FileID{-3, 7u + i},
                         std::nullopt,
                         std::nullopt,
                         std::nullopt};
        const HistoryEntry entry{HistoryId::make(),
                                 *JsonText::parseIsoDate("2025-03-01T14:05:09Z"),
                                 AppArea::systemJunk,
                                 i % 2 ? std::optional(tricky) : std::nullopt,
                                 {item}};
        if (i > 0) entries += ',';
        entry.appendJson(entries);
        // Another writer's form: spaces, other key order, a null.
        if (i == 2)
            entries += R"(, { "items" : [ {"size":1,"outcome":"deleted","originalPath":"\/f","id":")" +
                       std::string(itemId) +
                       R"("} ], "area":"history", "date":"2025-03-01T14:05:09Z", "subject":null, "id":")" +
                       std::string(itemId) + R"(" })";
    }
    put(R"({"entries":[)" + entries + R"(],"version":7})");

    const auto expectEncodedAnew = [this](std::size_t count) {
        const std::string stored = bytes();
        const auto decoded = HistoryDecoder::decode(stored);
        ASSERT_TRUE(decoded.decodes(false));
        EXPECT_EQ(decoded.entries.size(), count);
        EXPECT_EQ(CleanupHistory::encode(7, decoded.entries), stored);
        EXPECT_EQ(JsonText::encode(JsonText::parse(stored)), stored);
    };
    ASSERT_EQ(store()->contents().entries.size(), 500u); // kept for the record that follows
    CleanupResult result;
    result.deleted.emplace_back("/home/a/new", 1);
    const auto recorded = store()->record(result, AppArea::systemJunk, tricky, std::nullopt, {});
    expectEncodedAnew(500); // the oldest went, the foreign entry is in this form now
    EXPECT_EQ(bytes().find(" : "), std::string::npos);
    store()->record(result, AppArea::systemJunk, std::nullopt, read()[5].id, {});
    expectEncodedAnew(500);
    EXPECT_EQ(read()[5].items.size(), 2u);
    store()->record(result, AppArea::systemJunk, std::nullopt, recorded.entry->id, {});
    expectEncodedAnew(500);
    EXPECT_EQ(read().back().items.size(), 2u);
}

TEST_F(HistoryFile, UnknownOutcomeAndAreaReadOnlyFromANewerFormat) {
    const std::string unknownOutcome = entryWith(
        R"(,"area":"uninstaller")",
        R"({"id":")" + std::string(itemId) + R"(","originalPath":"\/x","size":1,"outcome":"vaporized"})");
    const std::string unknownArea = entryWith(R"(,"area":"future")", "");

    // In the current format they do not decode: the file is set aside.
    for (const auto& entry : {unknownOutcome, unknownArea}) {
        put(document(entry));
        EXPECT_TRUE(store()->entries().empty()) << entry;
        EXPECT_FALSE(fs::exists(file)) << entry;
    }
    EXPECT_EQ(store()->setAsideFiles().size(), 2u);

    // A newer format reads them as absent, and they cannot be written again.
    put(document(unknownOutcome + "," + unknownArea, "8"));
    const auto contents = store()->contents();
    EXPECT_TRUE(contents.isFromNewerVersion);
    ASSERT_EQ(contents.entries.size(), 2u);
    const auto& lenientEntry = contents.entries[0];
    const auto& lenientItem = contents.entries[1].items.at(0);
    EXPECT_FALSE(lenientItem.outcome);
    EXPECT_FALSE(lenientEntry.area);
    EXPECT_FALSE(lenientEntry.subject);
    try {
        (void)written(lenientItem);
        FAIL() << "encoded an unknown outcome";
    } catch (const HistoryCodingError& error) {
        EXPECT_EQ(error.detail(), "unknownOutcome");
    }
    EXPECT_THROW((void)CleanupHistory::encode(7, {lenientEntry}), HistoryCodingError);
}

TEST_F(HistoryFile, MalformedDocumentsFail) {
    const std::string goodEntry =
        R"({"id":")" + std::string(itemId) +
        R"(","date":"2025-03-01T14:05:09Z","area":"uninstaller","subject":null,"items":[]})";
    put(R"({"version":7,"entries":[)" + goodEntry + "]}");
    EXPECT_EQ(read().size(), 1u);
    const std::string bad[] = {
        R"({"version":"7","entries":[]})",
        R"({"version":7})",
        R"({"version":7,"entries":{}})",
        R"({"version":7,"entries":[{"id":"not-a-uuid","date":"2025-03-01T14:05:09Z","area":"uninstaller","items":[]}]})",
        R"({"version":7,"entries":[{"id":")" + std::string(itemId) +
            R"(","date":"2025-03-01 14:05:09","area":"uninstaller","items":[]}]})",
        R"({"version":7,"entries":[{"id":")" + std::string(itemId) +
            R"(","date":"2025-03-01T14:05:09Z","area":"uninstaller","items":[{"id":")" + std::string(itemId) +
            R"(","originalPath":"\/x","size":1,"outcome":"trashed","fileID":{"device":1,"inode":-1}}]}]})",
    };
    for (const auto& text : bad) {
        EXPECT_FALSE(HistoryDecoder::decode(text).decodes(true)) << text;
        put(text);
        EXPECT_TRUE(read().empty()) << text;
        EXPECT_FALSE(fs::exists(file)) << "not set aside: " << text;
    }
}

// A large history replaced is held open over the rename and let go on another thread: the new
// bytes stand at once, and no descriptor stays open; a link at the name is replaced, never opened.
TEST_F(HistoryFile, ReplacingALargeFileLeavesNothingOpen) {
    const auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const fs::path elsewhere = dir / "elsewhere.json";
    const std::string large(9u << 20, 'a');
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link at the name" : "a large file at the name");
        fs::remove(file);
        if (linked) {
            SuiteFile::writeAtomically(elsewhere, large);
            fs::create_symlink(elsewhere, file);
        } else {
            put(large);
        }
        const auto before = openDescriptors();
        put("{}");
        EXPECT_EQ(bytes(), "{}");
        EXPECT_FALSE(fs::is_symlink(file));
        for (int i = 0; i < 200 && openDescriptors() != before; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(openDescriptors(), before);
    }
    EXPECT_EQ(fs::file_size(elsewhere), large.size());
}

// A record copies the unchanged entries' texts from the file it read, held open: the bytes come
// exactly, from the same file system (within the kernel) and from another (by reads and writes),
// and a file that ends before the stretch fails the write, leaving the history as it was and no
// new file beside it, whether the stretch lies past the end or runs past it halfway.
TEST_F(HistoryFile, CopiedStretchesComeExactlyOrTheWriteFails) {
    std::string source;
    for (int i = 0; source.size() < (3u << 20); ++i)
        source += std::to_string(i) + ',';
    const fs::path sameFileSystem = dir / "source.json";
    const fs::path memory = fs::path("/dev/shm") / ("kestrane-copy-" + std::to_string(::getpid()));
    const struct {
        const char* name;
        fs::path from;
        std::uint64_t offset;
        std::uint64_t size;
        bool copies;
    } cases[] = {
        {"whole", sameFileSystem, 0, source.size(), true},
        {"inside", sameFileSystem, 12345, 2u << 20, true},
        {"another file system", memory, 777, source.size() - 777, true},
        {"past the end", sameFileSystem, source.size() + 1, 10, false},
        {"running past the end", sameFileSystem, source.size() - 100, 1000, false},
        {"running past the end, another file system", memory, source.size() - 100, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SuiteFile::writeAtomically(c.from, source);
        put("before");
        const auto held = SuiteFile::HeldFile::open(c.from, *SuiteFile::stampOf(c.from));
        ASSERT_TRUE(held);
        try {
            SuiteFile::AtomicWriter writer(file);
            writer.write("[");
            writer.copy(*held, c.offset, c.size);
            writer.write("]");
            writer.commit();
            EXPECT_TRUE(c.copies);
            EXPECT_EQ(bytes(), "[" + source.substr(c.offset, c.size) + "]");
        } catch (const SuiteFile::IoError& error) {
            EXPECT_FALSE(c.copies) << error.what();
            EXPECT_EQ(error.errorNumber(), EIO);
            EXPECT_EQ(bytes(), "before");
        }
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".history.json.")) << entry.path();
        fs::remove(c.from);
    }
}

// A held file answers for the file it opened, not for the name: opened only with the stamp asked
// for, readable after it was replaced, and changed once its bytes were edited in place (even with
// the old modification time set back) or it was replaced at its name.
TEST_F(HistoryFile, AHeldFileTellsWhetherItKeptItsStamp) {
    const auto editedInPlace = [](const fs::path& at) {
        const auto before = fs::last_write_time(at);
        std::ofstream(at, std::ios::in | std::ios::out | std::ios::binary) << "X";
        fs::last_write_time(at, before);
    };
    const auto replaced = [](const fs::path& at) { SuiteFile::writeAtomically(at, "0123456789"); };
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        bool unchanged;
        std::string readsAfter;
    } cases[] = {
        {"untouched", [](const fs::path&) {}, true, "abcdefghij"},
        {"edited in place, time set back", editedInPlace, false, "Xbcdefghij"},
        {"replaced at its name", replaced, false, "abcdefghij"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("abcdefghij");
        const auto stamp = *SuiteFile::stampOf(file);
        auto other = stamp;
        other.modified += 1;
        EXPECT_FALSE(SuiteFile::HeldFile::open(file, other));
        const auto held = SuiteFile::HeldFile::open(file, stamp);
        ASSERT_TRUE(held);
        c.change(file);
        EXPECT_EQ(held->unchanged(), c.unchanged);
        EXPECT_EQ(held->read(0, 10), c.readsAfter);
        EXPECT_FALSE(held->read(5, 6));
    }
}

} // namespace
} // namespace kestrane
