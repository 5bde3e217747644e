#include "engine/duplicates/DuplicateFinder.h"
#include "engine/duplicates/DuplicateRecords.h"
#include "tests/fixtures/DescriptorLimit.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using kestrane::testing::writeText;
using namespace kestrane;
using kestrane::testing::TempDir;
using Phase = DuplicateScanProgress::Phase;

namespace {

// Content of `size` bytes that differs from every other seed's.
std::string content(std::size_t size, char seed) {
    std::string text(size, seed);
    for (std::size_t i = 0; i < size; i += 97)
        text[i] = static_cast<char>(seed + i % 7);
    return text;
}

std::chrono::sys_days newYear(int year) {
    return std::chrono::sys_days(std::chrono::year{year} / 1 / 1);
}

void setModified(const fs::path& file, int year) {
    const auto seconds = newYear(year).time_since_epoch() / std::chrono::seconds(1);
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        output += buffer.data();
    ::pclose(pipe);
    return output;
}

using PathGroups = std::set<std::set<std::string>>;

PathGroups pathsOf(const std::vector<DuplicateGroup>& groups, const fs::path& base) {
    PathGroups result;
    for (const auto& group : groups) {
        std::set<std::string> paths;
        for (const auto& file : group.files)
            paths.insert(file.item.url().lexically_relative(base).string());
        result.insert(paths);
    }
    return result;
}

WalkedFile walked(const fs::path& url, std::optional<int> year = std::nullopt) {
    WalkedFile file;
    file.url = url;
    if (year) file.modified = newYear(*year);
    return file;
}

} // namespace

// The fixture home holds every place the finder must leave out beside the copies it must find.
TEST(DuplicateFinder, FindsIdenticalFilesOnlyWhereTheUserKeepsThem) {
    TempDir dir("dups");
    const fs::path home = fs::canonical(dir.path());
    writeText(home / "Documents/small-a", content(1000, 'a'));
    writeText(home / "Documents/small-b", content(1000, 'a'));
    writeText(home / "Documents/exact-a", content(1024, 'b'));
    writeText(home / "Documents/exact-b", content(1024, 'b'));
    writeText(home / "Documents/empty-a", "");
    writeText(home / "Documents/empty-b", "");
    const std::string hidden = content(4096, 'c');
    writeText(home / "Documents/lonely", hidden);
    writeText(home / "Projects/site/package.json", "{}");
    writeText(home / "Projects/site/node_modules/x/copy", hidden);
    writeText(home / "repo/.git/HEAD", "ref");
    writeText(home / "repo/copy", hidden);
    writeText(home / "Library/copy", hidden);
    writeText(home / ".secret/copy", hidden);
    const std::string linked = content(3000, 'd');
    writeText(home / "Links/one", linked);
    fs::create_hard_link(home / "Links/one", home / "Links/two");
    writeText(home / "Other/third", linked);
    std::string tail = content(70000, 'e');
    writeText(home / "Tails/a", tail);
    tail.back() = 'Z';
    writeText(home / "Tails/b", tail);
    const std::string dated = content(200000, 'f');
    for (const auto& [name, year] :
         std::map<std::string, int>{{"Years/y2020", 2020}, {"Years/y2021", 2021}, {"Years/y2019", 2019}}) {
        writeText(home / name, dated);
        setModified(home / name, year);
    }
    fs::create_symlink(home / "Documents/exact-a", home / "Documents/planted-link");

    std::vector<DuplicateScanProgress> reports;
    const auto groups = DuplicateFinder::scan(home, std::nullopt, DuplicateFinder::defaultMinimumSize,
                                              [&](const DuplicateScanProgress& p) { reports.push_back(p); });
    ASSERT_EQ(groups.size(), 3u);
    // Largest waste first: the dated copies, then the hard-linked file's copy, then the 1,024 bytes.
    EXPECT_EQ(groups[0].files.size(), 3u);
    EXPECT_EQ(groups[0].files[0].item.url(), home / "Years/y2019");
    EXPECT_EQ(groups[0].files[1].item.url(), home / "Years/y2020");
    EXPECT_EQ(groups[0].files[2].item.url(), home / "Years/y2021");
    EXPECT_EQ(groups[0].selection.selected(),
              (std::set<fs::path>{home / "Years/y2020", home / "Years/y2021"}));
    ASSERT_EQ(groups[1].files.size(), 2u);
    const std::set<fs::path> pair = {groups[1].files[0].item.url(), groups[1].files[1].item.url()};
    EXPECT_TRUE(pair.contains(home / "Other/third"));
    EXPECT_TRUE(pair.contains(home / "Links/one") != pair.contains(home / "Links/two"));
    EXPECT_EQ(pathsOf({groups[2]}, home), (PathGroups{{"Documents/exact-a", "Documents/exact-b"}}));

    for (const auto& group : groups) {
        const std::string listed = run("sha256sum '" + group.files[0].item.url().string() + "'");
        EXPECT_EQ(listed.substr(0, 64), group.id);
    }
    // The link's name frees nothing when removed: its file stays under the other name.
    for (const auto& file : groups[1].files)
        EXPECT_EQ(groups[1].freedItems({file.item.url()})[0].size(),
                  file.item.url().parent_path().filename() == "Links" ? 0 : file.item.size());

    // 11 files pass the size floor (two names of one inode count twice); 9 candidates share a
    // length. The short ones are read whole once and compared among their beginnings; the tails
    // part at their heads, which take a long file's last block too, so only the dated copies are
    // compared in full.
    const std::vector<DuplicateScanProgress> expected = {
        {Phase::collecting, 11, 11}, {Phase::partialHash, 9, 9}, {Phase::fullHash, 3, 3}};
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), expected[0]);
    EXPECT_EQ(reports.back(), expected[2]);
    EXPECT_NE(std::find(reports.begin(), reports.end(), expected[1]), reports.end());
}

