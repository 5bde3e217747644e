/*
 * Drives KeepSelection, which decides which members of a group may be chosen for removal, first
 * with small hand-made groups and then with random ones. The first member is the keeper:
 * preselection passes over it, yet it can be chosen by hand while another member stays behind. The
 * random tests check the rules after each step and compare selectAllButOne with a run of single
 * set calls. Their seeds are fixed, so a failing round can be repeated.
 */
#include "engine/duplicates/KeepSelection.h"

#include <gtest/gtest.h>
#include <random>

using namespace kestrane;
using Urls = std::set<KeepSelection::Url>;

TEST(KeepSelection, PreselectsEveryRemovableMemberButTheKeeper) {
    KeepSelection all({"A", "B", "C"}, {"A", "B", "C"}, true);
    EXPECT_EQ(all.selected(), (Urls{"B", "C"}));
    EXPECT_EQ(all.keeper(), KeepSelection::Url("A"));
    EXPECT_TRUE(all.choosesAllButOne());

    EXPECT_FALSE(all.set("A", true)); // A, B and C would all go
    // B has to be let go before A can be chosen: B and C are already selected, and one of the
    // three must stay.
    EXPECT_TRUE(all.set("B", false));
    EXPECT_TRUE(all.set("A", true));
    EXPECT_EQ(all.selected(), (Urls{"A", "C"}));
    EXPECT_EQ(all.unselected(), (std::vector<KeepSelection::Url>{"B"}));
    EXPECT_TRUE(all.choosesAllButOne()); // selecting B would be refused

    // "elsewhere" is no member, so removable() drops it. B is refused for not being removable,
    // although A would still stay.
    KeepSelection onlyC({"A", "B", "C"}, {"C", "elsewhere"}, true);
    EXPECT_EQ(onlyC.selected(), (Urls{"C"}));
    EXPECT_EQ(onlyC.removable(), (Urls{"C"}));
    EXPECT_FALSE(onlyC.set("B", true));

    // With nothing removable, choosing all has nothing to add, so the empty selection already
    // counts as complete.
    KeepSelection none({"A", "B"}, {}, true);
    EXPECT_FALSE(none.set("B", true));
    EXPECT_TRUE(none.selected().empty());
    EXPECT_TRUE(none.choosesAllButOne());

    // Without preselection either member may go, the keeper included, but whichever is chosen
    // first blocks the other.
    KeepSelection pair({"A", "B"}, {"A", "B"}, false);
    EXPECT_TRUE(pair.selected().empty());
    EXPECT_TRUE(pair.set("A", true));
    EXPECT_FALSE(pair.set("B", true));

    // A URL outside the group is refused in both directions, even where it already is in the
    // wanted state.
    EXPECT_FALSE(pair.set("Z", true));
    EXPECT_FALSE(pair.set("Z", false));
    EXPECT_TRUE(pair.set("B", false)); // deselecting what is not selected is fine

    // A repeated member counts once, at its first place.
    EXPECT_EQ(KeepSelection({"A", "B", "A"}, {}, false).members(),
              (std::vector<KeepSelection::Url>{"A", "B"}));
    EXPECT_FALSE(KeepSelection({}, {}, true).keeper());
}

// Whatever the user does, one member stays, nothing unremovable is chosen, and a fresh selection
// never holds the keeper.
TEST(KeepSelection, RandomChangesNeverSelectEveryMemberOrAnUnremovableOne) {
    std::mt19937 random(20261216);
    for (int round = 0; round < 300; ++round) {
        // At least one member, because front() is read below and an empty group could not pass the
        // strict size check.
        const int count = std::uniform_int_distribution(1, 6)(random);
        std::vector<KeepSelection::Url> members;
        Urls removable;
        for (int i = 0; i < count; ++i) {
            members.emplace_back("m" + std::to_string(i));
            if (random() % 3 != 0) removable.insert(members.back());
        }
        KeepSelection selection(members, removable, random() % 2 == 0);
        EXPECT_FALSE(selection.isSelected(members.front()));
        for (int step = 0; step < 40; ++step) {
            switch (random() % 4) {
            case 0:
            case 1: {
                const auto& member = members[random() % members.size()];
                const bool wanted = random() % 2 == 0;
                const bool done = selection.set(member, wanted);
                // A refused set must leave the member as it was: asking for true and getting false
                // means it is still unselected.
                EXPECT_EQ(done, selection.isSelected(member) == wanted);
                break;
            }
            case 2:
                selection.selectAllButOne();
                EXPECT_TRUE(selection.choosesAllButOne());
                break;
            default:
                selection.deselectAll();
                EXPECT_TRUE(selection.selected().empty());
            }
            EXPECT_LT(selection.selected().size(), members.size());
            for (const auto& chosen : selection.selected())
                EXPECT_TRUE(removable.contains(chosen));
        }
    }
}

// Choosing all adds exactly what setting each member after the keeper in turn would add, from any
// state, and the check whether it would change anything agrees with doing it.
TEST(KeepSelection, ChoosingAllMatchesSettingEachMemberInTurn) {
    std::mt19937 random(20261218);
    for (int round = 0; round < 400; ++round) {
        // Zero is included here, so the empty group is compared too; the loop from index 1 then
        // does nothing.
        const int count = std::uniform_int_distribution(0, 6)(random);
        std::vector<KeepSelection::Url> members;
        Urls removable;
        for (int i = 0; i < count; ++i) {
            members.emplace_back("m" + std::to_string(i));
            if (random() % 3 != 0) removable.insert(members.back());
        }
        KeepSelection selection(members, removable, false);
        // Some of these calls are refused and the result is ignored; the starting state may hold
        // the keeper.
        for (const auto& member : members)
            if (random() % 2 == 0) selection.set(member, true);
        KeepSelection stepwise = selection;
        // Order decides who stays when the keeper is already selected: with m0 chosen and all of
        // three removable, m1 is added and m2 refused.
        for (std::size_t i = 1; i < members.size(); ++i)
            stepwise.set(members[i], true);
        // Both this and choosesAllButOne have to be read before selectAllButOne changes the
        // selection.
        const bool unchanged = stepwise == selection;
        EXPECT_EQ(selection.choosesAllButOne(), unchanged) << "round " << round;
        selection.selectAllButOne();
        EXPECT_EQ(selection, stepwise) << "round " << round;
        EXPECT_EQ(selection.anySelected(), !selection.selected().empty()) << "round " << round;

        selection.deselectAll();
        EXPECT_TRUE(selection.selected().empty());
        EXPECT_FALSE(selection.anySelected());
        EXPECT_EQ(selection.removable(), KeepSelection(members, removable, false).removable());
    }
}
