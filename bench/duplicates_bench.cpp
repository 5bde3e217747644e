// Measures, in one run, the duplicate finder against jdupes -r, rmlint and fdupes -r over four
// generated trees, warm, pinned to one core and (as root) cold, and compares the groups every tool
// finds; then the similar-photo fingerprints of generated 12-megapixel JPEGs against
// findimagedupes and vipsthumbnail --size 256 alone.
//
//   duplicates_bench [--tree DIR] [--trees small,mixed,large,usr] [--small-files N] [--groups N]
//                    [--large-pairs N] [--large-mb N] [--photos N] [--repeat N] [--warm-only]
//                    [--peers jdupes,rmlint,fdupes] [--remove-after]
//
// The trees: "small" holds many small files (150,000 of 100-6,400 bytes, a third of them copies);
// "mixed" 5,000 groups of copies from 1 KiB to 1 MiB beside same-length files that differ in their
// first or last byte; "large" pairs of large files (20 pairs of 100 MB by default; the issue's
// measure is 500 MB, so mind the free disk); "usr" a `cp -a` copy of /usr/share and of the larger
// program folders of /usr/lib with 3,000 planted copies and 300 hard links. Each tree is made once
// and reused while its marker matches; --remove-after deletes each tree once it is measured.
// Every side runs in a process of its own, the finder too (duplicate_finder_side, which links the
// finder alone and scans on a thread as the app does), started by a small launcher of its own (bench/sides)
// so that none carries the benchmark's pages; each reports that process's own peak resident size and user +
// system time from wait4, and the wall time. A side runs --repeat times (3 by default) in rounds, every side
// once a round, and the figures are the medians. Warm rounds follow one unmeasured run of each side; one-core
// rounds pin each side to the first processor, as `taskset -c 0` does; cold rounds drop the page cache before
// every run (`sync; echo 3 > /proc/sys/vm/drop_caches`) and happen only as root without --warm-only. Before
// the rounds, strace counts the finder's statx and kin per file. Groups are compared as sets of files (device
// and inode, so one name per hard-linked file), cut to the files the finder looks at (the size floor, no
// hidden or managed places). Each tree and mode ends in one line: the ratios to jdupes -r, whether the groups
// are equal, and the load average. Goals: the finder's wall time at most 1.0x jdupes -r warm, cold and on one
// core, its CPU time at most 1.0x, its peak memory at most 3.0x, with equal groups. Run it in a release
// build.
#include "bench/support/ApartRun.h"
#include "bench/support/ChildRun.h"
#include "bench/support/CommandLine.h"
#include "bench/support/GeneratedHome.h"
#include "engine/duplicates/DuplicateFinder.h"
#include "engine/duplicates/SimilarPhotoFinder.h"
#include "engine/storage/UserFileWalker.h"
#include "tests/engine/duplicates/ImageFixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrane;
using namespace kestrane::bench;

namespace {

struct Options {
    fs::path tree = "/tmp/kestrane-duplicates-bench";
    std::set<std::string> trees = {"small", "mixed", "large", "usr"};
    std::set<std::string> peers = {"jdupes", "rmlint", "fdupes"};
    long smallFiles = 150000;
    long groups = 5000;
    long largePairs = 20;
    long largeMegabytes = 100;
    int photos = 0;
    int repeat = 3;
    bool warmOnly = false;
    bool removeAfter = false;
};

Options parse(int argc, char** argv) {
    Options o;
    std::string trees;
    std::string peers;
    // An unknown word must not start an hour of measuring with the default trees.
    kestrane::bench::CommandLine(
        "duplicates_bench [--tree DIR] [--trees small,mixed,large,usr] [--small-files N] [--groups N]\n"
        "                        [--large-pairs N] [--large-mb N] [--photos N] [--repeat N] [--warm-only]\n"
        "                        [--peers jdupes,rmlint,fdupes] [--remove-after]")
        .path("--tree", o.tree)
        .text("--trees", trees)
        .number("--small-files", o.smallFiles, 0L)
        .number("--groups", o.groups, 0L)
        .number("--large-pairs", o.largePairs, 0L)
        .number("--large-mb", o.largeMegabytes, 0L)
        .number("--photos", o.photos, 0)
        .number("--repeat", o.repeat, 1)
        .flag("--warm-only", o.warmOnly)
        .text("--peers", peers)
        .flag("--remove-after", o.removeAfter)
        .parse(argc, argv);
    const auto names = [](const std::string& value, std::set<std::string>& into) {
        into.clear();
        std::stringstream list(value);
        for (std::string name; std::getline(list, name, ',');)
            if (!name.empty()) into.insert(name);
    };
    if (!trees.empty()) names(trees, o.trees);
    if (!peers.empty()) names(peers, o.peers);
    return o;
}

bool upToDate(const fs::path& marker, const std::string& stamp) {
    std::string existing;
    if (std::ifstream in(marker); in) std::getline(in, existing);
    return existing == stamp;
}

// 150,000 files of 100 to 6,400 bytes in folders of a hundred; every third a copy of an earlier one.
void makeSmall(const Options& o, const fs::path& root) {
    std::mt19937_64 random(11);
    std::vector<fs::path> originals;
    for (long i = 0; i < o.smallFiles; ++i) {
        const fs::path file = root / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i));
        if (i % 3 == 2 && !originals.empty()) {
            fs::create_directories(file.parent_path());
            fs::copy_file(originals[random() % originals.size()], file);
            continue;
        }
        writeAll(file, randomBytes(random, 100 + random() % 6301));
        originals.push_back(file);
    }
}

