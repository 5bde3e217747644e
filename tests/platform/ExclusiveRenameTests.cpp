#include "platform/ExclusiveRename.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/PlacedEntry.h"
#include "tests/fixtures/RefusedSystemCall.h"
#include "tests/fixtures/TempDir.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kestrane::renameExclusively;
using kestrane::renameExclusivelyAt;
using kestrane::testing::describeEntry;
using kestrane::testing::EntryKind;
using kestrane::testing::nameOf;
using kestrane::testing::placeEntry;
using kestrane::testing::readText;
using kestrane::testing::RefusedSystemCall;
using kestrane::testing::runRefusing;
using kestrane::testing::TempDir;
using kestrane::testing::writeText;

// Where the file system takes the flag and where it refuses it (and the fallback moves): whatever
// lies at the target, also when it appears only while the move runs, is never replaced.
TEST(ExclusiveRename, NeverReplacesTheTargetWithOrWithoutTheFlag) {
    struct Case {
        const char* name;
        bool flagRefused;
        bool folder;          // a folder is moved, not a file
        bool targetBefore;    // the target is occupied from the start
        bool targetMeanwhile; // the target appears between the caller's look and the move
        int expected;
    };
    const Case cases[] = {
        {"flag, free target", false, false, false, false, 0},
        {"flag, occupied target", false, false, true, false, EEXIST},
        {"flag, folder", false, true, false, false, 0},
        {"no flag, free target", true, false, false, false, 0},
        {"no flag, occupied target", true, false, true, false, EEXIST},
        {"no flag, target appears meanwhile", true, false, false, true, EEXIST},
        // No way to move a folder without the risk: it stays, with the flag's refusal as the answer.
        {"no flag, folder", true, true, false, false, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("rename");
        const fs::path from = dir / "from";
        const fs::path to = dir / "to";
        if (c.folder)
            writeText(from / "inside", "moved");
        else
            writeText(from, "moved");
        if (c.targetBefore) writeText(to, "kept");

        const auto move = [&] {
            const int result = renameExclusively(from, to);
            if (result != c.expected) return "answered " + std::to_string(result);
            return std::string();
        };
        std::string failure;
        if (c.flagRefused) {
            RefusedSystemCall refused{SYS_renameat2, EINVAL, std::nullopt, nullptr};
            if (c.targetMeanwhile)
                refused.before = [](const std::array<std::uint64_t, 6>& arguments) {
                    writeText(reinterpret_cast<const char*>(arguments[3]), "kept");
                };
            failure = runRefusing(refused, move);
        } else {
            failure = move();
        }
        EXPECT_EQ(failure, "");

        const auto content = [&](const fs::path& place) {
            return readText(c.folder ? place / "inside" : place);
        };
        if (c.expected == 0) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(from)));
            EXPECT_EQ(content(to), "moved");
        } else {
            EXPECT_EQ(content(from), "moved");
            if (c.targetBefore || c.targetMeanwhile) {
                EXPECT_EQ(readText(to), "kept");
            }
        }
    }
}

// Between held folders, with the flag and where it is refused: a free target gets the entry just as
// it was (a link stays a link, never followed), anything at the target stays and refuses. The target
// folder is moved away once held, and a link to elsewhere planted at its old path is never entered.
TEST(ExclusiveRename, BetweenHeldFoldersMovesEveryEntryAsItIsAndReplacesNothing) {
    const EntryKind sources[] = {EntryKind::file, EntryKind::folder, EntryKind::linkToFile,
                                 EntryKind::danglingLink};
    const EntryKind targets[] = {EntryKind::none, EntryKind::file, EntryKind::folder, EntryKind::linkToFile,
                                 EntryKind::danglingLink};
    for (const bool flagRefused : {false, true})
        for (const EntryKind source : sources)
            for (const EntryKind target : targets) {
                SCOPED_TRACE(std::string(nameOf(source)) + " onto " + nameOf(target) +
                             (flagRefused ? ", flag refused" : ""));
                TempDir dir("held");
                placeEntry(dir / "a/entry", source, "moved", dir / "pointed/moved");
                fs::create_directories(dir / "b");
                placeEntry(dir / "b/entry", target, "kept", dir / "pointed/kept");
                fs::create_directories(dir / "elsewhere");
                const int from = ::open((dir / "a").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                const int to = ::open((dir / "b").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                ASSERT_GE(from, 0);
                ASSERT_GE(to, 0);
                fs::rename(dir / "b", dir / "b-held");
                fs::create_directory_symlink(dir / "elsewhere", dir / "b");
                const std::string sourceBefore = describeEntry(dir / "a/entry");
                const std::string targetBefore = describeEntry(dir / "b-held/entry");

                // A folder cannot be linked, so without the flag it stays where it is.
                const int expected = target != EntryKind::none                    ? EEXIST
                                     : flagRefused && source == EntryKind::folder ? EINVAL
                                                                                  : 0;
                const auto move = [&] {
                    const int result = renameExclusivelyAt(from, "entry", to, "entry");
                    return result == expected ? std::string() : "answered " + std::to_string(result);
                };
                EXPECT_EQ(
                    flagRefused
                        ? runRefusing({SYS_renameat2, EINVAL, std::pair{4, RENAME_NOREPLACE}, nullptr}, move)
                        : move(),
                    "");
                if (expected == 0) {
                    EXPECT_EQ(describeEntry(dir / "a/entry"), "none");
                    EXPECT_EQ(describeEntry(dir / "b-held/entry"), sourceBefore);
                } else {
                    EXPECT_EQ(describeEntry(dir / "a/entry"), sourceBefore);
                    EXPECT_EQ(describeEntry(dir / "b-held/entry"), targetBefore);
                }
                EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
                ::close(from);
                ::close(to);
            }
}
