/*
 * Checks what is reported about Trash folders: item counts, sizes on disk, the order of the bins,
 * the confirmation text and the apps lying in a bin. The home bin is steered into a temporary
 * folder through XDG_DATA_HOME, and volumes come from a mount table passed in as text, so no real
 * mount is needed. Two tests need root: they close a folder and look at it again as nobody,
 * because root itself would read it regardless of its mode. There an unknown size has to stay
 * distinct from a size of 0.
 */
#include "engine/maintenance/TrashInspector.h"
#include "platform/Trash.h"
#include "tests/fixtures/EnvironmentVariable.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Also creates the folders above the file, so the first write into a bin brings the bin itself
// into being.
void write(const fs::path& file, std::size_t bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << std::string(bytes, 'x');
}

// What du counts for these files together (each hard-linked file once), in bytes.
std::int64_t du(const std::vector<fs::path>& files) {
    // All files go into one du call because du recognises a repeated hard link only within a
    // single run. -B1 gives allocated space in bytes and -c adds the total as last line. Paths
    // stand in single quotes, so they must not contain one.
    std::string command = "du -B1 -c -s";
    for (const fs::path& file : files)
        command += " '" + file.string() + "'";
    command += " | tail -n 1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 128> line{};
    const bool read = std::fgets(line.data(), line.size(), pipe) != nullptr;
    ::pclose(pipe);
    // stoll stops at the tab, so "20480\ttotal" gives 20480. Without output the result is -1,
    // which no real size can equal.
    return read ? std::stoll(line.data()) : -1;
}

// Lays out one mountinfo line; id 20 at "/" gives "20 1 0:20 / / rw - ext4 /dev/x rw". The mount
// point is written as it is, without the octal escapes that format uses for spaces, so it must not
// contain any.
std::string mountinfoLine(int id, const fs::path& point) {
    return std::to_string(id) + " 1 0:" + std::to_string(id) + " / " + point.string() +
           " rw - ext4 /dev/x rw\n";
}

TEST(TrashInspectorTests, HomeBinCountsFilesAndInfoOnceAndSkipsFinderMetadata) {
    TempDir home("home");
    const testing::EnvironmentVariable env("XDG_DATA_HOME", (home / "data").string());
    const fs::path bin = home / "data/Trash";

    // No Trash yet: one empty, readable bin; no mount table, no volumes.
    auto bins = TrashInspector::bins(home.path(), std::nullopt, ::getuid());
    ASSERT_EQ(bins.size(), 1U);
    // A bin that does not exist yet has a known count and size of 0, not nullopt, which stands for
    // unknown.
    EXPECT_EQ(bins[0], (TrashBin{bin, std::nullopt, 0, 0}));
    EXPECT_TRUE(bins[0].isReadable());

    write(bin / "files/.DS_Store", 9000);
    bins = TrashInspector::bins(home.path(), std::nullopt, ::getuid());
    EXPECT_EQ(bins[0].itemCount, 0);
    EXPECT_EQ(bins[0].size, 0);

    write(bin / "files/a.txt", 10000);
    write(bin / "files/folder/inner/b.bin", 70000);
    // Two names for one file: its blocks may enter the size only once, as in du's total.
    fs::create_hard_link(bin / "files/a.txt", bin / "files/folder/a-again.txt");
    // The link is an item, but nothing of /usr may be added to the size.
    fs::create_symlink("/usr", bin / "files/link");
    write(bin / "info/a.txt.trashinfo", 60);
    write(bin / "info/folder.trashinfo", 60);
    write(bin / "info/link.trashinfo", 60);
    const TrashBin measured = TrashInspector::measure(bin, std::nullopt, home.path());
    // Only direct entries of `files` are items; what lies inside `folder` and the info files are
    // not.
    EXPECT_EQ(measured.itemCount, 3); // a.txt, folder, link
    // The sum takes in the info files, while the folders' own blocks and the link are left out of
    // it.
    EXPECT_EQ(measured.size,
              du({bin / "files/a.txt", bin / "files/folder/a-again.txt", bin / "files/folder/inner/b.bin",
                  bin / "info/a.txt.trashinfo", bin / "info/folder.trashinfo", bin / "info/link.trashinfo"}));
}

