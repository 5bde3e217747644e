/*
 * Checks how FolderReader turns one path, or the contents of an open folder, into FolderEntry
 * records, and what CloneInfo says about blocks shared between files. Expected values come from
 * lstat, from files the test has just written, or from a canned clone reader, so most checks do
 * not depend on the file system. A folder carries its name, while a file's stays empty unless
 * details are asked for. Tests that need /proc, tmpfs or cloning skip themselves where it is
 * absent.
 */
#include "engine/foundation/FolderReader.h"
#include "tests/fixtures/TempDir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kestrane::FolderEntry;
using kestrane::FolderReader;
using kestrane::testing::TempDir;

TEST(FolderReader, EntryDescribesFilesFoldersAndLinksWithoutFollowing) {
    TempDir dir;
    std::ofstream(dir / "file.bin") << std::string(5000, 'k');
    fs::create_hard_link(dir / "file.bin", dir / "second");
    fs::create_directories(dir / "folder");
    fs::create_symlink(dir / "folder", dir / "link");
    FolderReader reader(FolderReader::defaultBufferSize, false);

    struct stat st {};
    ASSERT_EQ(::lstat((dir / "file.bin").c_str(), &st), 0);
    const auto file = reader.entry(dir / "file.bin");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, FolderEntry::Kind::file);
    // Left empty by this reader, which was made without details. The folder below does get its
    // name.
    EXPECT_EQ(file->name, "");
    EXPECT_EQ(file->linkCount, 2u);
    // st_blocks is in units of 512 bytes, so this is space on disk and not the 5000 bytes of
    // length.
    EXPECT_EQ(file->allocatedSize, st.st_blocks * 512);
    EXPECT_EQ(file->device, st.st_dev);
    EXPECT_EQ(file->inode, st.st_ino);
    EXPECT_FALSE(file->isUnreadable);

    const auto folder = reader.entry(dir / "folder");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->kind, FolderEntry::Kind::folder);
    EXPECT_EQ(folder->name, "folder");
    EXPECT_FALSE(folder->isMountPoint);

    const auto link = reader.entry(dir / "link");
    ASSERT_TRUE(link);
    // The link leads to a folder, so a reader that followed it would report a folder here.
    EXPECT_EQ(link->kind, FolderEntry::Kind::other);
    EXPECT_EQ(link->name, "");

    EXPECT_FALSE(reader.entry(dir / "missing"));
}

TEST(FolderReader, MarksMountPoints) {
    FolderReader reader(FolderReader::defaultBufferSize, true);
    // On Linux /proc is normally a file system of its own, which gives a mount point without
    // having to mount one.
    const auto proc = reader.entry("/proc");
    if (!proc) GTEST_SKIP() << "no /proc here";
    EXPECT_TRUE(proc->isMountPoint);
    EXPECT_EQ(proc->name, "proc");
}

TEST(FolderReader, ReadsAWholeFolderKeepingFolderNamesAsTheyAre) {
    TempDir dir;
    std::ofstream(dir / "file.bin") << "x";
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "\xff-not-utf8");
    fs::create_symlink("file.bin", dir / "link");
    for (int i = 0; i < 300; ++i)
        std::ofstream(dir / ("many-" + std::to_string(i)));

    FolderReader reader(4096, false); // small buffer: several reads per folder
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::map<std::string, FolderEntry::Kind> folders;
    int files = 0, others = 0;
    EXPECT_TRUE(reader.read(fd, [&](const FolderEntry& entry) {
        EXPECT_FALSE(entry.isUnreadable);
        if (entry.kind == FolderEntry::Kind::folder)
            folders[entry.name] = entry.kind;
        else if (entry.kind == FolderEntry::Kind::file)
            files += entry.name.empty() ? 1 : 1000;
        else
            others += 1;
    }));
    ::close(fd);
    // Just the two made above: the "." and ".." that a folder also lists must not reach the
    // callback, or they would be counted here.
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_TRUE(folders.count("sub"));
    EXPECT_TRUE(folders.count("\xff-not-utf8")) << "a folder's name must reopen it";
    // file.bin and the 300 numbered files. A file that arrived with a name would have added 1000,
    // so this also proves that the names were left empty.
    EXPECT_EQ(files, 301);
    EXPECT_EQ(others, 1);
}

