#include "engine/storage/RemovalEstimate.h"
#include "tests/fixtures/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace kestrane;
using kestrane::testing::TempDir;

namespace {

void write(const fs::path& file, std::size_t bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << std::string(bytes, 'x');
}

std::int64_t allocated(const fs::path& file) {
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 ? info.st_blocks * 512 : -1;
}

// Stands in for a file system that shares blocks: names starting with "clone" form one family of
// two, "shared" may share blocks; each keeps 4096 bytes of its own.
std::optional<CloneInfo> substitute(int, const char* name) {
    const std::string file = fs::path(name).filename().string();
    if (file.starts_with("clone")) return CloneInfo{4096, 7, 0, 2};
    if (file.starts_with("shared")) return CloneInfo{4096, 0, CloneInfo::mayShareBlocks, 1};
    return CloneInfo{1 << 30, 0, 0, 1};
}

} // namespace

TEST(RemovalEstimate, SettlesHardLinksAndSharedBlocksAgainstWhatLiesInside) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    write(root / "plain.bin", 10'000);
    write(root / "pair/one.bin", 20'000);
    fs::create_hard_link(root / "pair/one.bin", root / "pair/two.bin");
    write(root / "family/clone-a", 50'000);
    write(root / "family/clone-b", 50'000);
    write(root / "alone/shared.bin", 50'000);
    fs::create_symlink(root / "plain.bin", root / "link");
    const CloneInfo::Reader clones = &substitute;

    struct Case {
        const char* item;
        RemovalEstimate expected;
    };
    const Case cases[] = {
        {"plain.bin", {allocated(root / "plain.bin"), false, false}},
        {"pair/one.bin", {0, false, true}},
        {"pair", {allocated(root / "pair/one.bin"), false, false}},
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
              (RemovalEstimate{allocated(root / "pair/one.bin"), false, false}));
}
