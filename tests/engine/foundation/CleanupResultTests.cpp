/*
 * Checks the record of what a cleanup did: which outcomes count as freed space or as problems, how
 * two records merge, and when the places in the trash can still be listed in item order. Merging
 * appends lists, keeps the receiver's identity and fills only those texts the receiver lacks. The
 * order of places depends on how the record was built: addTrashed and merges of such records
 * preserve it, while direct changes to the public lists lose it. Most tests share the item helper,
 * and filled supplies a populated record without history errors.
 */
#include "engine/foundation/CleanupResult.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;

ScanItem item(const std::string& name, std::int64_t size = 0) {
    return ScanItem("/h/" + name, size);
}

TEST(CleanupResultTest, NewResultIsCleanEmptyAndHasItsOwnId) {
    const CleanupResult first;
    const CleanupResult second;
    EXPECT_TRUE(first.isClean());
    EXPECT_EQ(first.freedBytes(), 0);
    EXPECT_NE(first.id(), second.id());
    EXPECT_EQ(first.id().size(), 36u);
    // In the 8-4-4-4-12 layout of a UUID, index 14 is the first character of the third group,
    // which holds the version: 8 + 1 + 4 + 1 = 14.
    EXPECT_EQ(first.id()[14], '4'); // version 4
}

TEST(CleanupResultTest, FreedBytesCountTrashedAndDeletedOnly) {
    CleanupResult result;
    result.refused = {item("r", 7)};
    result.alreadyGone = {item("g", 9)};
    // Checked before a failure is added below: refused items and items already gone are no
    // problems, and their 7 and 9 bytes are not counted as freed.
    EXPECT_TRUE(result.isClean());
    EXPECT_EQ(result.freedBytes(), 0);

    result.trashed = {item("t", 100)};
    result.deleted = {item("d", 50)};
    result.failed = {FailedItem{item("f", 1000), "Keine Berechtigung."}};
    // 100 trashed plus 50 deleted; the 1000 bytes of the failed item stay out.
    EXPECT_EQ(result.freedBytes(), 150);
}

TEST(CleanupResultTest, EachProblemMakesTheResultUnclean) {
    // Each entry sets a single problem on a fresh result, so no other field can be the cause of
    // the verdict. The lambdas capture nothing, which lets them convert to plain function
    // pointers.
    const std::vector<std::pair<const char*, void (*)(CleanupResult&)>> problems = {
        {"failed",
         [](CleanupResult& r) {
             r.failed.push_back({item("f"), "x"});
         }},
        {"notStopped", [](CleanupResult& r) { r.notStopped.push_back("job"); }},
        {"historyError", [](CleanupResult& r) { r.historyError = "kaputt"; }},
        {"historyNote", [](CleanupResult& r) { r.historyNote = "beiseitegelegt"; }},
    };
    for (const auto& [name, make] : problems) {
        CleanupResult result;
        make(result);
        EXPECT_FALSE(result.isClean()) << name;
    }
    CleanupResult harmless;
    // A refusal concerning the app and plain notes are information for the user, not problems.
    harmless.appRefusal = "bleibt";
    harmless.notes = {"Hinweis"};
    EXPECT_TRUE(harmless.isClean());
}

// The history texts and the app refusal are left unset, so a test can set them itself. The trashed
// item and its place are assigned directly instead of through addTrashed, so this result has no
// places in order; a case further down relies on that.
CleanupResult filled() {
    CleanupResult result;
    result.trashed = {item("t1", 1)};
    result.deleted = {item("d1", 2)};
    result.refused = {item("r1")};
    result.failed = {{item("f1"), "m1"}};
    result.alreadyGone = {item("g1")};
    result.trashLocations["/h/t1"] = TrashPlacement{"/trash/t1", FileID{1, 2}};
    result.historyEntry = "11111111-1111-4111-8111-111111111111";
    result.notStopped = {"n1"};
    result.removedLoginItems = {"/h/l1"};
    result.removedDockTiles = {"/h/k1"};
    result.forgottenCasks = {"c1"};
    result.notes = {"note1"};
    return result;
}

TEST(CleanupResultTest, MergingAnEmptyResultChangesNothing) {
    CleanupResult result = filled();
    // The copy carries the same id, which is what makes the comparison after the merge meaningful.
    const CleanupResult before = result;
    result.merge(CleanupResult());
    EXPECT_EQ(result.id(), before.id());
    EXPECT_EQ(result.historyEntry, before.historyEntry);
    EXPECT_EQ(result.trashed, before.trashed);
    EXPECT_EQ(result.failed, before.failed);
    EXPECT_EQ(result.trashLocations, before.trashLocations);
    EXPECT_EQ(result.notes, before.notes);
    EXPECT_FALSE(result.historyError);
}

TEST(CleanupResultTest, MergeAppendsInOrderAndKeepsTheReceiversIdentity) {
    CleanupResult result;
    const std::string id = result.id();
    CleanupResult other = filled();
    other.historyError = "theirs";
    other.historyNote = "note";
    other.appRefusal = "refusal";
    result.merge(other);
    EXPECT_EQ(result.id(), id);
    // The history entry is not taken over even though the receiver has none, unlike the three
    // texts below, which do fill empty fields.
    EXPECT_FALSE(result.historyEntry);
    EXPECT_EQ(result.trashed, other.trashed);
    EXPECT_EQ(result.trashLocations, other.trashLocations);
    EXPECT_EQ(result.historyError, "theirs");
    EXPECT_EQ(result.historyNote, "note");
    EXPECT_EQ(result.appRefusal, "refusal");

    // A second merge appends after the first and never replaces texts already set.
    CleanupResult more;
    more.trashed = {item("t2")};
    more.failed = {{item("f2"), "m2"}};
    more.notes = {"note2"};
    more.historyError = "second";
    // The key is the one the first merge brought in, so this entry collides with an existing
    // place. Lists grow and texts keep their first value, but here the later value replaces the
    // earlier.
    more.trashLocations["/h/t1"] = TrashPlacement{"/trash/t1.2", std::nullopt};
    result.merge(more);
    EXPECT_EQ(result.trashed, (std::vector<ScanItem>{item("t1", 1), item("t2")}));
    EXPECT_EQ(result.failed.back().message, "m2");
    EXPECT_EQ(result.notes, (std::vector<std::string>{"note1", "note2"}));
    EXPECT_EQ(result.historyError, "theirs");
    // The merged-in place wins for the same URL.
    EXPECT_EQ(result.trashLocations.at("/h/t1"), (TrashPlacement{"/trash/t1.2", std::nullopt}));
}

