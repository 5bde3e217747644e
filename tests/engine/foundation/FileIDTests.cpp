#include "engine/foundation/FileID.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/RemadeFile.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

// The file system may give a freed inode number to the next file made: two entries that differ
// only in their birth time are two entries. A record without one (a walk that read fstatat, the
// history) names an entry by device and inode, as before.
TEST(FileID, TwoStatusesDifferingOnlyInTheirBirthTimeAreTwoEntries) {
    const FileID met{2049, 131073, 1'798'408'281'094'002'876};
    FileID reborn = met;
    reborn.birth = *met.birth + 4'000'000;
    FileID unknown = met;
    unknown.birth.reset();
    EXPECT_NE(met, reborn);
    EXPECT_EQ(met, unknown);
    EXPECT_EQ(met, (FileID{2049, 131073}));
    EXPECT_NE(met, (FileID{2049, 131074}));
}

TEST(FileID, AFileMadeAgainWithTheSameInodeIsAnotherEntry) {
    const testing::TempDir dir{"fileid"};
    const auto file = dir / "item";
    testing::writeText(file, "first");
    const auto met = FileID::withBirth(file);
    ASSERT_TRUE(met);
    EXPECT_EQ(*met, *FileID::of(file));
    if (!met->birth) GTEST_SKIP() << "this file system keeps no birth time";
    if (!testing::remadeWithItsInode(file, "second")) GTEST_SKIP() << "this file system reuses no inode";
    EXPECT_EQ(*FileID::of(file), *met) << "device and inode alone pass";
    EXPECT_NE(*FileID::withBirth(file), *met);
}

} // namespace
} // namespace kestrane
