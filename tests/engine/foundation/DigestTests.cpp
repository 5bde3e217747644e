#include "engine/foundation/Digest.h"

#include <gtest/gtest.h>
#include <string>

namespace kestrane {
namespace {

TEST(Digest, MatchesTheStandardsVectorsAndContinuesFromACopy) {
    const std::string abc = "abc";
    EXPECT_EQ(Digest::of(Digest::Kind::sha1, abc.data(), abc.size())->hex(),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Digest::of(Digest::Kind::sha256, abc.data(), abc.size())->hex(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Digest::of(Digest::Kind::sha256, nullptr, 0)->hex(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // Two inputs that share a beginning: the copy goes on from it, the original is untouched.
    Digest shared;
    shared.add("ab", 2);
    Digest branch(shared);
    branch.add("c", 1);
    shared.add("c", 1);
    EXPECT_EQ(branch.finish(), shared.finish());
    // A finished digest gives nothing more.
    EXPECT_FALSE(shared.finish());
}

} // namespace
} // namespace kestrane
