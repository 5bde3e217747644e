/*
 * Checks HistoryDecoder against a second way of reading the same text: a full JSON tree handed to
 * CleanupHistory::Document::fromJson. Both ways fill a Reading and expectSameReading compares the
 * two, so no test spells out an expected result; the tree decides what is right. The builders
 * item, entry and document assemble the texts, each nested in the next. One test feeds a fixed
 * list of odd documents, the other thousands of randomly damaged ones.
 */
#include "engine/cleanup/CleanupHistory.h"
#include "engine/cleanup/HistoryCodingError.h"
#include "engine/cleanup/HistoryDecoder.h"
#include "shared/widgets/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>

namespace kestrane {
namespace {

// What reading a history file gives: the integer version of a JSON object, whether a strict and
// a lenient read succeed, and the entries of the lenient read.
struct Reading {
    // Empty when the text does not parse, is not an object, or has no integer version that fits 64
    // bits. Both reads then count as failed too.
    std::optional<std::int64_t> version;
    bool strict = false;
    bool lenient = false;
    // Stays empty unless the lenient read succeeds, so entries gathered before a failure do not
    // count.
    std::vector<HistoryEntry> entries;

    bool operator==(const Reading&) const = default;
};

// The reference: a tree of the whole text, read by the record types' own decoders.
Reading throughTree(std::string_view text) {
    // Starts out as a complete failure; the steps below only add what they managed to read.
    Reading reading;
    nlohmann::json json;
    try {
        json = JsonText::parse(text);
        // A field can be looked up only in an object, so a text such as [] or 7 ends here with
        // nothing read.
        if (!json.is_object()) return reading;
        reading.version = JsonText::int64(JsonText::requiredField(json, "version"), "version");
    } catch (const JsonText::DecodeError&) {
        // Without a version neither mode is tried, so the decoder has to report both as failed
        // even if the entries are good.
        return reading;
    }
    try {
        (void)CleanupHistory::Document::fromJson(json, false);
        // Reached only when fromJson did not throw. Only HistoryCodingError counts as a refusal
        // here; an exception of an unrelated type would leave the function and fail the test.
        reading.strict = true;
    } catch (const HistoryCodingError&) {
    }
    try {
        // The entries are set before the flag. If fromJson throws, both keep their initial values.
        reading.entries = CleanupHistory::Document::fromJson(json, true).entries;
        reading.lenient = true;
    } catch (const HistoryCodingError&) {
    }
    return reading;
}

Reading throughDecoder(std::string_view text) {
    // One call serves both modes: the result is asked afterwards whether it holds strictly and
    // leniently, whereas the tree is decoded twice. It is not const because its entries are moved
    // out below.
    auto decoded = HistoryDecoder::decode(text);
    Reading reading;
    reading.version = decoded.version;
    reading.strict = decoded.decodes(false);
    reading.lenient = decoded.decodes(true);
    // The condition mirrors throughTree, where a failed lenient read leaves no entries. The move
    // comes after both decodes calls, since it takes the entries out of decoded.
    if (reading.lenient) reading.entries = std::move(decoded.entries);
    return reading;
}

const std::string id = "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9";

// The fields go in after the four required keys, so the argument must be empty or begin with a
// comma. Naming a required key there repeats it: ,"size":-1 gives an item with size 1 and then
// size -1, and both readers have to settle the repeat alike.
std::string item(const std::string& fields) {
    return R"({"id":")" + id + R"(","originalPath":"\/x","size":1,"outcome":"trashed")" + fields + "}";
}

// The items argument is the text between the brackets, not an array: the default gives one plain
// item, an empty string an empty list, and two items need a comma between them. The fields follow
// the list, so an "items" key among them is a second list.
std::string entry(const std::string& fields, const std::string& items = item("")) {
    return R"({"id":")" + id + R"(","date":"2025-03-01T14:05:09Z","area":"systemJunk","items":[)" + items +
           "]" + fields + "}";
}

// The version is pasted in as raw JSON, so 8 or -3 comes out as a number; a quoted version would
// need its own quotes in the argument.
std::string document(const std::string& entries, const std::string& version = "7") {
    return R"({"version":)" + version + R"(,"entries":[)" + entries + "]}";
}

void expectSameReading(const std::string& text) {
    const Reading expected = throughTree(text);
    const Reading actual = throughDecoder(text);
    EXPECT_EQ(actual.version, expected.version) << text;
    EXPECT_EQ(actual.strict, expected.strict) << text;
    EXPECT_EQ(actual.lenient, expected.lenient) << text;
    // EXPECT_TRUE needs only == for the entries, and a failure shows the text that caused it.
    EXPECT_TRUE(actual.entries == expected.entries) << text;
}

TEST(HistoryDecoder, ReadsEveryDocumentAsTheTreeDoes) {
    const std::string full = item(
        R"(,"trashPath":"/T/x","fileID":{"device":-2,"inode":18446744073709551615},"message":"Grund \u00e9 \ud83d\ude00",)"
        R"("restoredAt":"2025-03-02T01:00:00+01:00","place":"iCloud Drive")");
    // Begins as the value of a key the caller has just opened, then adds a sibling key "deep" that
    // holds 300 arrays inside one another. Placed after an unknown key, it makes a reader pass
    // over nested values and find their right end before it reads on.
    const std::string nested =
        R"([[[[{"a":[1,{"b":null}]}]]]],"deep":)" + std::string(300, '[') + std::string(300, ']');
    const std::vector<std::string> texts = {
        // Good documents, in the written form and otherwise.
        document(entry(R"(,"subject":"Müll")", full + "," + item(""))),
        document(entry("", "") + "," + entry(R"(,"subject":null)")),
        document(""),
        R"({"entries":[],"version":3})",
        " \n\t" + document(entry("")) + " \r\n",
        // Not JSON, or not an object.
        "",
        " ",
        "this is not JSON",
        "{",
        document(entry("")) + " x",
        document("") + document(""),
        document(entry("")).substr(0, 60),
        R"({"version":7,"entries":[],})",
        R"({"version":7 /* c */,"entries":[]})",
        "[]",
        "7",
        "null",
        R"("text")",
        "{\"version\":7,\"entries\":[],\"k\":\"bad \xff byte\"}",
        "{\"version\":7,\"entries\":[],\"\xC0\xAF\":1}",
        document(entry("", item(",\"place\":\"\xED\xA0\x80\""))),
        document(entry(",\"subject\":\"\xF0\x9F\x98\"")),
        R"({"version":7,"entries":[],"k":"\ud800"})",
        "{\"version\":7,\"entries\":[],\"k\":\"tab\tin text\"}",
        // The version.
        R"({"entries":[]})",
        R"({"version":"7","entries":[]})",
        R"({"version":7.0,"entries":[]})",
        R"({"version":1e1,"entries":[]})",
        R"({"version":-1,"entries":[]})",
        R"({"version":-0,"entries":[]})",
        R"({"version":9223372036854775807,"entries":[]})",
        R"({"version":9223372036854775808,"entries":[]})",
        R"({"version":-9223372036854775809,"entries":[]})",
        R"({"version":null,"entries":[]})",
        R"({"version":true,"entries":[]})",
        R"({"version":{},"entries":[]})",
        R"({"version":[7],"entries":[]})",
        R"({"version":9,"entries":[],"version":7})",
        R"({"version":7,"entries":[],"version":"x"})",
        R"({"version":"x","version":8,"entries":[]})",
        // The list of entries.
        R"({"version":7})",
        R"({"version":7,"entries":null})",
        R"({"version":7,"entries":{}})",
        R"({"version":7,"entries":"x"})",
        document("1"),
        document("null"),
        document("[]"),
        document(R"("e")"),
        R"({"version":7,"entries":[1],"entries":[]})",
        R"({"version":7,"entries":[],"entries":[1]})",
        R"({"entries":[)" + entry("") + R"(],"version":7,"entries":[)" + entry(R"(,"area":"future")") + "]}",
        R"({"entries":[)" + entry(R"(,"area":"future")") + R"(],"version":7,"entries":[)" + entry("") + "]}",
        // Entries.
        document(R"({"date":"2025-03-01T14:05:09Z","area":"systemJunk","items":[]})"),
        document(R"({"id":")" + id + R"(","area":"systemJunk","items":[]})"),
        document(R"({"id":")" + id + R"(","date":"2025-03-01T14:05:09Z","items":[]})"),
        document(R"({"id":")" + id + R"(","date":"2025-03-01T14:05:09Z","area":"systemJunk"})"),
        document(entry(R"(,"id":"0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9")")),
        document(entry(R"(,"id":"not-a-uuid")")),
        document(entry(R"(,"id":12)")),
        document(entry(R"(,"id":null)")),
        document(entry(R"(,"id":{"x":1})")),
        document(entry(R"(,"date":"2025-03-01T16:05:09+02:00")")),
        document(entry(R"(,"date":"2025-03-01T14:05:09.5Z")")),
        document(entry(R"(,"date":"2025-02-30T14:05:09Z")")),
        document(entry(R"(,"date":"2025-03-01 14:05:09")")),
        document(entry(R"(,"date":1740837909)")),
        document(entry(R"(,"area":"future")")),
        document(entry(R"(,"area":"future")"), "8"),
        document(entry(R"(,"area":"future")"), "-3"),
        document(entry(R"(,"area":"future","area":"uninstaller")")),
        document(entry(R"(,"area":"uninstaller","area":"future")"), "8"),
        document(entry(R"(,"area":7)")),
        document(entry(R"(,"area":null)")),
        document(entry(R"(,"area":["systemJunk"])")),
        document(entry(R"(,"subject":5)")),
        document(entry(R"(,"subject":"a","subject":null)")),
        document(entry(R"(,"subject":null,"subject":"b")")),
        document(entry(R"(,"subject":{})")),
        document(entry(R"(,"items":null)")),
        document(entry(R"(,"items":{})")),
        document(entry(R"(,"items":[1])")),
        document(entry(R"(,"items":[[]])")),
        document(entry(R"(,"items":[null])")),
        document(entry(R"(,"items":[)" + item(R"(,"outcome":"vaporized")") + "]")),
        document(entry(R"(,"items":[)" + item(R"(,"outcome":"vaporized")") + "]"), "8"),
        document(entry(R"(,"items":[)" + item(R"(,"size":"1")") + R"(],"items":[])")),
        document(entry(R"(,"items":[],"items":[)" + item(R"(,"size":"1")") + "]")),
        document(entry(R"(,"items":[)" + item(R"(,"outcome":"vaporized")") + R"(],"items":[])")),
        document(entry(R"(,"x":)" + nested)),
        document(entry(R"(,"":1,"\u0069d":"not-a-uuid")")),
        document(entry(R"(,"\u0069d":")" + id + R"(")")),
        // Items.
        document(entry("", R"({"originalPath":"\/x","size":1,"outcome":"trashed"})")),
        document(entry("", R"({"id":")" + id + R"(","size":1,"outcome":"trashed"})")),
        document(entry("", R"({"id":")" + id + R"(","originalPath":"\/x","outcome":"trashed"})")),
        document(entry("", R"({"id":")" + id + R"(","originalPath":"\/x","size":1})")),
        document(entry("", item(R"(,"originalPath":null)"))),
        document(entry("", item(R"(,"originalPath":7)"))),
        document(entry("", item(R"(,"originalPath":"a\u0000b")"))),
        document(entry("", item(R"(,"size":-1)"))),
        document(entry("", item(R"(,"size":-0)"))),
        document(entry("", item(R"(,"size":1.5)"))),
        document(entry("", item(R"(,"size":1e3)"))),
        document(entry("", item(R"(,"size":9223372036854775807)"))),
        document(entry("", item(R"(,"size":9223372036854775808)"))),
        document(entry("", item(R"(,"size":null)"))),
        document(entry("", item(R"(,"size":true)"))),
        document(entry("", item(R"(,"outcome":null)"))),
        document(entry("", item(R"(,"outcome":"notReleased")"))),
        document(entry("", item(R"(,"outcome":"Trashed")"))),
        document(entry("", item(R"(,"outcome":"vaporized","outcome":"deleted")"))),
        document(entry("", item(R"(,"outcome":"deleted","outcome":"vaporized")")), "8"),
        document(entry("", item(R"(,"trashPath":null)"))),
        document(entry("", item(R"(,"trashPath":1)"))),
        document(entry("", item(R"(,"trashPath":"a","trashPath":null)"))),
        document(entry("", item(R"(,"fileID":null)"))),
        document(entry("", item(R"(,"fileID":1)"))),
        document(entry("", item(R"(,"fileID":[1,2])"))),
        document(entry("", item(R"(,"fileID":{})"))),
        document(entry("", item(R"(,"fileID":{"device":1})"))),
        document(entry("", item(R"(,"fileID":{"inode":1})"))),
        document(entry("", item(R"(,"fileID":{"device":1,"inode":-1})"))),
        document(entry("", item(R"(,"fileID":{"device":1,"inode":-0})"))),
        document(entry("", item(R"(,"fileID":{"device":1,"inode":0,"x":[{}]})"))),
        document(entry("", item(R"(,"fileID":{"device":1,"inode":18446744073709551616})"))),
        document(entry("", item(R"(,"fileID":{"device":9223372036854775808,"inode":1})"))),
        document(entry("", item(R"(,"fileID":{"device":-9223372036854775808,"inode":1})"))),
        document(entry("", item(R"(,"fileID":{"device":1,"inode":1.0})"))),
        document(entry("", item(R"(,"fileID":{"device":null,"inode":1})"))),
        document(entry("", item(R"(,"fileID":{"device":1,"inode":2,"device":"x"})"))),
        document(entry("", item(R"(,"fileID":{"device":1,"inode":2},"fileID":null)"))),
        document(entry("", item(R"(,"fileID":{"device":1},"fileID":{"device":3,"inode":4})"))),
        document(entry("", item(R"(,"fileID":5,"fileID":{"device":3,"inode":4})"))),
        document(entry("", item(R"(,"message":["a"])"))),
        document(entry("", item(R"(,"place":false)"))),
        document(entry("", item(R"(,"restoredAt":null)"))),
        document(entry("", item(R"(,"restoredAt":"gestern")"))),
        document(entry("", item(R"(,"restoredAt":"2025-03-02T00:00:00Z","restoredAt":null)"))),
        document(entry("", item(R"(,"future":)" + nested))),
        document(entry("", item("") + "," + item(R"(,"id":5)"))),
        document(entry("", item("") + ",7")),
    };
    for (const auto& text : texts)
        expectSameReading(text);
}

TEST(HistoryDecoder, DamagedDocumentsReadAsTheTreeReadsThem) {
    // Cuts, swaps and stray characters in good documents (one naming an area and an outcome this
    // version does not know), so every state of the reader meets values of the wrong shape,
    // truncation and garbage.
    const std::string known = entry(R"(,"subject":"Müll")",
                                    item(R"(,"trashPath":"\/T\/x","fileID":{"device":-2,"inode":3},)"
                                         R"("message":"m","restoredAt":"2025-03-02T00:00:00Z","place":"p")") +
                                        "," + item(""));
    // The second text is the first plus an entry whose last area and outcome are unknown names,
    // the point where strict and lenient reading part.
    const std::string goods[] = {
        document(known),
        document(known + "," + entry(R"(,"area":"future")", item(R"(,"outcome":"vaporized")")))};
    // Digits up to 2 only: a year after 2262 overflows the clock in the date parser both readers share.
    const std::string alphabet = R"({}[],:"\012-.eE ntfrua)";
    // The fixed seed repeats the same damage on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20250301);
    // Gives an index from 0 to count - 1. The count must not be 0, because count - 1 would wrap
    // round to the largest size_t.
    const auto pick = [&random](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    for (int round = 0; round < 4000; ++round) {
        std::string text = goods[round % 2];
        // One to three edits, each working on the result of the one before. An edit removes at
        // most 8 bytes, so at most 24 go from a text of several hundred, and pick never gets a
        // size of 0.
        for (int edits = 1 + static_cast<int>(pick(3)); edits > 0; --edits) {
            // This is a byte position, not a character: an edit can split the two bytes of ü and
            // leave invalid UTF-8.
            const std::size_t at = pick(text.size());
            switch (pick(4)) {
            case 0:
                // Takes out 1 to 8 bytes; near the end of the text erase stops by itself.
                text.erase(at, 1 + pick(8));
                break;
            case 1:
                text.insert(at, 1, alphabet[pick(alphabet.size())]);
                break;
            case 2:
                text[at] = alphabet[pick(alphabet.size())];
                break;
            default: // a copy of some other span, which often repeats a key
                // Declared under the last label, so no other case jumps past its initialisation.
                const std::size_t from = pick(text.size());
                // substr makes its copy of 1 to 40 bytes before insert changes the text, and the
                // copy is shorter when the span would run past the end.
                text.insert(at, text.substr(from, 1 + pick(40)));
                break;
            }
        }
        expectSameReading(text);
    }
}

} // namespace
} // namespace kestrane