TEST(DuplicateFinder, EmptyFilesNeverGroupAndCancellationGivesNothing) {
    TempDir dir("dups");
    const fs::path home = fs::canonical(dir.path());
    writeText(home / "Docs/empty-a", "");
    writeText(home / "Docs/empty-b", "");
    EXPECT_TRUE(DuplicateFinder::scan(home, std::nullopt, 0).empty());
    writeText(home / "Docs/a", content(5000, 'x'));
    writeText(home / "Docs/b", content(5000, 'x'));
    EXPECT_EQ(DuplicateFinder::scan(home, std::nullopt, 0).size(), 1u);

    std::stop_source before;
    before.request_stop();
    EXPECT_TRUE(DuplicateFinder::scan(home, std::nullopt, 1, {}, before.get_token()).empty());

    // Stopped when the collection reports its end: the digest stages must not hand out a group.
    std::stop_source during;
    const auto stopped = DuplicateFinder::scan(
        home, home / "Docs", 1,
        [&](const DuplicateScanProgress& p) {
            if (p.phase == Phase::collecting) during.request_stop();
        },
        during.get_token());
    EXPECT_TRUE(stopped.empty());
}

// Files that change after the walk measured them are left out, even when they change alike: the
// sizes a group hands to the removal routine must be those of the content that was compared.
TEST(DuplicateFinder, FilesThatChangeAfterTheWalkDropOut) {
    TempDir dir("dups");
    const fs::path home = fs::canonical(dir.path());
    writeText(home / "Docs/a", content(100000, 'm'));
    writeText(home / "Docs/b", content(100000, 'm'));
    const auto grow = [&] {
        for (const auto& name : {"a", "b"})
            std::ofstream(home / "Docs" / name, std::ios::app) << "more";
    };
    bool grown = false;
    const auto groups = DuplicateFinder::scan(home, std::nullopt, 1, [&](const DuplicateScanProgress& p) {
        if (p.phase == Phase::collecting && !grown) {
            grow();
            grown = true;
        }
    });
    EXPECT_TRUE(grown);
    EXPECT_TRUE(groups.empty());
    // Measured afresh, they are copies again.
    EXPECT_EQ(DuplicateFinder::scan(home, std::nullopt, 1).size(), 1u);
}

// A file is looked at only once, after its bytes were read (a short one read whole, a long one
// compared in full), and must then still be what the walk saw: one put in its place under the
// same name, length and date, or one written over in place, is not the file walked, even where its
// bytes now equal another's. So too for short files of a length so many share that their heads
// are read first and the files compared afterwards.
TEST(DuplicateFinder, AFileChangedSinceTheWalkIsNoCopy) {
    struct Case {
        const char* name;
        bool newFile; // another file renamed over it, dated as the one walked
        std::size_t length;
        int others = 0; // files of the same length, each unlike every other
    };
    for (const Case& c : {Case{"short swapped", true, 3000}, Case{"short rewritten", false, 3000},
                          Case{"short swapped among many", true, 3000, 100},
                          Case{"short rewritten among many", false, 3000, 100},
                          Case{"long swapped", true, 200000}, Case{"long rewritten", false, 200000}}) {
        TempDir dir("dups");
        const fs::path home = fs::canonical(dir.path());
        writeText(home / "Docs/a", content(c.length, 'q'));
        writeText(home / "Docs/b", content(c.length, 'r'));
        setModified(home / "Docs/b", 2020);
        for (int k = 0; k < c.others; ++k) {
            std::string other = content(c.length, 's');
            const std::string stamp = std::to_string(k);
            other.replace(0, stamp.size(), stamp);
            writeText(home / "Others" / stamp, other);
        }
        bool changed = false;
        const auto groups = DuplicateFinder::scan(home, std::nullopt, 1, [&](const DuplicateScanProgress& p) {
            if (p.phase != Phase::collecting || changed) return;
            changed = true;
            if (c.newFile) {
                writeText(home / "Docs/other", content(c.length, 'q'));
                setModified(home / "Docs/other", 2020);
                fs::rename(home / "Docs/other", home / "Docs/b");
            } else {
                std::fstream(home / "Docs/b", std::ios::in | std::ios::out | std::ios::binary)
                    << content(c.length, 'q');
            }
        });
        EXPECT_TRUE(changed) << c.name;
        EXPECT_TRUE(groups.empty()) << c.name;
    }
}