TEST(TrashInspectorTests, VolumeBinsInNameOrderWithoutLinks) {
    TempDir home("home");
    TempDir media("media");
    const testing::EnvironmentVariable env("XDG_DATA_HOME", (home / "data").string());
    const uid_t uid = ::getuid();
    const std::string id = std::to_string(uid);
    std::string table = mountinfoLine(20, "/");
    // The names are out of order on purpose, and "none" never gets a bin, so it must be missing
    // from the result. All five lines share the id 21 and differ in their mount point.
    for (const char* name : {"b", "A", "a", "none", "shared"}) {
        fs::create_directories(media / name);
        table += mountinfoLine(21, media / name);
    }
    fs::create_directories(media / ("b/.Trash-" + id + "/files"));
    // This bin has no `files` folder and is listed all the same.
    fs::create_directories(media / ("A/.Trash-" + id));
    fs::create_directories(media / ("a/.Trash-" + id));
    write(media / ("a/.Trash-" + id + "/files/x"), 5000);
    fs::create_directories(media / "shared/.Trash" / id);
    // The Trash specification accepts a shared .Trash folder only with the sticky bit set.
    fs::permissions(media / "shared/.Trash", fs::perms::sticky_bit, fs::perm_options::add);
    // A mount point that is a link to a volume with a bin is never measured.
    fs::create_symlink(media / "b", media / "linked");
    table += mountinfoLine(22, media / "linked");
    // A network mount, which adds no bin to the list.
    table += "23 1 0:23 / /net/server rw - nfs4 server:/ rw\n";

    const auto bins = TrashInspector::bins(home.path(), table, uid);
    // The home bin plus A, a, b and shared; the home bin comes first and has no volume name.
    ASSERT_EQ(bins.size(), 5U);
    EXPECT_EQ(bins[0].volumeName, std::nullopt);
    const std::vector<std::optional<std::string>> names = {bins[1].volumeName, bins[2].volumeName,
                                                           bins[3].volumeName, bins[4].volumeName};
    EXPECT_EQ(names, (std::vector<std::optional<std::string>>{"A", "a", "b", "shared"}));
    EXPECT_EQ(bins[2].itemCount, 1);
    // The exact size depends on the file system's block size, so only its presence above 0 is
    // checked.
    EXPECT_GT(*bins[2].size, 0);
    EXPECT_EQ(bins[4].url, media / "shared/.Trash" / id);
}

TEST(TrashInspectorTests, UnreadableBinHasNoSizeAndIsConfirmedAsUnknownAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir home("home");
    const fs::path bin = home / "Trash";
    write(bin / "files/secret", 100);
    ::chmod(bin.c_str(), 0700);
    const std::optional<int> status = testing::runAsNobody([&] {
        const TrashBin measured = TrashInspector::measure(bin, std::nullopt, home.path());
        // Tests whether the optionals hold a value, so even a size of 0 would return 1. Only a bin
        // with neither size nor count that calls itself unreadable gives 0.
        return measured.size || measured.itemCount || measured.isReadable() ? 1 : 0;
    });
    EXPECT_EQ(status, 0);

    const std::vector<TrashBin> bins = {{home / "t", std::nullopt, 1500000, 2},
                                        {bin, "Stick", std::nullopt, std::nullopt}};
    // Megabytes are decimal, so 1500000 bytes read as 1,5 MB. A bin with a volume name is
    // introduced by it, and a missing size is spelled out as unknown.
    EXPECT_EQ(TrashInspector::emptyConfirmation(bins),
              "Gelöscht wird alles in:\nPapierkorb: 1,5 MB\nPapierkorb auf "
              "Stick: Größe unbekannt\n\nDas lässt sich nicht rückgängig "
              "machen.");
    EXPECT_EQ(TrashInspector::emptyConfirmation({}),
              "Gelöscht wird alles in:\n\n\nDas lässt sich nicht rückgängig machen.");
}

TEST(TrashInspectorTests, AVolumeBinThatCannotBeExaminedIsListedOfUnknownSizeAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir home("home");
    TempDir media("media");
    const testing::EnvironmentVariable env("XDG_DATA_HOME", (home / "data").string());
    // The bin's name must carry the id of the user who looks for it, which is nobody inside the
    // callback and not root.
    const uid_t uid = testing::nobody().pw_uid;
    const fs::path volume = media / "Stick";
    const fs::path bin = volume / (".Trash-" + std::to_string(uid));
    write(bin / "files/kept", 100);
    // Nobody may not search the volume's top folder, so whether the bin is there stays open.
    ::chmod(volume.c_str(), 0700);
    const std::string table = mountinfoLine(20, "/") + mountinfoLine(21, volume);
    const std::optional<int> status = testing::runAsNobody([&] {
        const std::vector<TrashBin> bins = TrashInspector::bins(home.path(), table, ::getuid());
        // Each failed check has its own return code, so the status tells which one it was. The
        // home bin is at index 0, the volume's at 1.
        if (bins.size() != 2 || bins[1].url != bin || bins[1].volumeName != "Stick") return 1;
        if (bins[1].size || bins[1].itemCount) return 2;
        // Emptying it cannot succeed and says so instead of counting it as emptied.
        const Trash::Emptied emptied = Trash::empty(Trash::Bin{bin, "Stick"});
        return emptied.failed == 1 && emptied.removed == 0 ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(bin / "files/kept"));
}

TEST(TrashInspectorApps, AppsLyingInTheBinInAFileManagersOrder) {
    const testing::TempDir bin("bin");
    // Upper and lower case sort together, 9 comes before 10 by value, and the extension is
    // recognised and dropped in capitals too.
    for (const char* app : {"Zeta.app", "alpha.app", "Beta 10.app", "Beta 9.app", "Old.APP", ".Hidden.app"})
        std::filesystem::create_directories(bin / app / "Contents");
    // An app inside a folder of the bin is not listed, nor are the two plain files below, even the
    // one named just ".app".
    std::filesystem::create_directories(bin / "Folder" / "Inner.app");
    std::ofstream(bin / "notes.txt") << "x";
    std::ofstream(bin / ".app") << "x";
    EXPECT_EQ(TrashInspector::apps(bin.path()),
              (std::vector<std::string>{".Hidden", "alpha", "Beta 9", "Beta 10", "Old", "Zeta"}));
    EXPECT_TRUE(TrashInspector::apps(bin / "missing").empty());
}

} // namespace
} // namespace kestrane
