/*
 * Runs LocalFile against real files, folders, links and FIFOs made in a temporary folder, and
 * checks which paths it opens and with which refusal it turns the others away. Most checks go
 * through openDescriptor, whose result refusalOf turns into an optional refusal, closing the
 * descriptor on success; status, contents and open are held to the same cases beside it. Two tests
 * pass in their own opening step or their own test for dataless files, so that a swap or an
 * evicted file can be staged at will. The tests on links build whole trees whose ownership decides
 * the outcome, so owners and modes must be set before the first opening.
 */
#include "engine/foundation/LocalFile.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kestrane::LocalFile;
using kestrane::testing::TempDir;
using Refusal = LocalFile::Refusal;

namespace {

// The iterator holds a descriptor on the folder it lists, so the count includes one of its own. It
// does so on each call, which makes the difference between two counts exact though a single count
// is not.
int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The unnamed stream is destroyed at the end of the statement, so the bytes are written out and
// the file closed before the caller looks at its size or counts descriptors. An existing file is
// cut to nothing first.
void writeSized(const fs::path& file, std::size_t bytes) {
    std::ofstream(file) << std::string(bytes, 'x');
}

// An empty answer means the file was opened. The descriptor is closed here, so openings that
// succeed don't disturb the counts the tests compare.
std::optional<Refusal> refusalOf(const std::variant<int, Refusal>& opened) {
    if (const int* fd = std::get_if<int>(&opened)) {
        ::close(*fd);
        return std::nullopt;
    }
    return std::get<Refusal>(opened);
}

} // namespace

TEST(LocalFile, OpensOnlyLocalRegularFilesWithinTheLimit) {
    TempDir dir;
    writeSized(dir / "ten", 10);
    writeSized(dir / "empty", 0);
    // The link leads to a file that opens by its own name, so its refusal can come from nothing
    // but the link.
    fs::create_symlink(dir / "ten", dir / "link");
    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::int64_t maximum;
        // Empty when the opening must succeed.
        std::optional<Refusal> refusal;
    };
    // The limit is inclusive: ten bytes open at a maximum of 10 and are refused at 9, and an empty
    // file passes a maximum of 0. The other kinds run without a limit, so that size can't be what
    // refuses them. A link and a missing file report the system's error, while a folder and a FIFO
    // get notLocal.
    const Case cases[] = {
        {"ten", 10, std::nullopt},
        {"ten", 9, Refusal::tooLarge()},
        {"empty", 0, std::nullopt},
        {"link", LocalFile::noLimit, Refusal::cannotOpen(ELOOP)},
        {"folder", LocalFile::noLimit, Refusal::notLocal()},
        {"fifo", LocalFile::noLimit, Refusal::notLocal()},
        {"missing", LocalFile::noLimit, Refusal::cannotOpen(ENOENT)},
    };
    const int before = openDescriptors();
    for (const auto& c : cases)
        EXPECT_EQ(refusalOf(LocalFile::openDescriptor(dir / c.name, c.maximum)), c.refusal) << c.name;
    // Successful openings were closed by refusalOf, so a higher count would mean that a refused
    // file had left its descriptor behind.
    EXPECT_EQ(openDescriptors(), before);

    EXPECT_TRUE(LocalFile::status(dir / "ten"));
    EXPECT_EQ(LocalFile::status(dir / "ten")->size, 10);
    EXPECT_FALSE(LocalFile::status(dir / "link"));
    EXPECT_FALSE(LocalFile::status(dir / "fifo"));
    EXPECT_EQ(LocalFile::contents(dir / "ten", 10), std::vector<std::uint8_t>(10, 'x'));
    // One byte over the maximum gives no content at all, not the first nine bytes.
    EXPECT_FALSE(LocalFile::contents(dir / "ten", 9));
    EXPECT_FALSE(LocalFile::contents(dir / "empty", 10)) << "reading to the end at once answers nothing";
    EXPECT_TRUE(LocalFile::open(dir / "empty"));
}

