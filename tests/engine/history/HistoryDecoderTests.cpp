/*
 * Checks that a history document reads the same whichever overload of decode is used: from the
 * text alone, from a padded buffer, or in stretches passed to a callback. A table of hand-written
 * documents states the expected reading of each, while a loop of random edits to good documents
 * checks rules that hold for any text. Both tests go through decodeBothWays, which treats the
 * result for the plain text as the reference, and then encode strictly readable entries and decode
 * them again. Small builders paste JSON fragments together as strings, so a case can hold repeated
 * keys, odd numbers or broken bytes that a JSON object in memory could not.
 */
#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryDecoder.h"
#include "shared/suitefiles/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>

namespace kestrane {
namespace {

// How a history file reads: not at all (no integer version of a JSON object), not as a
// history, only as a newer format (with unknown areas and outcomes as absent), or strictly.
enum Reads { noVersion, unreadable, onlyAsNewer, readable };

// One row of the table. The version is compared only when a version is expected, so noVersion rows
// leave it at its default. The default 7 matches the one that document() writes.
struct DecoderCase {
    std::string text;
    Reads reads;
    std::int64_t version = 7;
};

// Entries the app read are written again as the same entries: what the reader keeps of a
// document is exactly what its writer stores.
void expectWrittenBackTheSame(const HistoryDecoder::Result& decoded, std::string_view text) {
    // This also leaves out documents that could not be read at all, which have no complete list of
    // entries to compare.
    if (!decoded.decodes(false)) return; // unknown values cannot be written
    // Only the entries are compared, so 7 is written whatever version the text had: a document
    // with version -1 goes through here as well.
    const auto again = HistoryDecoder::decode(CleanupHistory::encode(7, decoded.entries));
    EXPECT_TRUE(again.decodes(false)) << text;
    EXPECT_TRUE(again.entries == decoded.entries) << text;
}

// Entries and items share this one id. Documents with two entries or two items are expected to be
// readable, so repeated ids must stay acceptable to the decoder.
const std::string id = "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9";

// The extra fields come after the required ones and have to bring their own leading comma. Since
// the last of several equal keys counts, passing ,"size":1.5 does not add a second size but
// replaces the 1, and the item becomes unreadable.
std::string item(const std::string& fields) {
    return R"({"id":")" + id + R"(","originalPath":"\/x","size":1,"outcome":"trashed")" + fields + "}";
}

// The items are the raw text between the brackets: an empty string gives an empty list, and
// several items need commas from the caller. The extra fields follow the list, so an "items" among
// them takes the place of this argument.
std::string entry(const std::string& fields, const std::string& items = item("")) {
    return R"({"id":")" + id + R"(","date":"2025-03-01T14:05:09Z","area":"systemJunk","items":[)" + items +
           "]" + fields + "}";
}

// The version is pasted in without quotes, so "-3" becomes the JSON number -3. Rows that need a
// version of another type, or none, spell out the whole document instead.
std::string document(const std::string& entries, const std::string& version = "7") {
    return R"({"version":)" + version + R"(,"entries":[)" + entries + "]}";
}

// Read by a caller that frees the text behind the reader: the stretches it is given are the
// text's beginning, in order, and it gets the entries the JSON library reads, with a text only
// where the entry is written as those bytes; or nothing, once some text was passed, where the
// library has to read the text.
void expectPassedInStretches(std::string_view text, const HistoryDecoder::Result& byLibrary) {
    std::string padded(text);
    // Only the capacity grows, the size stays that of the text. The capacity is what decode is
    // told, so without this call the reader might not have the room it needs behind the last byte.
    padded.reserve(text.size() + HistoryDecoder::padding());
    std::size_t passed = 0;
    // These views point into the padded buffer, so it must be neither changed nor reallocated
    // until they have been compared below.
    std::vector<std::string_view> ends; // the entries' texts given with the stretches
    const auto decoded = HistoryDecoder::decode(
        padded, padded.capacity(), [&](std::string_view stretch, std::string_view entry) {
            // Addresses are compared, not just bytes, so a gap, an overlap or a copy shows. After
            // stretches of 10 and 5 bytes the next one has to begin at offset 15.
            EXPECT_EQ(stretch.data(), padded.data() + passed) << text;
            passed += stretch.size();
            // A stretch may come without an entry's text, for instance when the entry it ends is
            // not written in the form the writer gives.
            if (entry.empty()) return;
            // Only the ends have to meet, so nothing is demanded here about the stretch in which
            // the entry begins.
            EXPECT_EQ(entry.data() + entry.size(), stretch.data() + stretch.size()) << text;
            ends.push_back(entry);
        });
    // The stretches may stop before the end of the text, so a caller cannot count on having been
    // given all of it.
    EXPECT_LE(passed, text.size()) << text;
    if (!decoded) {
        // Giving up is allowed only once text has been passed. For the empty text, passed can be
        // at most 0, so the reader has to return a result there, one without a version.
        EXPECT_GT(passed, 0U) << text;
        return;
    }
    EXPECT_EQ(decoded->version, byLibrary.version) << text;
    EXPECT_EQ(decoded->complete, byLibrary.complete) << text;
    EXPECT_EQ(decoded->namesUnknownValues, byLibrary.namesUnknownValues) << text;
    EXPECT_TRUE(decoded->entries == byLibrary.entries) << text;
    // Entries without a kept text have an empty slot in the result. The callback skipped empty
    // texts too, so both lists can be compared one to one, in order.
    std::vector<std::string_view> kept;
    for (const auto entry : decoded->texts)
        if (!entry.empty()) kept.push_back(entry);
    EXPECT_EQ(ends, kept) << text; // every kept text, each with the stretch it ends
    if (decoded->texts.empty()) return;
    // The lists are parallel, one slot for each entry. This has to be an ASSERT, because the loop
    // below uses the same index for both and would run past the end if they differed.
    ASSERT_EQ(decoded->texts.size(), decoded->entries.size()) << text;
    for (std::size_t i = 0; i < decoded->texts.size(); ++i) {
        if (decoded->texts[i].empty()) continue;
        // A new string for each entry, since appendJson adds to what is there. An entry with
        // spaces around a colon, as in "size" : 2, can never equal its written form, so its slot
        // must have been left empty.
        std::string written;
        decoded->entries[i].appendJson(written);
        EXPECT_EQ(decoded->texts[i], written) << text;
    }
}

// The text read at memory speed (with room for the fast reader's padding) reads exactly as the
// JSON library reads it; only the fast reader notes each entry's text.
HistoryDecoder::Result decodeBothWays(std::string_view text) {
    // Without a capacity the decoder has no promise of room behind the text, so this call serves
    // as the reference for the other two.
    auto byLibrary = HistoryDecoder::decode(text);
    std::string padded(text);
    padded.reserve(text.size() + HistoryDecoder::padding());
    const auto fast = HistoryDecoder::decode(padded, padded.capacity());
    EXPECT_EQ(fast.version, byLibrary.version) << text;
    EXPECT_EQ(fast.complete, byLibrary.complete) << text;
    EXPECT_EQ(fast.namesUnknownValues, byLibrary.namesUnknownValues) << text;
    EXPECT_TRUE(fast.entries == byLibrary.entries) << text;
    EXPECT_TRUE(byLibrary.texts.empty());
    // No texts at all is a valid outcome, as when the document has no entries. If there are some,
    // every entry needs its slot, even if that slot is empty.
    if (!fast.texts.empty()) {
        EXPECT_EQ(fast.texts.size(), fast.entries.size()) << text;
    }
    expectPassedInStretches(text, byLibrary);
    // The reference result is handed on, so the callers' own checks cover the other two readings
    // through the comparisons made here.
    return byLibrary;
}

// Turns the expected reading into the two questions a caller can ask. With decodes(false) and
// decodes(true) in that order, readable means yes and yes, onlyAsNewer means no and yes, and
// unreadable means no and no.
void expectReading(const DecoderCase& c) {
    const auto decoded = decodeBothWays(c.text);
    if (c.reads == noVersion) {
        EXPECT_FALSE(decoded.version) << c.text;
        EXPECT_FALSE(decoded.decodes(true)) << c.text;
        return;
    }
    // The version has to be found even when the entries are not: {"version":7} is unreadable as a
    // history but still reports 7.
    EXPECT_EQ(decoded.version, c.version) << c.text;
    EXPECT_EQ(decoded.decodes(false), c.reads == readable) << c.text;
    EXPECT_EQ(decoded.decodes(true), c.reads != unreadable) << c.text;
    expectWrittenBackTheSame(decoded, c.text);
}

// The version the JSON library finds: that of an object, an integer within range.
std::optional<std::int64_t> versionByTheLibrary(std::string_view text) {
    // What JsonText reports as a DecodeError counts as having no version. An exception of another
    // type is not caught and fails the test.
    try {
        const nlohmann::json parsed = JsonText::parse(text);
        // Valid JSON such as [] or 7 parses without an error, so it has to be turned away before a
        // field is looked up in it.
        if (!parsed.is_object()) return std::nullopt;
        return JsonText::int64(JsonText::requiredField(parsed, "version"), "version");
    } catch (const JsonText::DecodeError&) {
        return std::nullopt;
    }
}

// For texts whose right reading nobody has written down. It checks the version against the library
// and otherwise only how the answers relate to each other.
void expectConsistentReading(const std::string& text) {
    const auto decoded = decodeBothWays(text);
    EXPECT_EQ(decoded.version, versionByTheLibrary(text)) << text;
    // Whatever reads strictly must also read as a newer format. The reverse need not hold, since
    // an unknown area passes only with decodes(true).
    EXPECT_TRUE(decoded.decodes(true) || !decoded.decodes(false)) << text;
    // A document without a version must never count as a history, however good its entries are.
    if (decoded.decodes(true)) {
        EXPECT_TRUE(decoded.version) << text;
    }
    expectWrittenBackTheSame(decoded, text);
}

TEST(HistoryDecoder, ReadsEachDocumentAsDesigned) {
    const std::string full = item(
        R"(,"trashPath":"/T/x","fileID":{"device":-2,"inode":18446744073709551615},"message":"Grund \u00e9 \ud83d\ude00",)"
        R"("restoredAt":"2025-03-02T01:00:00+01:00","place":"iCloud Drive")");
    // Pasted in after a key, this supplies that key's value and then a second field, "deep",
    // holding 300 nested arrays. Both sit under unknown keys, so the reader has to skip them at
    // any such depth and still find what follows.
    const std::string nested =
        R"([[[[{"a":[1,{"b":null}]}]]]],"deep":)" + std::string(300, '[') + std::string(300, ']');
    // Two rules explain many rows. The last of several equal keys decides, so
    // "entries":[1],"entries":[] is readable and the reverse order is not. Broken JSON spoils the
    // document wherever it stands, even under an unknown key: 1e400 fits no double and leaves no
    // version, while a whole number of 30 digits there is harmless.
    const DecoderCase cases[] = {
        // Good documents, in the written form and otherwise.
        {document(entry(R"(,"subject":"Müll")", full + "," + item(""))), readable},
        {document(entry("", "") + "," + entry(R"(,"subject":null)")), readable},
        {document(""), readable},
        {R"({"entries":[],"version":3})", readable, 3},
        {" \n\t" + document(entry("")) + " \r\n", readable},
        // Not JSON, or not an object.
        {"", noVersion},
        {" ", noVersion},
        {"this is not JSON", noVersion},
        {"{", noVersion},
        {document(entry("")) + " x", noVersion},
        {document("") + document(""), noVersion},
        {document(entry("")).substr(0, 60), noVersion},
        {R"({"version":7,"entries":[],})", noVersion},
        {R"({"version":7 /* c */,"entries":[]})", noVersion},
        // Where a fast reader could be more lenient than the library: raw control characters,
        // lone surrogates, numbers a double cannot hold, invalid UTF-8 outside a known key.
        {document(entry(R"(,"subject":"a)" + std::string(1, '\x01') + R"(b")")), noVersion},
        {document(entry(R"(,"subject":"\udc00")")), noVersion},
        {document(entry(R"(,"subject":"\ud800x")")), noVersion},
        {document(entry(R"(,"future":1e400)")), noVersion},
        {document(entry(R"(,"future":")" + std::string("\xc3\x28") + "\"")), noVersion},
        {document(entry(R"(,"future":tru)")), noVersion},
        {document(entry(R"(,"future":01)")), noVersion},
        {document(entry(R"(,"future":-)")), noVersion},
        {document(entry(R"(,"future":123456789012345678901234567890)")), readable},
        {document(entry("") + "," + entry(R"(,"future":123456789012345678901234567890)")), readable},
        {document(entry("") + "," + entry("", item(R"( , "size" : 2)"))), readable},
        {document(entry("", item(R"(,"fileID":{"device":1,"inode":-0})"))), unreadable},
        {document(entry("", item(R"(,"fileID":{"device":-0,"inode":0})"))), readable},
        {document(entry("", item(R"(,"size":9223372036854775808)"))), unreadable},
        {"[]", noVersion},
        {"7", noVersion},
        {"null", noVersion},
        {R"("text")", noVersion},
        {"{\"version\":7,\"entries\":[],\"k\":\"bad \xff byte\"}", noVersion},
        {"{\"version\":7,\"entries\":[],\"\xC0\xAF\":1}", noVersion},
        {document(entry("", item(",\"place\":\"\xED\xA0\x80\""))), noVersion},
        {document(entry(",\"subject\":\"\xF0\x9F\x98\"")), noVersion},
        {R"({"version":7,"entries":[],"k":"\ud800"})", noVersion},
        {"{\"version\":7,\"entries\":[],\"k\":\"tab\tin text\"}", noVersion},
        // The version.
        {R"({"entries":[]})", noVersion},
        {R"({"version":"7","entries":[]})", noVersion},
        {R"({"version":7.0,"entries":[]})", noVersion},
        {R"({"version":1e1,"entries":[]})", noVersion},
        {R"({"version":-1,"entries":[]})", readable, -1},
        {R"({"version":-0,"entries":[]})", readable, 0},
        {R"({"version":9223372036854775807,"entries":[]})", readable, 9223372036854775807},
        {R"({"version":9223372036854775808,"entries":[]})", noVersion},
        {R"({"version":-9223372036854775809,"entries":[]})", noVersion},
        {R"({"version":null,"entries":[]})", noVersion},
        {R"({"version":true,"entries":[]})", noVersion},
        {R"({"version":{},"entries":[]})", noVersion},
        {R"({"version":[7],"entries":[]})", noVersion},
        {R"({"version":9,"entries":[],"version":7})", readable},
        {R"({"version":7,"entries":[],"version":"x"})", noVersion},
        {R"({"version":"x","version":8,"entries":[]})", readable, 8},
        // The list of entries.
        {R"({"version":7})", unreadable},
        {R"({"version":7,"entries":null})", unreadable},
        {R"({"version":7,"entries":{}})", unreadable},
        {R"({"version":7,"entries":"x"})", unreadable},
        {document("1"), unreadable},
        {document("null"), unreadable},
        {document("[]"), unreadable},
        {document(R"("e")"), unreadable},
        {R"({"version":7,"entries":[1],"entries":[]})", readable},
        {R"({"version":7,"entries":[],"entries":[1]})", unreadable},
        {R"({"entries":[)" + entry("") + R"(],"version":7,"entries":[)" + entry(R"(,"area":"future")") + "]}",
         onlyAsNewer},
        {R"({"entries":[)" + entry(R"(,"area":"future")") + R"(],"version":7,"entries":[)" + entry("") + "]}",
         readable},
        // Entries.
        {document(R"({"date":"2025-03-01T14:05:09Z","area":"systemJunk","items":[]})"), unreadable},
        {document(R"({"id":")" + id + R"(","area":"systemJunk","items":[]})"), unreadable},
        {document(R"({"id":")" + id + R"(","date":"2025-03-01T14:05:09Z","items":[]})"), unreadable},
        {document(R"({"id":")" + id + R"(","date":"2025-03-01T14:05:09Z","area":"systemJunk"})"), unreadable},
        {document(entry(R"(,"id":"0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9")")), readable},
        {document(entry(R"(,"id":"not-a-uuid")")), unreadable},
        {document(entry(R"(,"id":12)")), unreadable},
        {document(entry(R"(,"id":null)")), unreadable},
        {document(entry(R"(,"id":{"x":1})")), unreadable},
        {document(entry(R"(,"date":"2025-03-01T16:05:09+02:00")")), readable},
        {document(entry(R"(,"date":"2025-03-01T14:05:09.5Z")")), unreadable},
        {document(entry(R"(,"date":"2025-02-30T14:05:09Z")")), unreadable},
        {document(entry(R"(,"date":"2025-03-01 14:05:09")")), unreadable},
        {document(entry(R"(,"date":1740837909)")), unreadable},
        {document(entry(R"(,"area":"future")")), onlyAsNewer},
        {document(entry(R"(,"area":"future")"), "8"), onlyAsNewer, 8},
        {document(entry(R"(,"area":"future")"), "-3"), onlyAsNewer, -3},
        {document(entry(R"(,"area":"future","area":"uninstaller")")), readable},
        {document(entry(R"(,"area":"uninstaller","area":"future")"), "8"), onlyAsNewer, 8},
        {document(entry(R"(,"area":7)")), unreadable},
        {document(entry(R"(,"area":null)")), unreadable},
        {document(entry(R"(,"area":["systemJunk"])")), unreadable},
        {document(entry(R"(,"subject":5)")), unreadable},
        {document(entry(R"(,"subject":"a","subject":null)")), readable},
        {document(entry(R"(,"subject":null,"subject":"b")")), readable},
        {document(entry(R"(,"subject":{})")), unreadable},
        {document(entry(R"(,"items":null)")), unreadable},
        {document(entry(R"(,"items":{})")), unreadable},
        {document(entry(R"(,"items":[1])")), unreadable},
        {document(entry(R"(,"items":[[]])")), unreadable},
        {document(entry(R"(,"items":[null])")), unreadable},
        {document(entry(R"(,"items":[)" + item(R"(,"outcome":"vaporized")") + "]")), onlyAsNewer},
        {document(entry(R"(,"items":[)" + item(R"(,"outcome":"vaporized")") + "]"), "8"), onlyAsNewer, 8},
        {document(entry(R"(,"items":[)" + item(R"(,"size":"1")") + R"(],"items":[])")), readable},
        {document(entry(R"(,"items":[],"items":[)" + item(R"(,"size":"1")") + "]")), unreadable},
        {document(entry(R"(,"items":[)" + item(R"(,"outcome":"vaporized")") + R"(],"items":[])")), readable},
        {document(entry(R"(,"x":)" + nested)), readable},
        {document(entry(R"(,"":1,"\u0069d":"not-a-uuid")")), unreadable},
        {document(entry(R"(,"\u0069d":")" + id + R"(")")), readable},
        // Items.
        {document(entry("", R"({"originalPath":"\/x","size":1,"outcome":"trashed"})")), unreadable},
        {document(entry("", R"({"id":")" + id + R"(","size":1,"outcome":"trashed"})")), unreadable},
        {document(entry("", R"({"id":")" + id + R"(","originalPath":"\/x","outcome":"trashed"})")),
         unreadable},
        {document(entry("", R"({"id":")" + id + R"(","originalPath":"\/x","size":1})")), unreadable},
        {document(entry("", item(R"(,"originalPath":null)"))), unreadable},
        {document(entry("", item(R"(,"originalPath":7)"))), unreadable},
        {document(entry("", item(R"(,"originalPath":"a\u0000b")"))), readable},
        {document(entry("", item(R"(,"size":-1)"))), readable},
        {document(entry("", item(R"(,"size":-0)"))), readable},
        {document(entry("", item(R"(,"size":1.5)"))), unreadable},
        {document(entry("", item(R"(,"size":1e3)"))), unreadable},
        {document(entry("", item(R"(,"size":9223372036854775807)"))), readable},
        {document(entry("", item(R"(,"size":9223372036854775808)"))), unreadable},
        {document(entry("", item(R"(,"size":null)"))), unreadable},
        {document(entry("", item(R"(,"size":true)"))), unreadable},
        {document(entry("", item(R"(,"outcome":null)"))), unreadable},
        {document(entry("", item(R"(,"outcome":"notReleased")"))), readable},
        {document(entry("", item(R"(,"outcome":"Trashed")"))), onlyAsNewer},
        {document(entry("", item(R"(,"outcome":"vaporized","outcome":"deleted")"))), readable},
        {document(entry("", item(R"(,"outcome":"deleted","outcome":"vaporized")")), "8"), onlyAsNewer, 8},
        {document(entry("", item(R"(,"trashPath":null)"))), readable},
        {document(entry("", item(R"(,"trashPath":1)"))), unreadable},
        {document(entry("", item(R"(,"trashPath":"a","trashPath":null)"))), readable},
        {document(entry("", item(R"(,"fileID":null)"))), readable},
        {document(entry("", item(R"(,"fileID":1)"))), unreadable},
        {document(entry("", item(R"(,"fileID":[1,2])"))), unreadable},
        {document(entry("", item(R"(,"fileID":{})"))), unreadable},
        {document(entry("", item(R"(,"fileID":{"device":1})"))), unreadable},
        {document(entry("", item(R"(,"fileID":{"inode":1})"))), unreadable},
        {document(entry("", item(R"(,"fileID":{"device":1,"inode":-1})"))), unreadable},
        {document(entry("", item(R"(,"fileID":{"device":1,"inode":-0})"))), unreadable},
        {document(entry("", item(R"(,"fileID":{"device":1,"inode":0,"x":[{}]})"))), readable},
        {document(entry("", item(R"(,"fileID":{"device":1,"inode":18446744073709551616})"))), unreadable},
        {document(entry("", item(R"(,"fileID":{"device":9223372036854775808,"inode":1})"))), unreadable},
        {document(entry("", item(R"(,"fileID":{"device":-9223372036854775808,"inode":1})"))), readable},
        {document(entry("", item(R"(,"fileID":{"device":1,"inode":1.0})"))), unreadable},
        {document(entry("", item(R"(,"fileID":{"device":null,"inode":1})"))), unreadable},
        {document(entry("", item(R"(,"fileID":{"device":1,"inode":2,"device":"x"})"))), unreadable},
        {document(entry("", item(R"(,"fileID":{"device":1,"inode":2},"fileID":null)"))), readable},
        {document(entry("", item(R"(,"fileID":{"device":1},"fileID":{"device":3,"inode":4})"))), readable},
        {document(entry("", item(R"(,"fileID":5,"fileID":{"device":3,"inode":4})"))), readable},
        {document(entry("", item(R"(,"message":["a"])"))), unreadable},
        {document(entry("", item(R"(,"place":false)"))), unreadable},
        {document(entry("", item(R"(,"restoredAt":null)"))), readable},
        {document(entry("", item(R"(,"restoredAt":"gestern")"))), unreadable},
        {document(entry("", item(R"(,"restoredAt":"2025-03-02T00:00:00Z","restoredAt":null)"))), readable},
        {document(entry("", item(R"(,"future":)" + nested))), readable},
        {document(entry("", item("") + "," + item(R"(,"id":5)"))), unreadable},
        {document(entry("", item("") + ",7")), unreadable},
    };
    for (const auto& c : cases)
        expectReading(c);
}

// Random edits leave no expected reading to write in a table, so each result is held to the rules
// in expectConsistentReading.
TEST(HistoryDecoder, DamagedDocumentsReadConsistently) {
    // Cuts, swaps and stray characters in good documents (one naming an area and an outcome this
    // version does not know), so every state of the reader meets values of the wrong shape,
    // truncation and garbage. The JSON library is the judge of the JSON itself.
    const std::string known = entry(R"(,"subject":"Müll")",
                                    item(R"(,"trashPath":"\/T\/x","fileID":{"device":-2,"inode":3},)"
                                         R"("message":"m","restoredAt":"2025-03-02T00:00:00Z","place":"p")") +
                                        "," + item(""));
    // Even rounds start from a document that reads strictly, odd rounds from one that reads only
    // as a newer format, so the edits begin on both sides of that line.
    const std::string goods[] = {
        document(known),
        document(known + "," + entry(R"(,"area":"future")", item(R"(,"outcome":"vaporized")")))};
    // Digits up to 2 only: a year after 2262 overflows the clock in the date parser.
    const std::string alphabet = R"({}[],:"\012-.eE ntfrua)";
    // The fixed seed repeats the same edits on every run with the same standard library. Another
    // library may map the engine's numbers to other picks. Adding or removing a pick changes all
    // the texts after it.
    std::mt19937 random(20250301);
    // Gives an index from 0 to count - 1. The count must not be 0, as 0 - 1 would wrap round to
    // the largest size_t. The engine is captured by reference so that each call moves it on.
    const auto pick = [&random](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    for (int round = 0; round < 4000; ++round) {
        // A fresh copy for each round, so damage does not build up from one round to the next.
        std::string text = goods[round % 2];
        for (int edits = 1 + static_cast<int>(pick(3)); edits > 0; --edits) {
            // The text cannot be empty here: at most three edits remove up to 8 bytes each, 24 in
            // all, and one id alone is longer than that. The position is picked anew for each edit
            // because the size changes.
            const std::size_t at = pick(text.size());
            switch (pick(4)) {
            case 0:
                // Near the end, erase removes just what is left. Positions count bytes, so a cut
                // can split the two bytes of the ü and leave invalid UTF-8.
                text.erase(at, 1 + pick(8));
                break;
            case 1:
                // The alphabet is a raw string, so its \012 stands for a backslash and three
                // digits, not for a line feed. A stray backslash can turn the character after it
                // into an escape.
                text.insert(at, 1, alphabet[pick(alphabet.size())]);
                break;
            case 2:
                text[at] = alphabet[pick(alphabet.size())];
                break;
            default: // a copy of some other span, which often repeats a key
                // substr makes a copy of 1 to 40 bytes, fewer at the end of the text, before
                // insert changes the string, so source and target may overlap. This declaration
                // works without braces only because no case label follows it.
                const std::size_t from = pick(text.size());
                text.insert(at, text.substr(from, 1 + pick(40)));
                break;
            }
        }
        // Checked once, after all edits of the round. The text is printed with each failed check,
        // so a failing document can be copied into the table above.
        expectConsistentReading(text);
    }
}

} // namespace
} // namespace kestrane
