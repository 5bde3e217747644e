/*
 * Pins down the JSON form of the cleanup history: what HistoryItem, HistoryEntry and
 * CleanupHistory::Document accept from a parsed tree, and the exact bytes they are written as.
 * Texts go through parse into fromJson, whose flag chooses strict (false) or lenient (true)
 * reading; values go back through toJson and JsonText::encode. CleanupHistory::encode turns a
 * whole document into text directly and must give the same bytes as the tree.
 */
#include "engine/cleanup/CleanupHistory.h"
#include "engine/cleanup/HistoryCodingError.h"
#include "shared/widgets/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrane {
namespace {

using namespace std::chrono_literals;

constexpr const char* itemId = "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9";

// The texts passed in here are all well-formed JSON, so a refusal comes from the fromJson that
// takes the result, not from this step.
nlohmann::json parse(std::string_view text) {
    return JsonText::parse(text);
}

// Throws when the outcome is empty, as it is after a lenient read of an unknown name, and the
// calling test then fails.
HistoryItem::Outcome outcomeOf(const HistoryItem& item) {
    return item.outcome.value();
}

TEST(HistoryFile, ItemWithRequiredKeysOnly) {
    const auto item = HistoryItem::fromJson(
        parse(R"({"id":"0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9","originalPath":"\/Users\/a\/x","size":12,)"
              R"("outcome":"trashed","trashPath":null})"),
        false);
    EXPECT_EQ(item.id, itemId); // read in either case, written upper-case
    EXPECT_EQ(item.originalPath, "/Users/a/x");
    EXPECT_EQ(outcomeOf(item), HistoryItem::Outcome::trashed);
    // trashPath was given as null, which has to read the same as a missing key.
    EXPECT_FALSE(item.trashPath || item.fileID || item.message || item.restoredAt || item.place);
    // Keys come out in alphabetical order, slashes are escaped, and empty optionals are left out,
    // so the null trashPath does not return.
    EXPECT_EQ(JsonText::encode(item.toJson()),
              std::string(R"({"id":")") + itemId +
                  R"(","originalPath":"\/Users\/a\/x","outcome":"trashed","size":12})");
}

TEST(HistoryFile, FullEntryRoundTripsWithExactBytes) {
    // Holds values that are easily lost: a negative size and device, the largest unsigned 64-bit
    // inode, and 700 ms that the written date cannot carry.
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
    const std::string text = JsonText::encode(entry.toJson());
    EXPECT_EQ(
        text,
        R"({"area":"systemJunk","date":"2025-03-01T14:05:09Z","id":"11111111-2222-4333-8444-555555555555",)"
        R"("items":[{"fileID":{"device":-2,"inode":18446744073709551615},"id":")" +
            std::string(itemId) +
            R"(","message":"Grund","originalPath":"\/home\/a\/Library\/Caches\/x","outcome":"trashed",)"
            R"("place":"iCloud Drive","restoredAt":"2025-03-02T00:00:00Z","size":-3,)"
            R"("trashPath":"\/home\/a\/.local\/share\/Trash\/files\/x"}],"subject":"Müll"})");
    const auto back = HistoryEntry::fromJson(parse(text), false);
    // Brings the original down from 00:00:00.7 to 00:00:00; otherwise the comparison would fail on
    // the fraction alone.
    entry.items[0].restoredAt = JsonText::wholeSeconds(*entry.items[0].restoredAt); // fraction is lost
    EXPECT_EQ(back, entry);
}