// Groups come largest waste first and, at equal waste, by digest, however the walk met them.
TEST(DuplicateFinder, GroupsComeLargestWasteFirstThenByDigest) {
    TempDir dir("ranked");
    const fs::path home = fs::canonical(dir.path());
    // Lengths out of order; 1500 and 3000 bytes take a block each, so they waste alike.
    const std::size_t lengths[] = {3000, 20000, 1500, 9000, 40000, 1500, 20000};
    for (std::size_t k = 0; k < std::size(lengths); ++k)
        for (const char* copy : {"a", "b"})
            writeText(home / ("Docs/" + std::to_string(k) + copy),
                      content(lengths[k], static_cast<char>('a' + k)));
    const auto groups = DuplicateFinder::scan(home, std::nullopt, 1);
    ASSERT_EQ(groups.size(), std::size(lengths));
    for (std::size_t k = 1; k < groups.size(); ++k) {
        const auto before = groups[k - 1].wastedSize(), after = groups[k].wastedSize();
        EXPECT_GE(before, after) << k;
        if (before == after) {
            EXPECT_LT(groups[k - 1].id, groups[k].id) << k;
        }
    }
}

TEST(DuplicateFinder, ReportsProgressInSteps) {
    TempDir dir("dups");
    const fs::path home = fs::canonical(dir.path());
    // Sparse files: lengths are what the finder compares first, so nothing needs writing.
    const auto make = [](const fs::path& file, off_t length) {
        const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, length), 0);
        ::close(fd);
    };
    fs::create_directories(home / "Many");
    for (int i = 0; i < 11850; ++i)
        make(home / "Many" / ("u" + std::to_string(i)), 10000 + i);
    for (int i = 0; i < 150; ++i)
        make(home / "Many" / ("s" + std::to_string(i)), 5000);
    std::vector<DuplicateScanProgress> reports;
    const auto groups = DuplicateFinder::scan(home, std::nullopt, 1,
                                              [&](const DuplicateScanProgress& p) { reports.push_back(p); });
    const std::vector<DuplicateScanProgress> expected = {
        {Phase::collecting, 5000, 0},   {Phase::collecting, 10000, 0},  {Phase::collecting, 12000, 12000},
        {Phase::partialHash, 100, 150}, {Phase::partialHash, 150, 150}, {Phase::fullHash, 100, 150},
        {Phase::fullHash, 150, 150}};
    EXPECT_EQ(reports, expected);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].files.size(), 150u);
}

// The same files, the same groups as an established duplicate finder.
TEST(DuplicateFinder, GroupsAgreeWithJdupes) {
    if (run("command -v jdupes").empty()) GTEST_SKIP() << "jdupes is not installed";
    TempDir dir("dups");
    const fs::path home = fs::canonical(dir.path());
    const fs::path root = home / "Pile";
    for (int i = 0; i < 12; ++i) {
        const std::size_t size = 1024 + static_cast<std::size_t>(i % 4) * 40000;
        std::string bytes = content(size, static_cast<char>('a' + i % 3));
        if (i % 5 == 4) bytes.back() = '!';
        writeText(root / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i)), bytes);
    }
    writeText(root / "big/a", content(2'500'000, 'q'));
    writeText(root / "big/b", content(2'500'000, 'q'));
    const auto groups = DuplicateFinder::scan(home, root, DuplicateFinder::defaultMinimumSize);
    PathGroups theirs;
    std::set<std::string> current;
    for (std::string line; const char c : run("jdupes -r -q '" + root.string() + "'") + "\n") {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.empty()) {
            if (!current.empty()) theirs.insert(current);
            current.clear();
        } else {
            current.insert(fs::path(line).lexically_relative(home).string());
        }
        line.clear();
    }
    EXPECT_FALSE(theirs.empty());
    EXPECT_EQ(pathsOf(groups, home), theirs);
}

namespace {

// A fixture home for one case of the table below: what it writes, what it changes once the walk is
// over, and the groups it must give (paths relative to the home).
struct GroupCase {
    const char* name;
    std::function<void(const fs::path& home)> make;
    std::function<void(const fs::path& home)> afterWalk;
    PathGroups expected;
};

std::string sha256sumOf(const fs::path& file) {
    return run("sha256sum '" + file.string() + "'").substr(0, 64);
}

void makeSparse(const fs::path& file, off_t length) {
    fs::create_directories(file.parent_path());
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, length), 0);
    ::close(fd);
}

} // namespace

