#include "engine/junk/ClaimedPaths.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

using kestrane::ClaimedPaths;

namespace {

// Names chosen so that byte order puts siblings between a folder and its contents ("b-c" and "b.c"
// sort before "b/"), where a lookup by order alone would go wrong.
const std::vector<std::string> claimedNames{"b", "b-c", "b.c", "bc", "a", "b c"};

std::string randomPath(std::mt19937& random) {
    std::string path;
    const int depth = 1 + static_cast<int>(random() % 4);
    for (int level = 0; level < depth; ++level)
        path += "/" + claimedNames[random() % claimedNames.size()];
    return path;
}

} // namespace

TEST(ClaimedPathsTests, OverlapIsEqualityOrContainmentByWholeComponents) {
    struct Case {
        const char* claimed;
        const char* asked;
        bool overlaps;
    };
    const Case cases[] = {
        {"/a/b", "/a/b", true},      {"/a/b", "/a/b/c", true},  {"/a/b/c", "/a/b", true},
        {"/a/b", "/a/bc", false},    {"/a/bc", "/a/b", false},  {"/a/b", "/a/b-c/d", false},
        {"/a/b-c", "/a/b/x", false}, {"/a/b.c", "/a/b", false}, {"/a/b/c/d", "/a", true},
        {"/a/b", "/a/c", false},
    };
    for (const auto& c : cases) {
        ClaimedPaths claimed;
        claimed.add("/z/other");
        claimed.add(c.claimed);
        claimed.add("/a/b-c/e");
        // The neighbour "/a/b-c/e" overlaps "/a/b-c/d" only through "/a/b-c", which is not claimed.
        EXPECT_EQ(claimed.overlaps(c.asked), c.overlaps) << c.claimed << " / " << c.asked;
        EXPECT_EQ(ClaimedPaths::overlap(c.claimed, c.asked), c.overlaps) << c.claimed << " / " << c.asked;
    }
}

TEST(ClaimedPathsTests, AnswersAsThePairwiseRuleOverManyClaims) {
    std::mt19937 random(7);
    ClaimedPaths claimed;
    std::vector<std::string> all;
    for (int round = 0; round < 2000; ++round) {
        const auto path = randomPath(random);
        bool expected = false;
        for (const auto& member : all)
            expected = expected || ClaimedPaths::overlap(member, path);
        ASSERT_EQ(claimed.overlaps(path), expected) << path;
        if (round % 3 == 0) {
            claimed.add(path);
            all.push_back(path);
        }
    }
}
