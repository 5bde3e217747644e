/*
 * Tests how the table at the head of a universal Mach-O file is read, how the slice to keep is
 * chosen and how the file is cut down to it. The calls build on each other: slices reads the
 * table, keptSlice picks from that list or gives nothing, and thin replaces the file by the picked
 * slice. holdsIntelOnly answers on its own, for thin and universal files alike. Many inputs are
 * written byte by byte, so that a table can disagree with the file around it. Two tests need root,
 * for foreign owners and for a run as another user.
 */
#include "engine/maintenance/MachOFat.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/MachOFixture.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <array>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MachOFixture;
using testing::readText;
using testing::TempDir;
using testing::writeText;
using Arch = MachOFixture::Arch;

// A 64-bit CPU number is the 32-bit one with 0x01000000 added: Intel's 7 becomes 0x01000007 and
// ARM's 12 becomes 0x0100000c.
constexpr std::uint32_t arm64 = 0x0100000c;
constexpr std::uint32_t x86_64 = 0x01000007;
constexpr std::uint32_t i386 = 7;
constexpr std::uint32_t powerPC = 18;

// Appends the highest byte first, as a fat table is stored whatever the machine: 0xcafebabe gives
// ca, fe, ba, be.
void big(std::string& out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A 32-bit table written as told, records of (cpu, offset, size), padded to `length` bytes.
std::string lyingTable(std::uint32_t count, const std::vector<std::array<std::uint32_t, 3>>& records,
                       std::size_t length) {
    std::string file;
    big(file, 0xcafebabe);
    // The count is written as given and not taken from the records, so the two can disagree.
    big(file, count);
    for (const auto& [cpu, offset, size] : records) {
        big(file, cpu);
        big(file, 0);
        big(file, offset);
        big(file, size);
        // The alignment is stored as a power of two: 12 stands for 4096.
        big(file, 12);
    }
    // The file is padded but never cut below its table. Asked for 40 bytes, one record (8 + 20 =
    // 28) gets 12 bytes of padding, while a count of 3 would need 8 + 60 = 68.
    file.resize(std::max(length, file.size()), 'x');
    return file;
}

TEST(MachOFatTests, TablesInBothFormsAndTablesThatLie) {
    TempDir dir("fat");
    // The extra 100 bytes give the images different sizes, so slices mixed up with each other
    // would show.
    const std::string armImage = MachOFixture::thin(arm64, std::nullopt) + std::string(100, 'a');
    const std::string intelImage = MachOFixture::thin(x86_64, std::nullopt);
    const std::vector<Arch> arches{{arm64, 0x80000000, armImage}, {x86_64, 3, intelImage}};
    writeText(dir / "fat32", MachOFixture::fat(arches, false));
    writeText(dir / "fat64", MachOFixture::fat(arches, true));
    // The fixture starts images at multiples of 4096, so the second follows at 8192. The subtype
    // keeps its top bit.
    const std::vector<FatSlice> expected{{arm64, 4096, armImage.size(), 0x80000000},
                                         {x86_64, 8192, intelImage.size(), 3}};
    EXPECT_EQ(MachOFat::slices(dir / "fat32"), expected);
    EXPECT_EQ(MachOFat::slices(dir / "fat64"), expected);

    // 16 records are read, 0 and 17 are not.
    std::vector<std::array<std::uint32_t, 3>> sixteen(16, {x86_64, 1024, 8});
    // Sixteen records end at 8 + 16 * 20 = 328, well before the image at 1024. They all name the
    // same 8 bytes, which is accepted.
    writeText(dir / "16", lyingTable(16, sixteen, 2048));
    EXPECT_EQ(MachOFat::slices(dir / "16")->size(), 16u);
    EXPECT_TRUE(MachOFat::holdsIntelOnly(dir / "16"));
    // The 17th record is as good as the others, so only the count can be the reason for the
    // refusal.
    sixteen.push_back({x86_64, 1024, 8});
    // Bounds are exact: 1024 + 1025 = 2049 is one byte past a file of 2048. An image at 20 starts
    // inside the table, which ends at 28. 0xffffffff + 2 would come out as 1 in 32 bits and look
    // harmless, so the sum needs more room. One bad record refuses the whole table.
    const std::vector<std::pair<const char*, std::string>> refused{
        {"no records", lyingTable(0, {}, 2048)},
        {"17 records", lyingTable(17, sixteen, 2048)},
        {"empty image", lyingTable(1, {{x86_64, 1024, 0}}, 2048)},
        {"image inside the table", lyingTable(1, {{x86_64, 20, 8}}, 2048)},
        {"image past the end", lyingTable(1, {{x86_64, 1024, 1025}}, 2048)},
        {"offset past the end", lyingTable(1, {{x86_64, 4096, 1}}, 2048)},
        {"wrapping offset", lyingTable(1, {{x86_64, 0xffffffff, 2}}, 2048)},
        {"one good, one bad", lyingTable(2, {{x86_64, 1024, 8}, {i386, 1024, 5000}}, 2048)},
        {"table cut short", lyingTable(3, {{x86_64, 1024, 8}}, 40)},
        {"shorter than a header", "\xca\xfe\xba"},
    };
    for (const auto& [label, bytes] : refused) {
        writeText(dir / "bad", bytes);
        EXPECT_EQ(MachOFat::slices(dir / "bad"), std::nullopt) << label;
        // A refused table also means "not Intel-only", although the records that can be read name
        // Intel CPUs.
        EXPECT_FALSE(MachOFat::holdsIntelOnly(dir / "bad")) << label;
    }

    // Only a regular file itself, never through a link.
    fs::create_symlink(dir / "fat32", dir / "link");
    fs::create_directory(dir / "folder");
    ::mkfifo((dir / "fifo").c_str(), 0600);
    // A plain open for reading waits on a pipe without a writer, so a missing check of the file's
    // kind could hang the test instead of failing it.
    for (const char* name : {"link", "folder", "fifo", "missing"}) {
        EXPECT_EQ(MachOFat::slices(dir / name), std::nullopt) << name;
        EXPECT_FALSE(MachOFat::holdsIntelOnly(dir / name)) << name;
    }
}

TEST(MachOFatTests, KeptSliceAndIntelOnly) {
    // Offset and size are the same throughout, so the choice can depend only on CPU, subtype and
    // number of slices.
    const auto slice = [](std::uint32_t cpu, std::uint32_t subtype = 0) {
        return FatSlice{cpu, 4096, 10, subtype};
    };
    const FatSlice arm = slice(arm64);
    // The top bit is a flag beside the subtype: 0x80000000 is still plain arm64, while 0x80000002
    // has subtype 2 and is not.
    const FatSlice armCapable = slice(arm64, 0x80000000);
    const FatSlice arm64e = slice(arm64, 0x80000002);
    // A slice is kept when exactly one plain arm64 slice stands beside Intel slices and nothing
    // else. A lone slice leaves nothing to remove, a second arm64 slice makes the choice unclear,
    // and PowerPC code rules the file out. The order of the slices does not matter.
    const std::vector<std::pair<std::vector<FatSlice>, std::optional<FatSlice>>> cases{
        {{arm, slice(x86_64)}, arm},
        {{slice(x86_64), armCapable}, armCapable},
        {{arm, slice(i386), slice(x86_64)}, arm},
        {{arm}, std::nullopt},
        {{slice(x86_64)}, std::nullopt},
        {{arm, arm64e, slice(x86_64)}, std::nullopt},
        {{arm, slice(arm64, 1), slice(x86_64)}, std::nullopt},
        {{arm, slice(powerPC), slice(x86_64)}, std::nullopt},
        {{}, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(MachOFat::keptSlice(cases[i].first), cases[i].second) << "case " << i;

    TempDir dir("thin");
    std::string thin386;
    // The length is given because the text would otherwise end at its first zero byte.
    thin386 += std::string("\xce\xfa\xed\xfe\x07\x00\x00\x00", 8);
    // The CPU field says x86_64, but the header is stored highest byte first, and such a file does
    // not count as Intel code.
    std::string bigEndianIntel = std::string("\xfe\xed\xfa\xcf\x01\x00\x00\x07", 8);
    const std::vector<std::pair<std::string, bool>> files{
        {MachOFixture::thin(x86_64, std::nullopt), true},
        {thin386, true},
        {MachOFixture::thin(arm64, std::nullopt), false},
        {bigEndianIntel, false},
        {MachOFixture::fat({{x86_64, 3, "x"}, {i386, 3, "y"}}, true), true},
        {MachOFixture::fat({{x86_64, 3, "x"}, {arm64, 0, "y"}}, false), false},
        {"#!/bin/sh\necho hi\n", false},
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        writeText(dir / "f", files[i].first);
        EXPECT_EQ(MachOFat::holdsIntelOnly(dir / "f"), files[i].second) << "file " << i;
    }
}

TEST(MachOFatTests, ThinningKeepsTheSliceAndTheFilesMetadataAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir dir("thinning");
    const std::string armImage = MachOFixture::thin(arm64, std::nullopt) + std::string(5000, 'A');
    const fs::path file = dir / "Tool";
    // The Intel slice comes first, so the kept bytes have to move from deep in the file to its
    // start.
    writeText(file, MachOFixture::fat({{x86_64, 3, std::string(9000, 'I')}, {arm64, 0, armImage}}, true));
    ::chown(file.c_str(), 4321, 5432);
    ::chmod(file.c_str(), 04751);
    // The owner was changed before the mode, since changing it can clear the set-user-ID bit in
    // 04751.
    ASSERT_EQ(::setxattr(file.c_str(), "user.com.apple.quarantine", "q;1", 3, 0), 0);
    const timespec times[2] = {{1000, 5}, {1600000000, 123456789}};
    // Set after the content is written, which would renew the time. The nanoseconds show whether
    // the time is carried over in full.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // A second name for the same file tells replacing from overwriting: it keeps the old bytes
    // only if thin puts a new file in place.
    fs::create_hard_link(file, dir / "other name");
    const std::string before = readText(file);

    const auto slices = MachOFat::slices(file);
    ASSERT_TRUE(slices);
    const auto kept = MachOFat::keptSlice(*slices);
    ASSERT_TRUE(kept);
    MachOFat::thin(file, *kept);

    EXPECT_EQ(readText(file), armImage);
    struct stat after {};
    ASSERT_EQ(::lstat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 04751u);
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_gid, 5432u);
    EXPECT_EQ(after.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(after.st_mtim.tv_nsec, 123456789);
    // Zero-filled, because getxattr adds no end mark and the value is read as a C string below.
    char value[16] = {};
    EXPECT_EQ(::getxattr(file.c_str(), "user.com.apple.quarantine", value, sizeof value), 3);
    EXPECT_EQ(std::string(value), "q;1");
    EXPECT_EQ(readText(dir / "other name"), before); // another link keeps the old file
    // The two entries are the file and its second name, so no temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    // A slice the file no longer holds: a short read, the file unchanged, nothing left beside it.
    writeText(file, before);
    try {
        // The slice starts at 4096 and claims the whole file's length, so it ends 4096 bytes too
        // far. A quiet return would be a failure as well.
        MachOFat::thin(file, FatSlice{arm64, 4096, before.size(), 0});
        ADD_FAILURE() << "thinned past the end";
    } catch (const fs::filesystem_error& error) {
        // Reaching the end early sets no system error of its own, so thin has to report one, and
        // with the path of the file it was given.
        EXPECT_EQ(error.code().value(), EIO);
        EXPECT_EQ(error.path1(), file);
    }
    EXPECT_EQ(readText(file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    // A link is never thinned.
    fs::create_symlink(file, dir / "link");
    // The file holds its old bytes again and the slice fits them, so only the link can be the
    // cause.
    EXPECT_THROW(MachOFat::thin(dir / "link", *kept), fs::filesystem_error);
}

TEST(MachOFatTests, ThinningInAFolderTheUserCannotWriteFailsWithTheFilesPathAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir dir("locked");
    const fs::path file = dir / "Tool";
    const std::string bytes = MachOFixture::fat({{x86_64, 3, "xxxxxxxx"}, {arm64, 0, "aaaaaaaa"}}, false);
    writeText(file, bytes);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(file.c_str(), 0644);
    // The file can be read and the folder entered, so the refusal comes from writing into the
    // folder. The block answers 0 for the expected error, 2 for a different file error and 1 when
    // thinning went through.
    const auto status = testing::runAsNobody([&] {
        try {
            // With 4096-byte steps the second 8-byte image starts at 8192, so the slice itself is
            // right.
            MachOFat::thin(file, FatSlice{arm64, 8192, 8, 0});
        } catch (const fs::filesystem_error& error) {
            return error.code().value() == EACCES && error.path1() == file ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readText(file), bytes);
}

} // namespace
} // namespace kestrane
