#include "platform/Trash.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using kestrane::testing::nobody;
using kestrane::testing::runAsNobody;
using kestrane::testing::TempDir;

// Sets XDG_DATA_HOME for one test and puts the old value back.
class DataHome {
public:
    explicit DataHome(const char* value) {
        if (const char* old = std::getenv("XDG_DATA_HOME")) {
            saved_ = old;
        }
        if (value != nullptr) {
            setenv("XDG_DATA_HOME", value, 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }
    ~DataHome() {
        if (saved_) {
            setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }

private:
    std::optional<std::string> saved_;
};

TEST(TrashTest, HomeTrashFollowsAnAbsoluteDataHomeOnly) {
    {
        DataHome env("/data/home");
        EXPECT_EQ(Trash::homeTrash("/home/u"), "/data/home/Trash");
    }
    for (const char* ignored : {"", "relative/share"}) {
        DataHome env(ignored);
        EXPECT_EQ(Trash::homeTrash("/home/u"), "/home/u/.local/share/Trash") << ignored;
    }
    DataHome unset(nullptr);
    EXPECT_EQ(Trash::homeTrash("/home/u"), "/home/u/.local/share/Trash");
}

TEST(TrashTest, EncodesEverythingButUnreservedCharactersAndSlashes) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/a-b_c.d~e", "/home/u/a-b_c.d~e"}, {"/x/it's here", "/x/it%27s%20here"},
        {"/x/100%\"#?", "/x/100%25%22%23%3F"},      {"/x/ä", "/x/%C3%A4"},
        {"/x/new\nline", "/x/new%0Aline"},
    };
    for (const auto& [path, encoded] : cases) {
        EXPECT_EQ(Trash::encodePath(path), encoded);
    }
}

TEST(TrashTest, VolumeTrashUsesTheSharedTrashOnlyWhenItIsARealStickyFolder) {
    const uid_t uid = ::getuid();
    const std::string own = ".Trash-" + std::to_string(uid);

    TempDir sticky;
    fs::create_directory(sticky / ".Trash");
    ::chmod((sticky / ".Trash").c_str(), 01777);
    EXPECT_EQ(Trash::volumeTrash(sticky.path(), uid), sticky / ".Trash" / std::to_string(uid));

    TempDir notSticky;
    fs::create_directory(notSticky / ".Trash");
    ::chmod((notSticky / ".Trash").c_str(), 0777);
    EXPECT_EQ(Trash::volumeTrash(notSticky.path(), uid), notSticky / own);
    EXPECT_FALSE(fs::exists(notSticky / ".Trash" / std::to_string(uid)));

    TempDir linked;
    fs::create_symlink(sticky / ".Trash", linked / ".Trash");
    EXPECT_EQ(Trash::volumeTrash(linked.path(), uid), linked / own);

    TempDir planted;
    fs::create_directory(planted / "elsewhere");
    fs::create_symlink(planted / "elsewhere", planted / own);
    EXPECT_EQ(Trash::volumeTrash(planted.path(), uid), std::nullopt);

    struct stat st {};
    ASSERT_EQ(::lstat((notSticky / own).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(TrashTest, ARenameRefusedForPermissionsRemovesItsInfoFileAgainAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    const passwd& other = nobody();
    TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directories(data);
    ASSERT_EQ(::chown(data.c_str(), other.pw_uid, other.pw_gid), 0);
    // The item's folder belongs to root: the other user can write the Trash but not take the item.
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    std::ofstream(locked / "victim") << "stays";
    DataHome env(data.c_str());

    const auto status = runAsNobody([&] {
        try {
            Trash::moveToTrash(locked / "victim", dir / "home");
            return 11;
        } catch (const TrashError& error) {
            return error.code() == EACCES ? 0 : 12;
        }
    });
    ASSERT_TRUE(status); // must not pass as root
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(fs::exists(locked / "victim"));
    EXPECT_TRUE(fs::exists(data / "Trash" / "info")); // the Trash was there to take the info file
    EXPECT_TRUE(fs::is_empty(data / "Trash" / "info"));
    EXPECT_TRUE(fs::is_empty(data / "Trash" / "files"));
}

TEST(TrashEmpty, RemovesItemsAndTheirRecordsWithoutFollowingLinks) {
    TempDir dir;
    const fs::path bin = dir / "Trash";
    fs::create_directories(bin / "files/folder");
    fs::create_directories(bin / "info");
    std::ofstream(dir / "outside.txt") << "keep";
    fs::create_symlink(dir / "outside.txt", bin / "files/folder/link");
    fs::create_symlink(dir.path(), bin / "files/linked");
    std::ofstream(bin / "info/folder.trashinfo") << "[Trash Info]\n";
    std::ofstream(bin / "info/linked.trashinfo") << "[Trash Info]\n";
    std::ofstream(bin / "directorysizes") << "4096 1700000000 folder\n";

    const auto emptied = Trash::empty({bin, std::nullopt});
    EXPECT_EQ(emptied.removed, 2u);
    EXPECT_EQ(emptied.failed, 0u);
    EXPECT_TRUE(fs::is_empty(bin / "files"));
    EXPECT_TRUE(fs::is_empty(bin / "info"));
    EXPECT_FALSE(fs::exists(bin / "directorysizes"));
    EXPECT_TRUE(fs::exists(dir / "outside.txt"));

    // A bin that is itself a link is not touched.
    fs::create_directories(dir / "real/files/x");
    fs::create_symlink(dir / "real", dir / "bin-link");
    EXPECT_EQ(Trash::empty({dir / "bin-link", std::nullopt}).removed, 0u);
    EXPECT_TRUE(fs::exists(dir / "real/files/x"));
}

} // namespace
} // namespace kestrane