// Every group's id is the digest sha256sum gives each of its members, whichever way the finder
// came to it: whole short files read once, long ones told apart by their first block and then
// compared in full, sets that part after their first block or deep inside, large sets.
TEST(DuplicateFinder, GroupIdsAreTheMembersSha256sum) {
    const auto twice = [](const fs::path& home, const std::string& folder, const std::string& bytes) {
        writeText(home / folder / "a", bytes);
        writeText(home / folder / "b", bytes);
    };
    const std::vector<GroupCase> cases = {
        {"exactly one block",
         [&](const fs::path& h) { twice(h, "one", content(65536, 'a')); },
         {},
         {{"one/a", "one/b"}}},
        {"one byte past a block",
         [&](const fs::path& h) { twice(h, "past", content(65537, 'b')); },
         {},
         {{"past/a", "past/b"}}},
        {"same length, parting after the first block",
         [&](const fs::path& h) {
             std::string bytes = content(300000, 'c');
             writeText(h / "part/a", bytes);
             writeText(h / "part/b", bytes);
             bytes[200000] = '!';
             writeText(h / "part/c", bytes);
         },
         {},
         {{"part/a", "part/b"}}},
        // Two pairs that agree for 2 MiB and part there: each pair's digest continues from the
        // bytes all four shared.
        {"two pairs parting deep inside",
         [&](const fs::path& h) {
             std::string bytes = content(3 << 20, 'd');
             writeText(h / "deep/a1", bytes);
             writeText(h / "deep/a2", bytes);
             bytes[2 << 20] = '!';
             writeText(h / "deep/b1", bytes);
             writeText(h / "deep/b2", bytes);
         },
         {},
         {{"deep/a1", "deep/a2"}, {"deep/b1", "deep/b2"}}},
        {"a large set of one length",
         [&](const fs::path& h) {
             for (int i = 0; i < 20; ++i)
                 writeText(h / "many" / std::to_string(i), content(70000, static_cast<char>('e' + i % 3)));
         },
         {},
         {{"many/0", "many/3", "many/6", "many/9", "many/12", "many/15", "many/18"},
          {"many/1", "many/4", "many/7", "many/10", "many/13", "many/16", "many/19"},
          {"many/2", "many/5", "many/8", "many/11", "many/14", "many/17"}}},
        {"hard links are one file",
         [&](const fs::path& h) {
             twice(h, "linked", content(5000, 'f'));
             fs::create_hard_link(h / "linked/a", h / "linked/c");
             fs::create_hard_link(h / "linked/b", h / "linked/d");
             writeText(h / "lone/a", content(9000, 'g'));
             fs::create_hard_link(h / "lone/a", h / "lone/b");
         },
         {},
         {{"linked/a", "linked/b"}}},
        {"a short file changing length after the walk",
         [&](const fs::path& h) {
             twice(h, "short", content(4000, 'h'));
             writeText(h / "short/c", content(4000, 'h'));
         },
         [](const fs::path& h) { std::ofstream(h / "short/c", std::ios::app) << "x"; },
         {{"short/a", "short/b"}}},
        {"a long file changing length after the walk",
         [&](const fs::path& h) { twice(h, "long", content(900000, 'i')); },
         [](const fs::path& h) { std::ofstream(h / "long/b", std::ios::app) << "x"; },
         {}},
    };
    for (const GroupCase& each : cases) {
        SCOPED_TRACE(each.name);
        TempDir dir("ids");
        const fs::path home = fs::canonical(dir.path());
        each.make(home);
        bool changed = false;
        const auto groups = DuplicateFinder::scan(home, std::nullopt, 1, [&](const DuplicateScanProgress& p) {
            if (p.phase == Phase::collecting && p.total > 0 && each.afterWalk && !changed) {
                each.afterWalk(home);
                changed = true;
            }
        });
        // A hard-linked file is named by its first name in text order, whichever name the walk met.
        std::map<std::pair<dev_t, ino_t>, std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(home)) {
            struct stat info {};
            if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            auto [at, added] =
                names.try_emplace({info.st_dev, info.st_ino}, entry.path().lexically_relative(home));
            if (!added) at->second = std::min(at->second, entry.path().lexically_relative(home).string());
        }
        PathGroups found;
        for (const auto& group : groups) {
            std::set<std::string> members;
            for (const auto& file : group.files) {
                struct stat info {};
                ASSERT_EQ(::lstat(file.item.url().c_str(), &info), 0);
                members.insert(names[{info.st_dev, info.st_ino}]);
            }
            found.insert(members);
        }
        EXPECT_EQ(found, each.expected);
        for (const auto& group : groups)
            for (const auto& file : group.files)
                EXPECT_EQ(sha256sumOf(file.item.url()), group.id) << file.item.url();
    }
}

namespace {

// The disk the files lie on, as the finder is told: one whose heads move, and one whose do not.
const bool diskKinds[] = {true, false};

std::vector<DuplicateGroup> scanOnDisk(const fs::path& home, bool spinning) {
    return DuplicateFinder::scan(home, std::nullopt, 1, {}, {}, &CloneInfo::readAt,
                                 [spinning](std::uint64_t) { return spinning; });
}

} // namespace

// Long files are compared in many pieces whatever the disk (the pieces are longer on a spinning
// one): two pairs that agree for 20 MiB and part there each continue the digest of the bytes all
// four shared, and a fifth file parting in its last byte is no copy.
TEST(DuplicateFinder, PairsPartingAfterManyPiecesKeepTheSharedDigest) {
    TempDir dir("pieces");
    const fs::path home = fs::canonical(dir.path());
    std::string bytes = content(24 << 20, 'p');
    writeText(home / "a1", bytes);
    writeText(home / "a2", bytes);
    bytes.back() = '!';
    writeText(home / "c", bytes);
    bytes.back() = 'p';
    bytes[20 << 20] = '!';
    writeText(home / "b1", bytes);
    writeText(home / "b2", bytes);
    for (const bool spinning : diskKinds) {
        const auto groups = scanOnDisk(home, spinning);
        EXPECT_EQ(pathsOf(groups, home), (PathGroups{{"a1", "a2"}, {"b1", "b2"}})) << spinning;
        for (const auto& group : groups)
            for (const auto& file : group.files)
                EXPECT_EQ(sha256sumOf(file.item.url()), group.id) << file.item.url();
    }
}