// Groups of two copies from 1 KiB to 1 MiB (lengths spread evenly on a log scale); every third
// group has a same-length file differing in its last byte beside it, every fifth one differing in
// its first byte.
void makeMixed(const Options& o, const fs::path& root) {
    std::mt19937_64 random(13);
    std::uniform_real_distribution<double> exponent(10.0, 20.0);
    for (long g = 0; g < o.groups; ++g) {
        const auto size = static_cast<std::size_t>(std::pow(2.0, exponent(random)));
        std::string bytes = randomBytes(random, size);
        const fs::path folder = root / ("g" + std::to_string(g % 97));
        writeAll(folder / ("a" + std::to_string(g)), bytes);
        writeAll(root / ("h" + std::to_string(g % 89)) / ("b" + std::to_string(g)), bytes);
        if (g % 3 == 0) {
            std::string last = bytes;
            last.back() = static_cast<char>(last.back() + 1);
            writeAll(folder / ("c" + std::to_string(g)), last);
        }
        if (g % 5 == 0) {
            bytes.front() = static_cast<char>(bytes.front() + 1);
            writeAll(folder / ("e" + std::to_string(g)), bytes);
        }
    }
}

// Pairs of one length each; every fourth pair's second file differs in its last byte.
void makeLarge(const Options& o, const fs::path& root) {
    std::mt19937_64 random(17);
    const auto size = static_cast<std::size_t>(o.largeMegabytes) * 1'000'000;
    for (long p = 0; p < o.largePairs; ++p) {
        std::string bytes = randomBytes(random, size);
        writeAll(root / "one" / ("p" + std::to_string(p)), bytes);
        if (p % 4 == 3) bytes.back() = static_cast<char>(bytes.back() + 1);
        writeAll(root / "two" / ("p" + std::to_string(p)), bytes);
    }
}

// A copy of /usr/share and of the larger program folders of /usr/lib (about 2 GB: all of /usr/lib
// would not fit beside the other trees), then copies and hard links of files spread over it.
void makeUsr(const Options&, const fs::path& root) {
    fs::create_directories(root / "lib");
    for (const char* from :
         {"/usr/share", "/usr/lib/gcc", "/usr/lib/llvm-14", "/usr/lib/python3", "/usr/lib/python3.11"}) {
        if (!fs::exists(from)) continue;
        const fs::path to = std::string_view(from).starts_with("/usr/lib/") ? root / "lib" : root;
        const std::string copy = std::string("cp -a ") + from + " " + shellQuoted(to.string());
        if (std::system(copy.c_str()) != 0) std::printf("cp -a %s failed\n", from);
    }
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it)
        if (fs::is_regular_file(it->symlink_status())) files.push_back(it->path());
    std::mt19937_64 random(19);
    for (int i = 0; i < 3300 && !files.empty(); ++i) {
        const fs::path& from = files[random() % files.size()];
        const fs::path to =
            root / "planted" / std::to_string(i % 60) / (std::to_string(i) + "-" + from.filename().string());
        fs::create_directories(to.parent_path());
        std::error_code error;
        if (i < 3000)
            fs::copy_file(from, to, error);
        else
            fs::create_hard_link(from, to, error);
    }
}

