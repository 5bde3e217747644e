#include "platform/PrivateFolder.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// What lies at the name before, and what the folder's name and a folder behind a link are after.
TEST(PrivateFolder, MakesOrClosesTheUsersOwnFolderAndNothingBehindALink) {
    const struct {
        const char* name;
        std::function<void(const fs::path&, const fs::path&)> plant; // at the name, beside it
        int answer;
        mode_t after; // of the name itself (a link's target for a link)
        bool isLink;
    } cases[] = {
        {"missing with its parents", [](const fs::path&, const fs::path&) {}, 0, 0700, false},
        {"open folder of an earlier version",
         [](const fs::path& at, const fs::path&) {
             fs::create_directories(at);
             ::chmod(at.c_str(), 0755);
         },
         0, 0700, false},
        {"folder open to its group only",
         [](const fs::path& at, const fs::path&) {
             fs::create_directories(at);
             ::chmod(at.c_str(), 0770);
         },
         0, 0700, false},
        // The user's own link (a folder kept elsewhere) is used, but what it leads to is not changed.
        {"link to an open folder",
         [](const fs::path& at, const fs::path& beside) {
             fs::create_directories(beside / "elsewhere");
             ::chmod((beside / "elsewhere").c_str(), 0755);
             fs::create_directories(at.parent_path());
             fs::create_directory_symlink(beside / "elsewhere", at);
         },
         0, 0755, true},
        {"file at the name", [](const fs::path& at, const fs::path&) { testing::writeText(at, "kept"); },
         ENOTDIR, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir("private");
        const fs::path folder = dir / "data" / "share" / "Kestrane";
        c.plant(folder, dir.path());
        EXPECT_EQ(PrivateFolder::ensure(folder), c.answer);
        if (c.answer != 0) {
            EXPECT_EQ(testing::readText(folder), "kept");
            continue;
        }
        EXPECT_EQ(fs::is_symlink(folder), c.isLink);
        EXPECT_EQ(modeOf(c.isLink ? dir / "elsewhere" : folder), c.after);
    }
}

TEST(PrivateFolder, AFolderOfAnotherUserStaysAsItIsAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    const TempDir dir("private");
    const fs::path folder = dir / "Kestrane";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(::chown(folder.c_str(), testing::nobody().pw_uid, testing::nobody().pw_gid), 0);
    EXPECT_EQ(PrivateFolder::ensure(folder), 0);
    EXPECT_EQ(modeOf(folder), 0755u);
}

} // namespace
} // namespace kestrane
