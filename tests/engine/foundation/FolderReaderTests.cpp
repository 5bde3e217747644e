#include "engine/foundation/FolderReader.h"
#include "tests/fixtures/TempDir.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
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
    EXPECT_EQ(file->name, "");
    EXPECT_EQ(file->linkCount, 2u);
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
    EXPECT_EQ(link->kind, FolderEntry::Kind::other);
    EXPECT_EQ(link->name, "");

    EXPECT_FALSE(reader.entry(dir / "missing"));
}

TEST(FolderReader, MarksMountPoints) {
    FolderReader reader(FolderReader::defaultBufferSize, true);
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
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_TRUE(folders.count("sub"));
    EXPECT_TRUE(folders.count("\xff-not-utf8")) << "a folder's name must reopen it";
    EXPECT_EQ(files, 301);
    EXPECT_EQ(others, 1);
}