TEST(CleanupResultTest, MergingAResultIntoItselfDoublesItsLists) {
    CleanupResult result = filled();
    // Source and target are the same object, so each list is read while it grows. Appending has to
    // stop at the original end, and references into a vector don't survive its reallocation.
    result.merge(result);
    EXPECT_EQ(result.trashed.size(), 2u);
    EXPECT_EQ(result.notes, (std::vector<std::string>{"note1", "note1"}));
}

TEST(CleanupResultTest, PlacesStayInOrderOnlyWhileTheListsChangeThroughTheResult) {
    const TrashPlacement placed{"/trash/a", FileID{1, 2}};
    const auto removal = [&] {
        CleanupResult result;
        result.addTrashed(item("a", 5), placed);
        // An item without a known place still enters the trashed list, but gets no entry in
        // trashLocations. The ordered places do keep it, with an empty placement, so they match
        // the items one to one.
        result.addTrashed(item("b", 6), std::nullopt);
        return result;
    };
    CleanupResult kept = removal();
    EXPECT_EQ(kept.trashed, (std::vector<ScanItem>{item("a", 5), item("b", 6)}));
    EXPECT_EQ(kept.trashLocations, (std::map<fs::path, TrashPlacement>{{"/h/a", placed}}));
    ASSERT_TRUE(kept.placesInOrder());
    ASSERT_EQ(kept.placesInOrder()->size(), 2u);
    EXPECT_EQ(kept.placesInOrder()->at(0).url, "/h/a");
    EXPECT_EQ(kept.placesInOrder()->at(0).placement, placed);
    EXPECT_EQ(kept.placesInOrder()->at(1).placement, std::nullopt);
    // An empty result has a valid order with nothing in it, which is why merging into a fresh
    // result can keep the order.
    EXPECT_TRUE(CleanupResult().placesInOrder());

    // Merged with another such result, the places follow the items.
    CleanupResult other;
    other.addTrashed(item("c", 7), TrashPlacement{"/trash/c", std::nullopt});
    CleanupResult merged;
    merged.merge(kept);
    merged.merge(other);
    ASSERT_TRUE(merged.placesInOrder());
    ASSERT_EQ(merged.placesInOrder()->size(), 3u);
    EXPECT_EQ(merged.placesInOrder()->at(2).url, "/h/c");

    // Each change breaks the match between the items, the map of places and the recorded order.
    // Once lost, the order does not come back: adding "d" properly after "c" was pushed by hand
    // still yields nothing. Merging a result with itself lists "/h/a" and "/h/b" twice, while the
    // map can hold one place for each.
    const std::vector<std::pair<const char*, void (*)(CleanupResult&)>> lost = {
        {"item added by hand", [](CleanupResult& r) { r.trashed.push_back(item("c")); }},
        {"item taken away", [](CleanupResult& r) { r.trashed.pop_back(); }},
        {"place added by hand",
         [](CleanupResult& r) {
             r.trashLocations["/h/b"] = {"/trash/b", {}};
         }},
        {"place taken away", [](CleanupResult& r) { r.trashLocations.clear(); }},
        {"trashed by hand, then added",
         [](CleanupResult& r) {
             r.trashed.push_back(item("c"));
             r.addTrashed(item("d"), std::nullopt);
         }},
        {"merged with a result made by hand", [](CleanupResult& r) { r.merge(filled()); }},
        {"merged with itself: one URL twice", [](CleanupResult& r) { r.merge(r); }},
    };
    for (const auto& [name, change] : lost) {
        // Every case starts from a fresh result, since a lost order would carry over into the next
        // one.
        CleanupResult result = removal();
        change(result);
        EXPECT_FALSE(result.placesInOrder()) << name;
    }
}

TEST(TrashPlacementTest, EqualOnlyWhenUrlAndFileIdentityAreEqual) {
    const TrashPlacement base{"/trash/a", FileID{1, 2}};
    EXPECT_EQ(base, (TrashPlacement{"/trash/a", FileID{1, 2}}));
    EXPECT_NE(base, (TrashPlacement{"/trash/b", FileID{1, 2}}));
    // This case and the next differ from the base in one half of the file identity each, so both
    // halves must take part in the comparison.
    EXPECT_NE(base, (TrashPlacement{"/trash/a", FileID{1, 3}}));
    EXPECT_NE(base, (TrashPlacement{"/trash/a", FileID{2, 2}}));
    EXPECT_NE(base, (TrashPlacement{"/trash/a", std::nullopt}));
    // Equal placements must hash alike to work as keys in unordered containers. Nothing is
    // asserted for unequal ones, because collisions are allowed.
    EXPECT_EQ(std::hash<TrashPlacement>{}(base),
              std::hash<TrashPlacement>{}(TrashPlacement{"/trash/a", FileID{1, 2}}));
}

} // namespace
} // namespace kestrane
