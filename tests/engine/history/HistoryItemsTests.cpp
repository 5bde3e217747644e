/*
 * Checks that HistoryItems, a container for HistoryItem values, hands back what it was given and
 * changes nothing it was not asked to. Both tests fill it from the same list of awkward items and
 * keep a plain vector beside it as the reference: a change is made to both sides, then toVector()
 * is compared. The tests address items by position, so the order in unusualItems() matters.
 */
#include "engine/history/HistoryId.h"
#include "engine/history/HistoryItems.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using Outcome = HistoryItem::Outcome;
using namespace std::chrono_literals;

HistoryItem itemWithId(std::string text) {
    HistoryItem item;
    item.id = std::move(text);
    item.originalPath = "/home/a/Library/Caches/x";
    item.size = 7;
    item.outcome = Outcome::deleted;
    return item;
}

// Items as a history file may hold them: every field set or absent, ids that are no canonical
// UUID, texts of every length class, extreme numbers.
std::vector<HistoryItem> unusualItems() {
    std::vector<HistoryItem> items;
    items.push_back(itemWithId(HistoryId::make()));
    items.push_back(itemWithId("0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9")); // lower case stays lower case
    items.push_back(itemWithId("not a uuid"));
    items.push_back(itemWithId(""));
    // Has the 36 characters and dashes of a UUID, but G is no hex digit, so length and layout
    // alone must not decide.
    items.push_back(itemWithId("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8FG")); // one letter off
    HistoryItem full = itemWithId(HistoryId::make());
    // The explicit length 2 keeps the NUL, which would otherwise end the literal. The path becomes
    // 302 bytes, the last of them not valid UTF-8.
    full.originalPath = std::string(300, 'p') + std::string("\0\xff", 2);
    full.size = std::numeric_limits<std::int64_t>::min();
    full.outcome = Outcome::trashed;
    full.trashPath = std::string(20'000, 't');
    full.fileID = HistoryItem::FileID{std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::uint64_t>::max()};
    full.message = "";
    full.restoredAt = HistoryItem::Date(-5s);
    full.place = "iCloud Drive";
    items.push_back(full);
    HistoryItem unknown = itemWithId(HistoryId::make());
    unknown.outcome = std::nullopt;
    unknown.originalPath.clear();
    items.push_back(unknown);
    HistoryItem onlyPlace = itemWithId(HistoryId::make());
    onlyPlace.place = "Ort";
    items.push_back(onlyPlace);
    return items;
}

TEST(HistoryItems, GiveBackEveryItemAsItWasPutIn) {
    const std::vector<HistoryItem> items = unusualItems();
    HistoryItems held(items);
    ASSERT_EQ(held.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(held[i], items[i]) << i;
        EXPECT_EQ(held.outcome(i), items[i].outcome) << i;
        EXPECT_EQ(held.byteSize(i), items[i].size) << i;
        EXPECT_TRUE(held.hasId(i, items[i].id)) << i;
        std::string written, expected;
        if (items[i].outcome) {
            held.appendJson(i, written);
            items[i].appendJson(expected);
            EXPECT_EQ(written, expected) << i;
        }
    }
    EXPECT_EQ(held.toVector(), items);
    // A canonical id is not matched by its lower-case spelling, nor the other way round.
    EXPECT_FALSE(held.hasId(1, "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"));
    // Nine of the ten characters: a mere prefix must not count as a match.
    EXPECT_FALSE(held.hasId(2, "not a uui"));
}

TEST(HistoryItems, ChangeOnlyWhatTheyAreAskedTo) {
    const std::vector<HistoryItem> items = unusualItems();
    HistoryItems held(items);
    const auto date = HistoryItem::Date(1'700'000'000s);
    held.setRestoredAt(0, date);
    // Position 5 is the item built as full, which came with a date, so this clears one while the
    // call above adds one.
    held.setRestoredAt(5, std::nullopt);
    std::vector<HistoryItem> expected = items;
    expected[0].restoredAt = date;
    expected[5].restoredAt = std::nullopt;
    EXPECT_EQ(held.toVector(), expected);

    held.pop_back();
    held.push_back(items[2]);
    expected.back() = items[2];
    EXPECT_EQ(held.toVector(), expected);

    // The last item has by now given way to a second "not a uuid". Both of these and the empty id
    // go; the id ending in G has 36 characters and stays.
    held.eraseIf([](const HistoryItem& item) { return item.id.size() != 36; });
    std::erase_if(expected, [](const HistoryItem& item) { return item.id.size() != 36; });
    EXPECT_EQ(held.toVector(), expected);
    EXPECT_THROW(static_cast<void>(held.at(held.size())), std::out_of_range);
}

} // namespace
} // namespace kestrane