TEST(HistoryFile, StreamedFileMatchesTheSortedTree) {
    // Every escape the tree writer uses, non-ASCII text, and bytes that are not UTF-8.
    const std::string tricky = "a\"b\\c/d\b\f\n\r\t\x01\x1f\x7f Ü € \xF0\x9F\x98\x80";
    // The bytes ff and fe never occur in UTF-8, C0 AF is an overlong slash and ED A0 80 an encoded
    // surrogate, so both writers must treat three kinds of bad input alike.
    const std::string broken = "/bad\xff\xfe/\xC0\xAF/\xED\xA0\x80";
    HistoryItem full{itemId, tricky,
                     5,      HistoryItem::Outcome::failed,
                     broken, HistoryItem::FileID{-1, 2},
                     tricky, *JsonText::parseIsoDate("2025-03-02T00:00:00Z"),
                     broken};
    // The last five fields are empty optionals, which checks that both writers place commas
    // correctly when keys are left out.
    HistoryItem bare{itemId, "/x", 0, HistoryItem::Outcome::released, {}, {}, {}, {}, {}};
    // Covers an entry with a subject and two items next to one with no subject and an empty list.
    const CleanupHistory::Document document{
        7,
        {HistoryEntry{itemId,
                      *JsonText::parseIsoDate("2025-03-01T14:05:09Z"),
                      AppArea::cloudOffload,
                      tricky,
                      {full, bare}},
         HistoryEntry{itemId, *JsonText::parseIsoDate("2025-03-01T14:05:09Z"), AppArea::history, {}, {}}}};
    const std::string streamed = CleanupHistory::encode(document);
    EXPECT_EQ(streamed, JsonText::encode(document.toJson()));
    const auto back = CleanupHistory::Document::fromJson(JsonText::parse(streamed), false);
    // This path is valid UTF-8 and must survive its escapes unchanged. The fields filled from
    // broken are not compared after reading back.
    EXPECT_EQ(back.entries[0].items[0].originalPath, tricky);
    EXPECT_EQ(back.entries[0].items[1], bare);
}

TEST(HistoryFile, UnknownOutcomeAndAreaOnlyInLenientMode) {
    const std::string item =
        R"({"id":")" + std::string(itemId) + R"(","originalPath":"\/x","size":1,"outcome":"vaporized"})";
    EXPECT_THROW(HistoryItem::fromJson(parse(item), false), HistoryCodingError);
    const auto lenient = HistoryItem::fromJson(parse(item), true);
    EXPECT_FALSE(lenient.outcome);
    // A try block rather than EXPECT_THROW, because the detail of the error is checked too. FAIL
    // ends the test if nothing is thrown.
    try {
        (void)lenient.toJson();
        FAIL() << "encoded an unknown outcome";
    } catch (const HistoryCodingError& error) {
        EXPECT_EQ(error.detail(), "unknownOutcome");
    }

    const std::string entry =
        R"({"id":")" + std::string(itemId) + R"(","date":"2025-03-01T14:05:09Z","area":"future","items":[]})";
    EXPECT_THROW(HistoryEntry::fromJson(parse(entry), false), HistoryCodingError);
    const auto lenientEntry = HistoryEntry::fromJson(parse(entry), true);
    EXPECT_FALSE(lenientEntry.area);
    EXPECT_FALSE(lenientEntry.subject);
    // The list of items is empty, so no item can be the cause: the throw comes from the empty
    // area.
    EXPECT_THROW((void)lenientEntry.toJson(), HistoryCodingError);
}

TEST(HistoryFile, MalformedDocumentsFail) {
    const std::string goodEntry =
        R"({"id":")" + std::string(itemId) +
        R"(","date":"2025-03-01T14:05:09Z","area":"uninstaller","subject":null,"items":[]})";
    // The same frame with a good entry passes even in strict mode, null subject included, so the
    // refusals below are due to the damaged part.
    EXPECT_NO_THROW(
        CleanupHistory::Document::fromJson(parse(R"({"version":7,"entries":[)" + goodEntry + "]}"), false));
    // Each text breaks one thing: a version in quotes, no entries, entries as an object, an id
    // that is not a UUID, a date without T and Z, and a negative inode.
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
    // These are read in lenient mode, which lets unknown names through but must still refuse
    // values of the wrong shape.
    for (const auto& text : bad)
        EXPECT_THROW(CleanupHistory::Document::fromJson(parse(text), true), HistoryCodingError) << text;
}

} // namespace
} // namespace kestrane