TEST(FolderReader, FillsCloneFactsFromItsReaderAndTimesWhenAsked) {
    TempDir dir;
    std::ofstream(dir / "shared.bin") << std::string(9000, 's');
    fs::create_directories(dir / "sub");
    // Answers with fixed numbers, so the test needs no file system that can clone. It matches the
    // end of the name, which works for a bare name and for a full path.
    const kestrane::CloneInfo::Reader clones = [](int,
                                                  const char* name) -> std::optional<kestrane::CloneInfo> {
        if (std::string_view(name).ends_with("shared.bin"))
            return kestrane::CloneInfo{4096, 0, kestrane::CloneInfo::mayShareBlocks, 1};
        return std::nullopt;
    };
    FolderReader reader(FolderReader::defaultBufferSize, clones, FolderReader::Details{true, true});
    const auto file = reader.entry(dir / "shared.bin");
    ASSERT_TRUE(file);
    // The canned 4096 and not a figure worked out from the 9000 bytes, which shows that the entry
    // takes its clone facts from the reader it was given.
    EXPECT_EQ(file->privateSize, 4096);
    EXPECT_EQ(file->cloneCount, 1u);
    // Masked, so that other bits in extFlags cannot fail the check.
    EXPECT_EQ(file->extFlags & kestrane::CloneInfo::mayShareBlocks, kestrane::CloneInfo::mayShareBlocks);
    EXPECT_EQ(file->logicalSize, 9000);
    EXPECT_EQ(file->name, "shared.bin");
    ASSERT_TRUE(file->modified);
    // last_write_time uses the file clock; it is converted to system time before the two are
    // compared.
    EXPECT_EQ(*file->modified, fs::file_time_type::clock::to_sys(fs::last_write_time(dir / "shared.bin")));
    EXPECT_TRUE(file->accessed);

    // Without sharing nothing of the kind is read, and times only when asked for.
    FolderReader plain(FolderReader::defaultBufferSize, false);
    const auto bare = plain.entry(dir / "shared.bin");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->privateSize, 0);
    EXPECT_EQ(bare->cloneCount, 0u);
    EXPECT_EQ(bare->extFlags & kestrane::CloneInfo::mayShareBlocks, 0u);
    EXPECT_FALSE(bare->modified);
}

TEST(CloneInfo, ReadsNothingOfLinksFifosAndFileSystemsWithoutExtentMaps) {
    TempDir dir;
    std::ofstream(dir / "file") << std::string(5000, 'f');
    fs::create_symlink(dir / "file", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(kestrane::CloneInfo::read(dir / "link")) << "a link is examined itself, never its target";
    // A plain open of a FIFO for reading waits for a writer. None ever comes here, so such an open
    // would hang the test.
    EXPECT_FALSE(kestrane::CloneInfo::read(dir / "fifo")) << "and a FIFO neither blocks nor answers";
    EXPECT_FALSE(kestrane::CloneInfo::read(dir / "missing"));

    // A file of its own, where the file system keeps an extent map: no shared blocks.
    if (const auto own = kestrane::CloneInfo::read(dir / "file")) {
        EXPECT_FALSE(own->isClone());
        EXPECT_EQ(own->referenceCount, 1u);
        EXPECT_GT(own->privateSize, 0);
    }

    const fs::path shm = "/dev/shm";
    struct statfs info {};
    if (::statfs(shm.c_str(), &info) != 0 || info.f_type != TMPFS_MAGIC)
        GTEST_SKIP() << "no tmpfs at /dev/shm; the file system without extent maps is not tested";
    // The process id keeps test runs going on at the same time from sharing a file, since /dev/shm
    // is common to them all.
    const fs::path onTmpfs = shm / ("kestrane-clone-" + std::to_string(::getpid()));
    std::ofstream(onTmpfs) << "data";
    EXPECT_FALSE(kestrane::CloneInfo::read(onTmpfs));
    // Reached even when the expectation above fails, because EXPECT does not leave the test, so no
    // file stays behind.
    fs::remove(onTmpfs);
}

TEST(CloneInfo, ReflinkedCopiesShareBlocksWhereTheFileSystemCanClone) {
    TempDir dir;
    std::ofstream(dir / "original") << std::string(256 * 1024, 'o');
    const int from = ::open((dir / "original").c_str(), O_RDONLY | O_CLOEXEC);
    const int to = ::open((dir / "copy").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    // Makes the copy refer to the original's blocks without writing any data. A file system that
    // cannot do this returns an error, and the test is skipped.
    const int cloned = ::ioctl(to, FICLONE, from);
    ::close(from);
    ::close(to);
    if (cloned != 0) GTEST_SKIP() << "this file system cannot clone (" << std::strerror(errno) << ")";
    const auto original = kestrane::CloneInfo::read(dir / "original");
    const auto copy = kestrane::CloneInfo::read(dir / "copy");
    // Both must hold a value before either is dereferenced below.
    ASSERT_TRUE(original && copy);
    EXPECT_TRUE(original->isClone());
    EXPECT_TRUE(copy->isClone());
    EXPECT_EQ(copy->cloneID, 0u) << "no clone families are named here";
    // All the copy's blocks belong to the original as well, so none would be freed by deleting the
    // copy alone.
    EXPECT_EQ(copy->privateSize, 0);
}
