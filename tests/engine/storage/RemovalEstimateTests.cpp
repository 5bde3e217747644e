/*
 * Checks how many bytes removing an item would free when hard links or shared blocks tie it to
 * other files. The files are real and their allocated sizes are measured, but clone details come
 * from a substitute reader, so the table does not depend on the file system. A final call leaves
 * the reader out.
 */
#include "engine/storage/RemovalEstimate.h"
#include "tests/fixtures/FileBytes.h"
#include "tests/fixtures/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace kestrane;
using kestrane::testing::allocatedBytes;
using kestrane::testing::TempDir;
using kestrane::testing::writeBytes;

namespace {

// Stands in for a file system that shares blocks: names starting with "clone" form one family of
// two, "shared" may share blocks; each keeps 4096 bytes of its own.
std::optional<CloneInfo> substitute(int, const char* name) {
    const std::string file = fs::path(name).filename().string();
    if (file.starts_with("clone")) return CloneInfo{4096, 7, 0, 2};
    if (file.starts_with("shared")) return CloneInfo{4096, 0, CloneInfo::mayShareBlocks, 1};
    // Far more than the files here occupy, so a plain file has to be estimated at its allocated
    // size and not at this number.
    return CloneInfo{1 << 30, 0, 0, 1};
}

} // namespace

TEST(RemovalEstimate, SettlesHardLinksAndSharedBlocksAgainstWhatLiesInside) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    writeBytes(root / "plain.bin", 10'000);
    writeBytes(root / "pair/one.bin", 20'000);
    fs::create_hard_link(root / "pair/one.bin", root / "pair/two.bin");
    writeBytes(root / "family/clone-a", 50'000);
    writeBytes(root / "family/clone-b", 50'000);
    writeBytes(root / "alone/shared.bin", 50'000);
    fs::create_symlink(root / "plain.bin", root / "link");
    const CloneInfo::Reader clones = &substitute;

    struct Case {
        const char* item;
        RemovalEstimate expected;
    };
    // pair/one.bin alone frees 0 because its second name stays, while pair frees the blocks once,
    // not twice. One clone frees its own 4096 bytes, the whole family 2 x 4096 = 8192. The link is
    // not followed to plain.bin, so it frees 0.
    const Case cases[] = {
        {"plain.bin", {allocatedBytes(root / "plain.bin"), false, false}},
        {"pair/one.bin", {0, false, true}},
        {"pair", {allocatedBytes(root / "pair/one.bin"), false, false}},
        {"family/clone-a", {4096, false, true}},
        {"family", {8192, true, false}},
        {"alone/shared.bin", {4096, true, false}},
        {"link", {0, false, false}},
        {"missing", {0, true, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemovalEstimate::of(root / c.item, root, clones), c.expected) << c.item;

    // Read from the file system itself: plain files here share nothing.
    EXPECT_EQ(RemovalEstimate::of(root / "pair", root),
              (RemovalEstimate{allocatedBytes(root / "pair/one.bin"), false, false}));
}
