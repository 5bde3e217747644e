/*
 * Checks replacing a file by rename from three sides: what may stand at the target, what a
 * concurrent reader sees, and which folder is flushed afterwards. Both ways in are covered where
 * it matters, one taking plain paths and one taking held folder descriptors with names relative to
 * them. Each case works in a temporary folder of its own. The flush checks make fsync fail on
 * purpose and record the folder behind its descriptor, so they show both where the flush goes and
 * that its failure is not reported.
 */
#include "platform/AtomicReplace.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/PlacedEntry.h"
#include "tests/fixtures/RefusedSystemCall.h"
#include "tests/fixtures/TempDir.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::describeEntry;
using testing::EntryKind;
using testing::nameOf;
using testing::placeEntry;
using testing::readText;
using testing::RefusedSystemCall;
using testing::runRefusing;
using testing::TempDir;
using testing::writeText;

// The inode of the entry itself, since lstat does not follow a link; 0 stands for a failed look.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// By path and between held folders, flushed or not: the new file itself takes the place of whatever
// file or link stood there (a link is replaced, the file behind it untouched); a folder there refuses.
TEST(AtomicReplace, PutsTheNewFileInThePlaceOfAnyFileOrLinkButNoFolder) {
    const EntryKind targets[] = {EntryKind::none, EntryKind::file, EntryKind::folder, EntryKind::linkToFile,
                                 EntryKind::danglingLink};
    // Two ways in, two flush modes and five targets make 20 combinations, each in a fresh folder.
    for (const bool held : {false, true})
        for (const FolderFlush flush : {FolderFlush::none, FolderFlush::afterRename})
            for (const EntryKind target : targets) {
                SCOPED_TRACE(std::string("onto ") + nameOf(target) + (held ? ", held" : ", by path") +
                             (flush == FolderFlush::afterRename ? ", flushed" : ""));
                TempDir dir("replace");
                writeText(dir / "new/.file.tmp", "new");
                placeEntry(dir / "old/file", target, "old", dir / "pointed");
                // The destination folder must exist even when nothing was placed in it, because a
                // rename does not create it.
                fs::create_directories(dir / "old");
                // Taken before the move: a rename keeps the inode, while a copy would show up as a
                // different one.
                const ino_t written = inodeOf(dir / "new/.file.tmp");
                const std::string targetBefore = describeEntry(dir / "old/file");

                int result = -1;
                if (held) {
                    // O_PATH descriptors can serve as the base of relative names, but fsync
                    // refuses them with EBADF, so the flushed cases also cover held folders that
                    // cannot be flushed directly.
                    const int from = ::open((dir / "new").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                    const int to = ::open((dir / "old").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                    result = replaceAtomicallyAt(from, ".file.tmp", to, "file", flush);
                    ::close(from);
                    ::close(to);
                } else {
                    result = replaceAtomically(dir / "new/.file.tmp", dir / "old/file", flush);
                }

                // A refusal must leave both sides as they were: the folder at the target and the
                // temporary file with its text.
                if (target == EntryKind::folder) {
                    EXPECT_EQ(result, EISDIR);
                    EXPECT_EQ(describeEntry(dir / "old/file"), targetBefore);
                    EXPECT_EQ(readText(dir / "new/.file.tmp"), "new");
                    continue;
                }
                EXPECT_EQ(result, 0);
                EXPECT_EQ(describeEntry(dir / "old/file"), "file:new");
                EXPECT_EQ(inodeOf(dir / "old/file"), written) << "renamed, not copied";
                EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "new/.file.tmp")));
                // Writing through the link instead of replacing it would have changed this text.
                if (target == EntryKind::linkToFile) {
                    EXPECT_EQ(readText(dir / "pointed"), "old");
                }
            }
}