using Key = std::pair<std::uint64_t, std::uint64_t>; // device, inode
using Groups = std::set<std::set<Key>>;

std::optional<Key> keyOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return Key{info.st_dev, info.st_ino};
}

// The files the finder looks at: above its size floor, outside hidden and managed places.
std::set<Key> lookedAt(const fs::path& home, const fs::path& root) {
    std::set<Key> keys;
    UserFileWalker::walk(root, home, [&](const WalkedFile& file) {
        if (file.logicalSize >= DuplicateFinder::defaultMinimumSize && !file.isManaged)
            keys.insert({file.device, file.inode});
    });
    return keys;
}

// Groups of paths, one a line, separated by blank lines (jdupes, fdupes and rmlint's fdupes
// output), as sets of files the finder looks at.
Groups parsePaths(const std::string& output, const std::set<Key>& looked) {
    Groups groups;
    std::set<Key> current;
    std::stringstream lines(output + "\n\n");
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            if (current.size() > 1) groups.insert(current);
            current.clear();
            continue;
        }
        // rmlint's fdupes output marks the original with a leading space.
        const auto start = line.find('/');
        if (start == std::string::npos) continue;
        if (const auto key = keyOf(line.substr(start)); key && looked.contains(*key)) current.insert(*key);
    }
    return groups;
}

// The finder alone in a program of its own (bench/sides), built beside this one.
const std::string& finderSide() {
    static const std::string side = besideThisProgram("duplicate_finder_side");
    return side;
}

bool dropCaches() {
    return std::system("sync; echo 3 > /proc/sys/vm/drop_caches") == 0;
}

// One side of the comparison: the command, and where its groups come out (its standard output, or
// a file it writes itself).
struct Side {
    std::string name;
    std::vector<std::string> arguments;
    std::optional<fs::path> writes;
};

struct Rounds {
    std::vector<ApartRun> runs;
    std::optional<Groups> groups; // of the first run; nothing when it failed
};

// The medians of a side's rounds.
struct Medians {
    double seconds = 0;
    double cpuSeconds = 0;
    double peakKilobytes = 0;
};

Medians mediansOf(const std::vector<ApartRun>& runs) {
    std::vector<double> seconds, cpu, peak;
    for (const ApartRun& run : runs) {
        seconds.push_back(run.seconds);
        cpu.push_back(run.cpuSeconds);
        peak.push_back(static_cast<double>(run.peakKilobytes));
    }
    return {median(seconds), median(cpu), median(peak)};
}

// Each side `repeat` times in rounds, every side once a round, each in a process of its own; cold
// rounds drop the page cache before every run, warm ones follow one unmeasured run of each.
std::vector<Rounds> measureSides(const Options& o, const std::vector<Side>& sides,
                                 const std::set<Key>& looked, bool cold, bool oneCore) {
    const fs::path output = o.tree / ".side-output";
    std::vector<Rounds> measured(sides.size());
    const auto once = [&](const Side& side) {
        if (cold) dropCaches();
        if (side.writes) std::filesystem::remove(*side.writes);
        return runApart(side.arguments, output, oneCore);
    };
    if (!cold)
        for (const Side& side : sides)
            once(side);
    for (int round = 0; round < o.repeat; ++round)
        for (std::size_t k = 0; k < sides.size(); ++k) {
            const std::size_t which = (k + static_cast<std::size_t>(round)) % sides.size();
            const ApartRun run = once(sides[which]);
            measured[which].runs.push_back(run);
            if (measured[which].runs.size() == 1 && run.exited)
                measured[which].groups = parsePaths(fileText(sides[which].writes.value_or(output)), looked);
        }
    std::error_code ignored;
    fs::remove(output, ignored);
    return measured;
}