TEST(LocalFile, RefusesContentThatIsElsewhere) {
    TempDir dir;
    writeSized(dir / "evicted", 10);
    const auto evicted = LocalFile::status(dir / "evicted");
    ASSERT_TRUE(evicted);
    // Picks out this one file by device and inode, so it stands for a file whose content is
    // elsewhere. The device arrives unsigned while the identity keeps it signed, hence the cast.
    const auto isDataless = [&](std::uint64_t device, std::uint64_t inode) {
        return static_cast<std::int64_t>(device) == evicted->identity.device &&
               inode == evicted->identity.inode;
    };
    // The maximum of 100 is well above the ten bytes, which leaves the dataless answer as the
    // reason for the refusal.
    EXPECT_EQ(refusalOf(LocalFile::openDescriptor(dir / "evicted", 100, &LocalFile::systemOpen, isDataless)),
              Refusal::notLocal());
    EXPECT_FALSE(LocalFile::status(dir / "evicted", isDataless));
}

TEST(LocalFile, NeverOpensWhatWasSwappedInThroughTheOpeningStep) {
    TempDir dir;
    writeSized(dir / "checked", 10);
    writeSized(dir / "other", 10);
    const int before = openDescriptors();
    // Answers no for every file, so the refusals below must come from the swap.
    const auto noneDataless = [](std::uint64_t, std::uint64_t) { return false; };

    // Another file renamed over the checked one between the check and the opening.
    const auto swapFile = [&](int folder, const char* name, int flags) {
        // Both files are regular and ten bytes long, so neither kind nor size gives the swap away;
        // what differs is the inode. The real opening then succeeds on the wrong file, and its
        // descriptor has to be closed again.
        fs::rename(dir / "other", dir / "checked");
        return LocalFile::systemOpen(folder, name, flags);
    };
    EXPECT_EQ(refusalOf(LocalFile::openDescriptor(dir / "checked", 100, swapFile, noneDataless)),
              Refusal::notLocal());

    // A FIFO put in its place: the opening does not wait for a writer.
    const auto swapFifo = [&](int folder, const char* name, int flags) {
        fs::remove(dir / "checked");
        // A failed mkfifo returns -1 as a failed opening would, without touching the file system
        // further. The flags are passed on as received, since they decide whether opening a FIFO
        // waits.
        if (::mkfifo((dir / "checked").c_str(), 0600) != 0) return -1;
        return LocalFile::systemOpen(folder, name, flags);
    };
    // The first swap used up the second file and left it under this name; writing here gives the
    // next check a regular file to start from.
    writeSized(dir / "checked", 10);
    EXPECT_EQ(refusalOf(LocalFile::openDescriptor(dir / "checked", 100, swapFifo, noneDataless)),
              Refusal::notLocal());
    EXPECT_EQ(openDescriptors(), before) << "a refusal leaves no descriptor open";
}

namespace {

// Gives a tree to nobody, so that no folder in it is one only root may change.
void giveToNobody(const fs::path& top) {
    // Without root the tree already belongs to an ordinary user, and giving it away would fail.
    if (::geteuid() != 0) return;
    const auto& user = kestrane::testing::nobody();
    // lchown changes a link itself, not its target, so the planted links also change owner. A
    // failed assertion leaves this helper but not the test that called it.
    ASSERT_EQ(::lchown(top.c_str(), user.pw_uid, user.pw_gid), 0);
    for (const auto& entry : fs::recursive_directory_iterator(top))
        ASSERT_EQ(::lchown(entry.path().c_str(), user.pw_uid, user.pw_gid), 0);
}

} // namespace