// Files of one set partly in the page cache and partly only on the disk (read in the disk's turn
// on a spinning one) give the same groups and digests as files all in the cache.
TEST(DuplicateFinder, FilesDroppedFromThePageCacheGiveTheSameGroups) {
    TempDir dir("uncached");
    const fs::path home = fs::canonical(dir.path());
    const std::string longer = content(3 << 20, 'l');
    const std::string shorter = content(20000, 's');
    for (const char* name : {"l1", "l2", "l3"})
        writeText(home / name, longer);
    writeText(home / "l4", longer.substr(0, longer.size() - 1) + "!");
    for (const char* name : {"s1", "s2"})
        writeText(home / name, shorter);
    const auto drop = [&](const char* name) {
        const int fd = ::open((home / name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    };
    const PathGroups expected{{"l1", "l2", "l3"}, {"s1", "s2"}};
    for (const bool spinning : diskKinds) {
        for (const auto& dropped :
             std::vector<std::vector<const char*>>{{}, {"l2", "s1"}, {"l1", "l2", "l3", "l4", "s1", "s2"}}) {
            for (const char* name : dropped)
                drop(name);
            const auto groups = scanOnDisk(home, spinning);
            EXPECT_EQ(pathsOf(groups, home), expected) << dropped.size() << " dropped, spinning " << spinning;
            for (const auto& group : groups)
                for (const auto& file : group.files)
                    EXPECT_EQ(sha256sumOf(file.item.url()), group.id) << file.item.url();
        }
    }
}

// A scan on a pool whose one thread is held by other work the whole time: the scanning thread
// reads, compares and hashes every piece itself (also the digests it would hand over beside a
// spinning disk's reads), and finds the same groups.
TEST(DuplicateFinder, AScanOnAPoolWithNoFreeThreadStillEnds) {
    TempDir dir("busy");
    const fs::path home = fs::canonical(dir.path());
    const std::string longer = content(3 << 20, 'b');
    for (const char* name : {"l1", "l2"})
        writeText(home / name, longer);
    for (const char* name : {"s1", "s2"})
        writeText(home / name, content(20000, 's'));
    kestrane::WorkerPool pool(1);
    // Let go before the pool ends, also when an assertion ends the test early.
    struct Release {
        std::promise<void> promise;
        ~Release() { promise.set_value(); }
    } release;
    std::promise<void> holding;
    pool.post([&holding, held = release.promise.get_future().share()] {
        holding.set_value();
        held.wait();
    });
    holding.get_future().wait();
    for (const bool spinning : diskKinds) {
        // Off the page cache, so a spinning disk's pieces take the hand-over to a second thread.
        for (const char* name : {"l1", "l2"}) {
            const int fd = ::open((home / name).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
        const auto groups = DuplicateFinder::scan(
            home, std::nullopt, 1, {}, {}, &CloneInfo::readAt, [spinning](std::uint64_t) { return spinning; },
            pool);
        EXPECT_EQ(pathsOf(groups, home), (PathGroups{{"l1", "l2"}, {"s1", "s2"}})) << spinning;
    }
}

// With few descriptors to spare the folders are not all held at once: files in more folders than
// the finder holds still group, short ones read whole and long ones compared in full.
TEST(DuplicateFinder, FilesInMoreFoldersThanHeldStillGroup) {
    TempDir dir("folders");
    const fs::path home = fs::canonical(dir.path());
    PathGroups expected;
    for (int k = 0; k < 40; ++k) {
        const std::string number = std::to_string(k);
        const std::size_t length = k % 4 == 0 ? 100000 + k : 2000 + k;
        for (const char* side : {"a", "b"})
            writeText(home / (side + number) / "copy", content(length, static_cast<char>('a' + k % 20)));
        expected.insert({"a" + number + "/copy", "b" + number + "/copy"});
    }
    std::vector<DuplicateGroup> groups;
    {
        const kestrane::testing::LoweredDescriptorLimit limit(64);
        groups = DuplicateFinder::scan(home, std::nullopt, 1);
    }
    EXPECT_EQ(pathsOf(groups, home), expected);
}

// A found copy that has a second name outside the folder scanned frees nothing when removed, for
// short files read once and long ones compared in full alike; its unlinked twin frees its blocks.
TEST(DuplicateFinder, ACopyWithAnotherNameElsewhereFreesNothing) {
    for (const std::size_t size : {std::size_t{5000}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        TempDir dir("linked");
        const fs::path home = fs::canonical(dir.path());
        writeText(home / "Docs/a", content(size, 'l'));
        writeText(home / "Docs/b", content(size, 'l'));
        setModified(home / "Docs/a", 2020);
        setModified(home / "Docs/b", 2021);
        fs::create_directories(home / "Other");
        fs::create_hard_link(home / "Docs/b", home / "Other/b");
        const auto groups = DuplicateFinder::scan(home, home / "Docs", 1);
        ASSERT_EQ(groups.size(), 1u);
        ASSERT_EQ(groups[0].files.size(), 2u);
        EXPECT_EQ(groups[0].files[0].item.url(), home / "Docs/a");
        EXPECT_FALSE(groups[0].files[0].linkedElsewhere);
        EXPECT_TRUE(groups[0].files[1].linkedElsewhere);
        EXPECT_EQ(groups[0].wastedSize(), 0);
    }
}

// A cancel while any stage runs ends the scan at once with nothing: in the collection, among the
// first blocks, and in the middle of two long files whose whole reading would take many seconds.
TEST(DuplicateFinder, ACancelInEveryStageEndsTheScanWithNothingWithinASecond) {
    TempDir dir("cancel");
    const fs::path home = fs::canonical(dir.path());
    for (int i = 0; i < 5200; ++i)
        makeSparse(home / "small" / std::to_string(i % 40) / std::to_string(i), 2000 + i / 2);
    const std::vector<fs::path> huge = {home / "huge/a", home / "huge/b"};
    for (const auto& file : huge)
        makeSparse(file, off_t{64} << 30);

    using Clock = std::chrono::steady_clock;
    // The stage whose first report stops the scan; in the last stage, the first read of a long file
    // once every first block has been read (inotify reports reads whatever the access-time flags).
    for (const Phase phase : {Phase::collecting, Phase::partialHash, Phase::fullHash}) {
        SCOPED_TRACE(static_cast<int>(phase));
        std::stop_source stop;
        Clock::time_point stopped{};
        int reads = -1;
        std::jthread watcher;
        const auto groups = DuplicateFinder::scan(
            home, std::nullopt, 1,
            [&](const DuplicateScanProgress& p) {
                if (phase != Phase::fullHash) {
                    if (p.phase == phase && !stop.stop_requested()) {
                        stopped = Clock::now();
                        stop.request_stop();
                    }
                    return;
                }
                if (p.phase != Phase::partialHash || p.done != p.total || reads >= 0) return;
                reads = ::inotify_init1(IN_CLOEXEC);
                for (const auto& file : huge)
                    ::inotify_add_watch(reads, file.c_str(), IN_ACCESS);
                watcher = std::jthread([&, fd = reads] {
                    pollfd wait{fd, POLLIN, 0};
                    if (::poll(&wait, 1, 10000) != 1) return;
                    stopped = Clock::now();
                    stop.request_stop();
                });
            },
            stop.get_token());
        const auto ended = Clock::now();
        watcher = {};
        if (reads >= 0) ::close(reads);
        ASSERT_TRUE(stop.stop_requested());
        EXPECT_TRUE(groups.empty());
        EXPECT_LT(ended - stopped, std::chrono::seconds(1));
    }
}

// The flat records give back every file as walked: names of any bytes (markup, line breaks, no
// UTF-8, a backslash) each in its own folder or one shared, the root's own files, dates present and
// absent; dropping records keeps the others in order with their own names.
TEST(DuplicateFinder, WalkedRecordsGiveBackEveryFileAsWalked) {
    const auto at = [](std::int64_t seconds) { return WalkedFile::Date(std::chrono::seconds(seconds)); };
    struct Case {
        std::string path;
        std::string folder;
        std::string name;
        std::optional<WalkedFile::Date> modified;
        std::optional<WalkedFile::Date> created;
    };
    const std::vector<Case> cases = {
        {"/h/Docs/<b>&amp;\"x\".txt", "/h/Docs", "<b>&amp;\"x\".txt", at(100), at(50)},
        {"/h/Docs/line\nbreak", "/h/Docs", "line\nbreak", std::nullopt, at(-1)},
        {"/h/Docs/\xff\xfe", "/h/Docs", "\xff\xfe", at(0), std::nullopt},
        {"/h/Docsx/a\\b", "/h/Docsx", "a\\b", std::nullopt, std::nullopt},
        {"/top", "/", "top", at(1700000000), at(1600000000)},
        {"/h/Docs/again", "/h/Docs", "again", at(7), at(7)},
    };
    duplicatescan::WalkedRecords records;
    std::vector<WalkedFile> walked;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        WalkedFile file;
        file.url = cases[k].path;
        file.logicalSize = 1000 + static_cast<std::int64_t>(k);
        file.allocatedSize = 4096 * static_cast<std::int64_t>(k);
        file.modified = cases[k].modified;
        file.created = cases[k].created;
        file.device = 7 + k;
        file.inode = 100 - k;
        records.add(file);
        walked.push_back(file);
    }
    ASSERT_EQ(records.count(), cases.size());
    for (std::uint32_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ(records.folder(k), cases[k].folder) << k;
        EXPECT_EQ(std::string(records.name(k)), cases[k].name) << k;
        EXPECT_EQ(records.path(k), cases[k].path) << k;
        EXPECT_EQ(records.walked(k), walked[k]) << k;
    }
    records.keepOnly({true, false, true, false, false, true});
    ASSERT_EQ(records.count(), 3u);
    const std::array<std::size_t, 3> kept{0, 2, 5};
    for (std::uint32_t k = 0; k < kept.size(); ++k)
        EXPECT_EQ(records.walked(k), walked[kept[k]]) << k;
}

TEST(DuplicateFinder, KeepOrderPrefersTheOldestThenTheShortestThenTheFirstPath) {
    const std::string accented = "/x/e\xcc\x81.jpg"; // e and a combining acute: one character
    EXPECT_TRUE(DuplicateFinder::keepOrder(walked("/x/b", 2019), walked("/x/a", 2020)));
    EXPECT_TRUE(DuplicateFinder::keepOrder(walked("/x/ab.jpg", 2020), walked("/x/abc.jpg", 2020)));
    EXPECT_TRUE(DuplicateFinder::keepOrder(walked("/x/abc.jpg", 2020), walked("/x/abd.jpg", 2020)));
    EXPECT_FALSE(DuplicateFinder::keepOrder(walked("/x/abd.jpg", 2020), walked("/x/abc.jpg", 2020)));
    EXPECT_TRUE(DuplicateFinder::keepOrder(walked("/x/zzzzzz", 2021), walked("/x/a")));
    EXPECT_TRUE(DuplicateFinder::keepOrder(walked(accented, 2020), walked("/x/ab.jpg", 2020)));
    // Composed and decomposed spellings of one name compare equal: neither ranks first.
    EXPECT_FALSE(DuplicateFinder::keepOrder(walked(accented), walked("/x/\xc3\xa9.jpg")));
    EXPECT_FALSE(DuplicateFinder::keepOrder(walked("/x/\xc3\xa9.jpg"), walked(accented)));
}

TEST(DuplicateFinder, DigestOfAFileAndItsBeginning) {
    TempDir dir("sha");
    writeText(dir / "file", content(3 * (1 << 20) + 5, 'k'));
    const auto whole = DuplicateFinder::sha256(dir / "file");
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, run("sha256sum '" + (dir / "file").string() + "'").substr(0, 64));
    EXPECT_EQ(DuplicateFinder::sha256(dir / "file", 65536),
              run("head -c 65536 '" + (dir / "file").string() + "' | sha256sum").substr(0, 64));
    EXPECT_EQ(DuplicateFinder::sha256(dir / "file", 0),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    fs::create_symlink(dir / "file", dir / "link");
    EXPECT_FALSE(DuplicateFinder::sha256(dir / "link"));
    EXPECT_FALSE(DuplicateFinder::sha256(dir / "missing"));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(DuplicateFinder::sha256(dir / "file", std::nullopt, stop.get_token()));
}

namespace {

// Members for makeGroup over real files (the link count is read from the disk) with clone facts
// taken from a table instead of the file system.
struct CloneFixture {
    TempDir dir{"clones"};
    fs::path home = fs::canonical(dir.path());
    std::map<std::string, CloneInfo> facts;

    WalkedFile file(const std::string& name, int year, std::int64_t allocated = 8192) {
        writeText(home / "Docs" / name, "same");
        WalkedFile f = walked(home / "Docs" / name, year);
        f.allocatedSize = allocated;
        f.device = 7;
        return f;
    }
    DuplicateGroup group(std::vector<WalkedFile> files) {
        const SafetyPolicy policy(home, std::nullopt, std::nullopt, {});
        return DuplicateFinder::makeGroup("id", std::move(files), policy, [this](int, const char* path) {
            const auto found = facts.find(fs::path(path).filename().string());
            return found == facts.end() ? std::nullopt : std::optional<CloneInfo>(found->second);
        });
    }
};

std::vector<std::int64_t> sizesOf(const std::vector<ScanItem>& items) {
    std::vector<std::int64_t> sizes;
    for (const auto& item : items)
        sizes.push_back(item.size());
    return sizes;
}

} // namespace

TEST(DuplicateGroup, FreedSpaceCountsSharedStorageOnceAndLinkedNamesNever) {
    CloneFixture f;
    // Two members of one clone family that share everything.
    f.facts["a"] = CloneInfo{0, 42, 0, 2};
    f.facts["b"] = CloneInfo{0, 42, 0, 2};
    const auto family = f.group({f.file("b", 2021), f.file("a", 2020)});
    EXPECT_EQ(family.files[0].clone, (CloneShare{CloneShare::Family{7, 42}, 2, 0}));
    EXPECT_EQ(family.wastedSize(), 0);
    EXPECT_EQ(sizesOf(family.freedItems({f.home / "Docs/a", f.home / "Docs/b"})),
              (std::vector<std::int64_t>{8192, 0}));
    EXPECT_EQ(family.selectedSize(), 0);

    // A file that may share blocks without a family counts its private bytes only, and a family
    // member counts only its own bytes while another member with shared storage stays.
    f.facts["c"] = CloneInfo{1000, 0, CloneInfo::mayShareBlocks, 1};
    f.facts["d"] = CloneInfo{-5, 0, CloneInfo::mayShareBlocks, 1};
    f.facts["e"] = CloneInfo{3000, 9, 0, 2};
    const auto mixed = f.group({f.file("c", 2020), f.file("d", 2021), f.file("e", 2022), f.file("g", 2023)});
    EXPECT_FALSE(mixed.files[3].clone);
    EXPECT_EQ(sizesOf(mixed.selectedItems()), (std::vector<std::int64_t>{0, 3000, 8192}));
    EXPECT_EQ(mixed.wastedSize(), 11192);
    EXPECT_EQ(sizesOf(mixed.freedItems({f.home / "Docs/c"})), (std::vector<std::int64_t>{1000}));

    // A member whose file has another name outside the walk frees nothing.
    auto kept = f.file("h", 2020);
    auto linked = f.file("i", 2021);
    fs::create_hard_link(f.home / "Docs/i",
                         f.dir.path().parent_path() / ("outside-" + f.home.filename().string()));
    const auto links = f.group({linked, kept});
    EXPECT_TRUE(links.files[1].linkedElsewhere);
    EXPECT_EQ(links.wastedSize(), 0);
    EXPECT_EQ(sizesOf(links.selectedItems()), (std::vector<std::int64_t>{0}));
    fs::remove(f.dir.path().parent_path() / ("outside-" + f.home.filename().string()));
}

// An item to remove carries the entry the scan met, whatever it frees: a copy with a second name
// or shared storage must be refused like any other when another file took its place.
TEST(DuplicateGroup, FreedItemsKeepTheEntryTheScanMet) {
    CloneFixture f;
    f.facts["b"] = CloneInfo{1000, 0, CloneInfo::mayShareBlocks, 1};
    auto keeper = f.file("a", 2020);
    auto shared = f.file("b", 2021);
    auto linked = f.file("c", 2022);
    auto plain = f.file("d", 2023);
    const fs::path outside = f.dir.path().parent_path() / ("outside-" + f.home.filename().string());
    fs::create_hard_link(f.home / "Docs/c", outside);
    for (WalkedFile* file : {&keeper, &shared, &linked, &plain}) {
        struct stat status {};
        ASSERT_EQ(::lstat(file->url.c_str(), &status), 0);
        file->inode = status.st_ino;
    }
    const auto group = f.group({keeper, shared, linked, plain});
    const auto items = group.selectedItems();
    ASSERT_EQ(items.size(), 3u);
    for (const ScanItem& item : items) {
        SCOPED_TRACE(item.url());
        ASSERT_TRUE(item.identity());
        const auto member =
            std::find_if(group.files.begin(), group.files.end(),
                         [&](const DuplicateFile& file) { return file.item.url() == item.url(); });
        ASSERT_NE(member, group.files.end());
        EXPECT_EQ(item.identity(), member->item.identity());
    }
    fs::remove(outside);
}

// The selection's size, summed without making the items, equals the sum of the freed items for
// every choice in a group of clones, a lone sharer and a plain file.
TEST(DuplicateGroup, SelectedSizeIsTheSumOfTheFreedItems) {
    CloneFixture f;
    f.facts["a"] = CloneInfo{0, 42, 0, 2};
    f.facts["b"] = CloneInfo{0, 42, 0, 2};
    f.facts["c"] = CloneInfo{1000, 0, CloneInfo::mayShareBlocks, 1};
    auto group = f.group({f.file("a", 2020), f.file("b", 2021), f.file("c", 2022), f.file("g", 2023)});
    const std::vector<fs::path> urls = {f.home / "Docs/a", f.home / "Docs/b", f.home / "Docs/c",
                                        f.home / "Docs/g"};
    for (unsigned chosen = 0; chosen < 16; ++chosen) {
        group.selection.deselectAll();
        for (std::size_t at = 0; at < urls.size(); ++at)
            if (chosen & (1u << at)) group.selection.set(urls[at], true);
        std::int64_t sum = 0;
        for (const ScanItem& item : group.selectedItems())
            sum += item.size();
        EXPECT_EQ(group.selectedSize(), sum) << "choice " << chosen;
    }
}

TEST(DuplicateGroup, PolicyRefusalsAndExcludingMembers) {
    CloneFixture f;
    const auto files = std::vector<WalkedFile>{f.file("a", 2020), f.file("b", 2021), f.file("c", 2022)};
    const SafetyPolicy elsewhere(f.home / "other-home", std::nullopt, std::nullopt, {});
    const auto refused = DuplicateFinder::makeGroup(
        "id", files, elsewhere, [](int, const char*) { return std::optional<CloneInfo>(); });
    EXPECT_TRUE(refused.selection.removable().empty());
    EXPECT_TRUE(refused.selection.selected().empty());

    auto group = f.group(files);
    group.selection.set(f.home / "Docs/c", false);
    EXPECT_EQ(group.excluding([](const fs::path&) { return false; }), group);
    const auto two = group.excluding([&](const fs::path& url) { return url == f.home / "Docs/b"; });
    ASSERT_TRUE(two);
    EXPECT_EQ(two->files.size(), 2u);
    EXPECT_EQ(two->selection.selected(),
              (std::set<fs::path>{f.home / "Docs/c"})); // default preselection again
    EXPECT_FALSE(group.excluding([&](const fs::path& url) { return url != f.home / "Docs/a"; }));
}