void printSide(const std::string& name, const Rounds& side, const Medians& reference, const Groups& ours) {
    const Medians m = mediansOf(side.runs);
    std::string groups = "failed";
    if (side.groups) {
        std::size_t members = 0;
        for (const auto& group : *side.groups)
            members += group.size();
        groups = std::to_string(side.groups->size()) + " groups, " + std::to_string(members) + " files" +
                 (*side.groups == ours ? "" : ", DIFFERENT from the finder's");
    }
    std::printf("%-24s wall %8.3f s %5.2fx  CPU %8.3f s %5.2fx  peak %8.0f kB %5.2fx  %s\n", name.c_str(),
                m.seconds, m.seconds / reference.seconds, m.cpuSeconds, m.cpuSeconds / reference.cpuSeconds,
                m.peakKilobytes, m.peakKilobytes / reference.peakKilobytes, groups.c_str());
}

// statx and its kin as strace counts them over one warm run of the finder: per entry the walk meets
// below the root (files, folders, links) and per file it looks at.
void countCalls(const fs::path& home, const fs::path& root, std::size_t files) {
    if (!installed("strace")) return;
    std::size_t entries = 1; // the root
    std::error_code error;
    for (auto it =
             fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        ++entries;
    const fs::path summary = root.parent_path().parent_path() / ".strace-summary";
    const std::string command = "strace -f -c -e trace=statx,newfstatat,fstat,lstat,stat,readlink -o " +
                                shellQuoted(summary.string()) + " " + shellQuoted(finderSide()) + " " +
                                shellQuoted(home.string()) + " " + shellQuoted(root.string()) + " >/dev/null";
    if (std::system(command.c_str()) != 0) return;
    std::ifstream in(summary);
    std::string calls;
    for (std::string row; std::getline(in, row);) {
        std::stringstream words(row);
        std::vector<std::string> fields{std::istream_iterator<std::string>(words), {}};
        // "% time seconds usecs/call calls [errors] syscall"
        if (fields.size() < 5 || fields.back() == "total" || fields.back() == "syscall") continue;
        if (fields.front().find_first_not_of("0123456789.") != std::string::npos) continue;
        const double count = std::atof(fields[3].c_str());
        char text[128];
        std::snprintf(text, sizeof text, " %s %.0f (%.2f an entry, %.2f a file looked at)",
                      fields.back().c_str(), count, count / static_cast<double>(entries),
                      files ? count / static_cast<double>(files) : 0.0);
        calls += text;
    }
    fs::remove(summary);
    std::printf("finder's calls over %zu entries walked, %zu files looked at:%s\n", entries, files,
                calls.empty() ? " none counted" : calls.c_str());
}

void measureTree(const Options& o, const std::string& name, const fs::path& home, const fs::path& root) {
    const std::set<Key> looked = lookedAt(home, root);
    // rmlint writes its scripts beside the run unless told where: only the fdupes text goes out.
    const fs::path rmlintListing = o.tree / ".rmlint-groups";
    std::vector<Side> sides = {{"DuplicateFinder::scan", {finderSide(), home.string(), root.string()}, {}}};
    if (installed("jdupes")) sides.push_back({"jdupes -r", {"jdupes", "-r", "-q", root.string()}, {}});
    if (o.peers.contains("rmlint") && installed("rmlint"))
        sides.push_back({"rmlint -T df",
                         {"rmlint", "-T", "df", "-o", "fdupes:" + rmlintListing.string(), root.string()},
                         rmlintListing});
    if (o.peers.contains("fdupes") && installed("fdupes"))
        sides.push_back({"fdupes -r", {"fdupes", "-r", "-q", root.string()}, {}});
    if (!o.peers.contains("jdupes") && sides.size() > 1 && sides[1].name == "jdupes -r")
        sides.erase(sides.begin() + 1);
    countCalls(home, root, looked.size());
    struct Mode {
        const char* name;
        bool cold;
        bool oneCore;
    };
    std::vector<Mode> modes = {{"warm", false, false}, {"warm, one core", false, true}};
    if (!o.warmOnly && ::geteuid() == 0) modes.push_back({"cold", true, false});
    for (const Mode& mode : modes) {
        const std::vector<Rounds> measured = measureSides(o, sides, looked, mode.cold, mode.oneCore);
        std::printf("\n%s tree %s, %s (%s; median of %d, each side in a process of its own; load %s)\n",
                    mode.cold ? "cold" : "warm", name.c_str(), mode.name, root.c_str(), o.repeat,
                    loadAverage().c_str());
        const Groups ours = measured[0].groups.value_or(Groups{});
        const bool peer = sides.size() > 1 && sides[1].name == "jdupes -r";
        const Medians reference = mediansOf(measured[peer ? 1 : 0].runs);
        for (std::size_t k = 0; k < sides.size(); ++k)
            printSide(sides[k].name, measured[k], reference, ours);
        if (!peer) continue;
        const Medians finder = mediansOf(measured[0].runs);
        const bool equal = measured[0].groups && measured[1].groups && ours == *measured[1].groups;
        std::printf("%s %s: finder / jdupes -r wall %.2f (goal <= 1.0), CPU %.2f (goal <= 1.0), peak memory "
                    "%.2f (goal <= 3.0), groups %s, load %s\n",
                    name.c_str(), mode.name, finder.seconds / reference.seconds,
                    finder.cpuSeconds / reference.cpuSeconds, finder.peakKilobytes / reference.peakKilobytes,
                    equal ? "equal" : "DIFFER", loadAverage().c_str());
    }
    std::error_code ignored;
    fs::remove(rmlintListing, ignored);
}

void photosRun(const Options& o, const fs::path& home) {
    const fs::path photos = home / "Photos";
    const fs::path marker = o.tree / ".photos";
    const std::string stamp = std::to_string(o.photos);
    if (!upToDate(marker, stamp)) {
        fs::remove_all(photos);
        std::printf("generating %d photos of 4000 x 3000 below %s\n", o.photos, photos.c_str());
        for (int i = 0; i < o.photos; ++i)
            testing::writeFile(photos / ("photo" + std::to_string(i) + ".jpg"),
                               testing::jpeg({4000, 3000, i % 40, false, 0}, 80 + i % 15));
        std::ofstream(marker) << stamp << "\n";
    }
    const Run fingerprints = best(o.repeat, [&] {
        return inChild([&] {
            return std::to_string(SimilarPhotoFinder::scan(home, photos).size()) + " groups of look-alikes";
        });
    });
    const fs::path thumbnails = o.tree / "thumbnails";
    fs::create_directories(thumbnails);
    std::vector<std::string> vipsthumbnail = {"vipsthumbnail", "--size", "256", "-o",
                                              (thumbnails / "%s.jpg").string()};
    for (const auto& entry : fs::directory_iterator(photos))
        vipsthumbnail.push_back(entry.path().string());
    const Run thumbs = best(o.repeat, [&] { return tool(vipsthumbnail); });
    std::printf("\nfingerprints of %d photos of 12 megapixels\n", o.photos);
    row("SimilarPhotoFinder::scan", fingerprints, thumbs);
    row("vipsthumbnail --size 256", thumbs, thumbs);
    if (installed("findimagedupes"))
        row("findimagedupes -R", best(1, [&] { return tool({"findimagedupes", "-R", photos}); }), thumbs);
}

} // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const fs::path home = o.tree / "home";
    struct Tree {
        const char* name;
        std::string stamp;
        void (*make)(const Options&, const fs::path&);
    };
    const std::vector<Tree> trees = {
        {"small", std::to_string(o.smallFiles), &makeSmall},
        {"mixed", std::to_string(o.groups), &makeMixed},
        {"large", std::to_string(o.largePairs) + "x" + std::to_string(o.largeMegabytes), &makeLarge},
        {"usr", "usr-share-lib", &makeUsr},
    };
    for (const Tree& tree : trees) {
        if (!o.trees.contains(tree.name)) continue;
        const fs::path root = home / tree.name;
        const fs::path marker = o.tree / (std::string(".") + tree.name);
        if (!upToDate(marker, tree.stamp)) {
            fs::remove_all(root);
            std::printf("generating the %s tree below %s\n", tree.name, root.c_str());
            std::fflush(stdout);
            tree.make(o, root);
            std::ofstream(marker) << tree.stamp << "\n";
        }
        measureTree(o, tree.name, home, root);
        if (o.removeAfter) {
            fs::remove_all(root);
            fs::remove(marker);
        }
        std::fflush(stdout);
    }
    if (o.photos > 0) photosRun(o, home);
    return 0;
}