// A user's file is opened only along real folders: a link planted at any level of its path, also
// one leading to a file just like it, refuses the file.
TEST(LocalFile, RefusesAFileReachedThroughALinkAtAnyLevel) {
    const char* const levels[] = {"a", "a/b", "a/b/c", "a/b/c/file"};
    for (const char* level : levels) {
        TempDir dir;
        fs::create_directories(dir / "top/a/b/c");
        writeSized(dir / "top/a/b/c/file", 10);
        fs::create_directories(dir / "top/elsewhere/a/b/c");
        writeSized(dir / "top/elsewhere/a/b/c/file", 10);
        // The real part is moved aside and a link to its twin takes its name. For "a/b", top/a/b
        // becomes top/moved and top/a/b then leads to top/elsewhere/a/b, so the full path still
        // ends at a ten-byte file.
        fs::rename(dir / "top" / level, dir / "top/moved");
        fs::create_symlink(dir / "top/elsewhere" / level, dir / "top" / level);
        // Comes after the link is made, so that the link and the folder holding it are both handed
        // over.
        giveToNobody(dir / "top");

        const fs::path file = dir / "top/a/b/c/file";
        EXPECT_EQ(refusalOf(LocalFile::openDescriptor(file, LocalFile::noLimit)), Refusal::cannotOpen(ELOOP))
            << level;
        EXPECT_FALSE(LocalFile::status(file)) << level;
        EXPECT_FALSE(LocalFile::contents(file, 100)) << level;
        EXPECT_EQ(refusalOf(LocalFile::openDescriptor(dir / "top/elsewhere/a/b/c/file", LocalFile::noLimit)),
                  std::nullopt)
            << "the same file along real folders opens";
    }
}

// A link in a folder that only root may change is the system's layout (a home kept on another
// volume) and is followed, its target walked by the same rule; a link the user could have planted
// on the target's way still refuses the file.
TEST(LocalFile, FollowsLinksOnlyRootCouldHavePlacedAsRoot) {
    // The test needs folders owned by root beside folders owned by another user, which takes root
    // to set up.
    KESTRANE_REQUIRE_ROOT();
    TempDir dir;
    fs::create_directories(dir / "system");
    fs::create_directories(dir / "volume/home");
    writeSized(dir / "volume/home/file", 10);
    fs::create_directories(dir / "user/real");
    writeSized(dir / "user/real/file", 10);
    fs::create_directory_symlink(dir / "user/real", dir / "user/planted");
    giveToNobody(dir / "user");
    // Sets mode 0755 explicitly, so that whatever the umask, nobody but the owner can change the
    // folder.
    fs::permissions(dir / "system", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory_symlink(dir / "volume/home", dir / "system/absolute");
    fs::create_directory_symlink("../volume/home", dir / "system/relative");
    // A link to a link in the same folder: twice leads to absolute, which leads to volume/home,
    // and both steps must be accepted.
    fs::create_directory_symlink("./absolute", dir / "system/twice");
    // The first link is root's and is followed, but it leads to user/planted, a link in a folder
    // given to nobody, where the walk must stop with ELOOP.
    fs::create_directory_symlink(dir / "user/planted", dir / "system/onward");
    fs::create_directories(dir / "open");
    // Root owns this folder too, but mode 0777 lets anyone place a link in it, so ownership alone
    // must not be enough.
    fs::permissions(dir / "open", fs::perms::all);
    fs::create_directory_symlink(dir / "volume/home", dir / "open/writable");

    struct Case {
        const char* way;
        std::optional<Refusal> refusal;
    };
    const Case cases[] = {
        {"system/absolute", std::nullopt},
        {"system/relative", std::nullopt},
        {"system/twice", std::nullopt},
        {"system/onward", Refusal::cannotOpen(ELOOP)},
        {"open/writable", Refusal::cannotOpen(ELOOP)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusalOf(LocalFile::openDescriptor(dir / c.way / "file", LocalFile::noLimit)), c.refusal)
            << c.way;
        // status must agree with openDescriptor on each way: a value where the file opens, none
        // where it is refused.
        EXPECT_EQ(LocalFile::status(dir / c.way / "file").has_value(), !c.refusal) << c.way;
    }
}
