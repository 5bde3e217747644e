#include "platform/AtomicFile.h"
#include "platform/PrivateFolder.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/ForeignFolders.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::ForeignFolders;
using testing::victimAccount;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// As the user, with another account's folder 0777 for the taking. What lies on the way (or at
// the suite's folder), what hold() answers, which folder it names, and that nothing was made in
// the victim.
TEST(PrivateFolder, UsesOnlyTheUsersOwnFolderOnAClosedWayAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    using Refusal = PrivateFolder::Refusal;
    const struct {
        const char* name;
        std::function<void(const ForeignFolders&)> plant;
        const char* asked;   // below the home
        Refusal refusal;     // none: held
        const char* refused; // below the dir, for a refusal
        const char* says;    // in the message
    } cases[] = {
        {"nothing there yet", [](const ForeignFolders&) {}, "share/Kestrane", Refusal::none, "", ""},
        {"the suite's folder a link to another account's folder",
         [](const ForeignFolders& h) { h.link(h.mine("share") / "Kestrane", h.victim); }, "share/Kestrane",
         Refusal::link, "home/share/Kestrane", "Verweis"},
        {"the suite's folder another account's own",
         [](const ForeignFolders& h) {
             fs::create_directories(h.mine("share") / "Kestrane");
             testing::giveTo(h.home / "share/Kestrane", victimAccount, 0777);
         },
         "share/Kestrane", Refusal::foreign, "home/share/Kestrane", "gehört einem anderen Benutzer"},
        {"a link on the way to another account's folder",
         [](const ForeignFolders& h) { h.link(h.mine(".local") / "share", h.victim); },
         ".local/share/Kestrane", Refusal::foreign, "victim", "gehört einem anderen Benutzer"},
        {"another account's link on the way",
         [](const ForeignFolders& h) {
             h.link(h.home / "share", h.mine("elsewhere"));
             ASSERT_EQ(::lchown((h.home / "share").c_str(), victimAccount, victimAccount), 0);
         },
         "share/Kestrane", Refusal::foreign, "home/share", "Der Verweis"},
        {"a folder on the way others may write", [](const ForeignFolders& h) { h.mine("share", 0777); },
         "share/Kestrane", Refusal::openToOthers, "home/share", "Andere Benutzer dürfen darin schreiben"},
        {"a folder on the way its group may write", [](const ForeignFolders& h) { h.mine("share", 0770); },
         "share/Kestrane", Refusal::openToOthers, "home/share", "Andere Benutzer dürfen darin schreiben"},
        // A dotfile manager's ~/.config: the user's link to the user's folder.
        {"the user's own linked folder on the way",
         [](const ForeignFolders& h) { h.link(h.home / ".config", h.mine("dotfiles/config", 0755)); },
         ".config/Kestrane", Refusal::none, "", ""},
        {"the user's relative link on the way",
         [](const ForeignFolders& h) {
             h.mine("dotfiles/config", 0755);
             h.link(h.home / ".config", "dotfiles/../dotfiles/config");
         },
         ".config/Kestrane", Refusal::none, "", ""},
        {"a file at the suite's folder",
         [](const ForeignFolders& h) {
             testing::writeText(h.mine("share") / "Kestrane", "kept");
             testing::giveTo(h.home / "share/Kestrane", testing::nobody().pw_uid, 0600);
         },
         "share/Kestrane", Refusal::notFolder, "home/share/Kestrane", "kein Ordner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ForeignFolders homes;
        c.plant(homes);
        const fs::path asked = homes.home / c.asked;
        const fs::path refused = homes.dir / c.refused;
        const auto status = testing::runAsNobody([&] {
            const PrivateFolder held = PrivateFolder::hold(asked, true);
            if (held.refusal() != c.refusal) return 10 + static_cast<int>(held.refusal());
            if (c.refusal == Refusal::none) return held.held() ? 0 : 2;
            if (held.held() || held.refused() != refused) return 3;
            return held.message().find(c.says) != std::string::npos &&
                           held.message().find(refused.string()) != std::string::npos
                       ? 0
                       : 4;
        });
        ASSERT_TRUE(status); // as root every owner would pass
        EXPECT_EQ(*status, 0);
        EXPECT_TRUE(fs::is_empty(homes.victim));
        if (c.refusal == Refusal::none) {
            EXPECT_EQ(modeOf(fs::canonical(asked)), 0700u);
        }
    }
}

TEST(PrivateFolder, ClosesTheUsersOwnOpenFolderAndReportsAMissingOneWithoutMakingIt) {
    const TempDir dir("private");
    const fs::path folder = dir / "data" / "Kestrane";
    const PrivateFolder missing = PrivateFolder::hold(folder, false);
    EXPECT_TRUE(missing.missing());
    EXPECT_FALSE(missing.held());
    EXPECT_EQ(missing.refusal(), PrivateFolder::Refusal::none);
    EXPECT_FALSE(fs::exists(dir / "data"));

    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    EXPECT_TRUE(PrivateFolder::hold(folder, false).held());
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(PrivateFolder::hold(dir / "data" / "missing", true).held());
    EXPECT_EQ(modeOf(dir / "data" / "missing"), 0700u);
}

// The suite's files are opened in the held folder only as regular files of the user.
TEST(PrivateFolder, OpensOnlyTheUsersOwnRegularFileAtTheName) {
    const TempDir dir("private");
    testing::writeText(dir / "own", "mine");
    testing::writeText(dir / "target", "theirs");
    fs::create_symlink(dir / "target", dir / "link");
    testing::writeText(dir / "foreign", "theirs");
    ASSERT_EQ(::chown((dir / "foreign").c_str(), victimAccount, victimAccount), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const PrivateFolder held = PrivateFolder::hold(dir.path(), false);
    ASSERT_TRUE(held.held());
    const int fd = PrivateFolder::openFile(held.fd(), "own", O_RDONLY);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(PrivateFolder::openFile(held.fd(), "link", O_RDONLY), -ELOOP);
    EXPECT_EQ(PrivateFolder::openFile(held.fd(), "link", O_RDWR | O_CREAT), -ELOOP);
    EXPECT_EQ(PrivateFolder::openFile(held.fd(), "foreign", O_RDONLY), -EPERM);
    EXPECT_EQ(PrivateFolder::openFile(held.fd(), "fifo", O_RDONLY), -EINVAL);
    EXPECT_EQ(PrivateFolder::openFile(held.fd(), "../own", O_RDONLY), -EINVAL);
    EXPECT_EQ(testing::readText(dir / "target"), "theirs");
}

// The writer writes in the folder it holds, whatever its path names by the time it commits, and
// replaces a link at the name rather than writing through it.
TEST(AtomicFile, WritesInTheHeldFolderAndReplacesALinkAtTheName) {
    const TempDir dir("atomic");
    fs::create_directories(dir / "held");
    fs::create_directories(dir / "elsewhere");
    testing::writeText(dir / "elsewhere" / "target", "theirs");
    fs::create_symlink(dir / "elsewhere" / "target", dir / "held" / "file.json");
    const PrivateFolder held = PrivateFolder::hold(dir / "held", false);
    ASSERT_TRUE(held.held());
    AtomicFile writer(held.fd(), "file.json", 0600);
    ASSERT_EQ(writer.error(), 0);
    EXPECT_EQ(writer.write("new"), 0);
    // The folder's name swapped for a link to another folder before the commit.
    fs::rename(dir / "held", dir / "moved");
    fs::create_directory_symlink(dir / "elsewhere", dir / "held");
    EXPECT_EQ(writer.commit(), 0);
    EXPECT_EQ(testing::readText(dir / "moved" / "file.json"), "new");
    EXPECT_FALSE(fs::is_symlink(dir / "moved" / "file.json"));
    EXPECT_EQ(testing::readText(dir / "elsewhere" / "target"), "theirs");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "moved"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), fs::directory_iterator()), 1);

    // A writer given up leaves the old file and no new one; so does a name that is no single name.
    {
        AtomicFile abandoned(held.fd(), "file.json", 0600);
        EXPECT_EQ(abandoned.write("lost"), 0);
    }
    EXPECT_EQ(AtomicFile(held.fd(), "../file.json", 0600).error(), EINVAL);
    EXPECT_EQ(testing::readText(dir / "moved" / "file.json"), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "moved"), fs::directory_iterator()), 1);
}

// A writer flushed ahead of its commit, for a last look at the name, leaves the old file in place
// until the commit; then the new bytes stand at the name, with the mode asked for.
TEST(AtomicFile, AFlushedWriterReplacesTheNameOnlyAtItsCommit) {
    const TempDir dir("flushed");
    fs::create_directories(dir / "held");
    testing::writeText(dir / "held" / "file", "old");
    const PrivateFolder held = PrivateFolder::hold(dir / "held", false);
    ASSERT_TRUE(held.held());
    AtomicFile writer(held.fd(), "file", 0600);
    ASSERT_EQ(writer.write("new"), 0);
    ASSERT_EQ(writer.flush(), 0);
    EXPECT_EQ(writer.fd(), -1);
    EXPECT_EQ(testing::readText(dir / "held" / "file"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "held"), fs::directory_iterator()), 2);
    EXPECT_EQ(writer.commit(), 0);
    EXPECT_EQ(testing::readText(dir / "held" / "file"), "new");
    EXPECT_EQ(fs::status(dir / "held" / "file").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "held"), fs::directory_iterator()), 1);
    EXPECT_EQ(writer.commit(), EBADF);
}

} // namespace
} // namespace kestrane
