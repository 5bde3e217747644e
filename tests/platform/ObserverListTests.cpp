/*
 * Checks that a list may be changed by its own observers during a notification: removals count at
 * once, additions only from the next round.
 */
#include "platform/ObserverList.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using kestrane::ObserverList;

TEST(ObserverList, TellsInOrderAndNeverAnObserverRemovedBeforeItsTurn) {
    ObserverList<int> list;
    std::vector<std::string> told;
    // Declared ahead of the second observer, which captures it by reference and reads the id only
    // when told, after it has been assigned.
    int third = 0;
    const int first = list.add([&](int value) { told.push_back("first " + std::to_string(value)); });
    const int second = list.add([&](int value) {
        told.push_back("second " + std::to_string(value));
        list.remove(third); // a later observer removed while the list is told
        list.add([&](int) { told.push_back("added while told"); });
    });
    third = list.add([&](int) { told.push_back("third"); });
    EXPECT_GT(first, 0);
    EXPECT_LT(first, second);

    list.notify(7);
    EXPECT_EQ(told, (std::vector<std::string>{"first 7", "second 7"}));

    told.clear();
    list.remove(second);
    list.remove(second); // twice changes nothing
    list.notify(8);
    EXPECT_EQ(told, (std::vector<std::string>{"first 8", "added while told"}));
}
