#include "platform/ExclusiveRename.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/RefusedSystemCall.h"
#include "tests/fixtures/TempDir.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/syscall.h>

namespace fs = std::filesystem;
using kestrane::renameExclusively;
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
