/*
 * Compares version texts through a table and then looks at how a text is split and which ones
 * count as prereleases. A build number in parentheses decides only when the versions before it are
 * equal, so 1.2 (100) is below 1.3 (50).
 */
#include "engine/foundation/VersionComparator.h"

#include <gtest/gtest.h>

using kestrane::VersionComparator;
using Order = VersionComparator::Order;

TEST(VersionComparator, OrdersVersionTextsOfEveryStyle) {
    struct Case {
        const char* first;
        const char* second;
        Order order;
    };
    // Numbers compare by value even with 40 digits, so 1.10 is above 1.9 and 2.01 equals 2.1. A
    // trailing word puts a text below the plain version: 1.0dev is below 1.0a1, 1.0beta below
    // 1.0rc1, and an unknown word such as foo falls between rc and 1.0. A build on one side alone
    // is ignored, which is why 1.0 (5) equals 1.0.
    const Case cases[] = {
        {"1.10", "1.9", Order::descending},
        {"10.0", "9.9.9", Order::descending},
        {"1.0", "1.0.0", Order::same},
        {"2.01", "2.1", Order::same},
        {"Version 2.1", "2.1", Order::same},
        {"1.0RC1", "1.0rc1", Order::same},
        {"1.0", "1.0beta", Order::descending},
        {"1.0beta", "1.0rc1", Order::ascending},
        {"1.0b2", "1.0b10", Order::ascending},
        {"2.0a", "2.0alpha", Order::ascending},
        {"1.0dev", "1.0a1", Order::ascending},
        {"1.0c", "1.0pre", Order::ascending},
        {"1.0-foo", "1.0rc", Order::descending},
        {"1.0-foo", "1.0", Order::ascending},
        {"1.0.1", "1.0a", Order::descending},
        {"1.0.1", "1.0.1-1", Order::ascending},
        {"1.0 (5)", "1.0 (6)", Order::ascending},
        {"1.2 (100)", "1.3 (50)", Order::ascending},
        {"1.0 (5)", "1.0", Order::same},
        {"2.0 (Beta)", "2.0 (5)", Order::ascending},
        {"abc", "", Order::ascending},
        {"", "0", Order::same},
        {" 1.2\n", "1.2", Order::same},
        {"1.0)", "1.0", Order::same},
        {"1.0 ()", "1.0 (5)", Order::ascending},
        {"1.0 ()", "1.0 (0)", Order::same},
        {"beta 2", "2", Order::same},
        {"1234567890", "99999999", Order::descending},
        {"1.0000000000000000000000000000000000000001", "1.0000000000000000000000000000000000000002",
         Order::ascending},
        {"1.0-\u03b2", "1.0-rc", Order::descending},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionComparator::compare(c.first, c.second), c.order) << c.first << " vs " << c.second;

    // The last group is the build, here with the single part 6; the earlier group stays in the
    // main version, which gives 1, 0, build and 5.
    const auto build = VersionComparator::parse("1.0 (build 5) (6)");
    ASSERT_TRUE(build.build);
    EXPECT_EQ(build.build->size(), 1u);
    EXPECT_EQ(build.main.size(), 4u);
    for (const char* pre : {"1.0rc1", "3.1 beta 2", "1.0-SNAPSHOT", "2.0-Preview", "1.0c"})
        EXPECT_TRUE(VersionComparator::isPrerelease(pre)) << pre;
    // A word in parentheses belongs to the build and marks no prerelease, nor do the words that
    // stand before the number.
    for (const char* final : {"1.0d", "1.0 Developer", "2.0 (Beta)", "Release Candidate 2"})
        EXPECT_FALSE(VersionComparator::isPrerelease(final)) << final;
}