// A reader that opens the file over and over while it is replaced finds it every time, whole: the
// old bytes or the new, never no file and never a mix.
TEST(AtomicReplace, AReaderAlwaysFindsOneWholeFile) {
    TempDir dir("readers");
    const fs::path file = dir / "document";
    // The texts have equal length but differ in every byte, so any mixture or shortened read
    // equals neither of them.
    const std::string first(64 * 1024, 'a');
    const std::string second(64 * 1024, 'b');
    writeText(file, first);
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                ++missing;
                continue;
            }
            ::close(fd);
            // This opens the name a second time and may meet a newer file than the open above;
            // either whole text counts as right.
            const std::string seen = readText(file);
            if (seen != first && seen != second) ++torn;
        }
    });
    for (int round = 0; round < 300; ++round) {
        const fs::path temporary = dir / (".document." + std::to_string(round));
        // Round 0 writes the second text over the first, so every round changes the content. The
        // last round, 299, is odd and leaves the first text, which the final check expects.
        writeText(temporary, round % 2 == 0 ? second : first);
        ASSERT_EQ(replaceAtomically(temporary, file, FolderFlush::none), 0);
    }
    // Must be set before the join, since the reader loops until it sees it.
    done = true;
    reader.join();
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(readText(file), first);
}

// The folder flushed after the rename is the one that now holds the new name, however it was named;
// a refused flush leaves the rename standing and answers success. No flush is asked, none is made.
TEST(AtomicReplace, FlushesTheFolderThatHoldsTheNewName) {
    struct Case {
        const char* name;
        const char* folder; // held, else the path form relative to the working folder
        const char* target;
        const char* flushed; // the folder below the test's own, empty for none
        FolderFlush flush;
    };
    const Case cases[] = {
        {"path, in a folder", nullptr, "a/sub/file", "a/sub", FolderFlush::afterRename},
        {"path, bare name", nullptr, "file", ".", FolderFlush::afterRename},
        {"held folder", "a", "file", "a", FolderFlush::afterRename},
        {"held folder, a name below it", "a", "sub/file", "a/sub", FolderFlush::afterRename},
        {"no flush asked", "a", "file", "", FolderFlush::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("flush");
        fs::create_directories(dir / "a/sub");
        writeText(dir / ".new", "new");
        // The links in /proc/self/fd give resolved paths, so the root must be resolved too, or the
        // relative paths below would not match the table.
        const fs::path root = fs::canonical(dir.path());

        std::mutex lock;
        std::vector<std::string> flushed;
        // Each fsync is answered with EIO, so a result of 0 in the flushing cases means the failed
        // flush was passed over.
        RefusedSystemCall refused{
            SYS_fsync, EIO, std::nullopt, [&](const std::array<std::uint64_t, 6>& arguments) {
                std::error_code error;
                // The first argument of fsync is the descriptor, and its link here names the
                // folder it was opened on.
                const fs::path held =
                    fs::read_symlink("/proc/self/fd/" + std::to_string(arguments[0]), error);
                const std::lock_guard guard(lock);
                // Relative to the root, the root itself becomes "." and its subfolder "a/sub", the
                // forms used in the table.
                flushed.push_back(held.lexically_relative(root).string());
            }};
        const std::string failure = runRefusing(refused, [&] {
            // The table's names are relative, so the working folder has to be the test's own
            // before any of them is used.
            if (::chdir(root.c_str()) != 0) return std::string("chdir");
            int result = -1;
            if (c.folder) {
                const int from = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
                const int to = ::open(c.folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
                result = replaceAtomicallyAt(from, ".new", to, c.target, c.flush);
                ::close(from);
                ::close(to);
            } else {
                result = replaceAtomically(".new", c.target, c.flush);
            }
            if (result != 0) return "answered " + std::to_string(result);
            const std::lock_guard guard(lock);
            std::string seen;
            for (const std::string& folder : flushed)
                seen += folder + ";";
            // Exactly one flush is accepted: "a/sub;" passes for the first case, while
            // "a/sub;a/sub;" or a flush of "a;" is returned as a failure. An empty answer means
            // success.
            return seen == (*c.flushed ? std::string(c.flushed) + ";" : std::string()) ? std::string()
                                                                                       : "flushed " + seen;
        });
        EXPECT_EQ(failure, "");
        // For the held folder "a" with the name "sub/file" this is a/sub/file below the test's
        // folder.
        const fs::path placed = c.folder ? dir / c.folder / c.target : dir / c.target;
        EXPECT_EQ(readText(placed), "new");
    }
}

} // namespace
} // namespace kestrane
