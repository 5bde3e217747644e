// Times, in one run, the duplicate finder against jdupes -r, rmlint and fdupes -r over four
// generated trees, warm and (as root) cold, and compares the groups every tool finds; then the
// similar-photo fingerprints of generated 12-megapixel JPEGs against findimagedupes and
// vipsthumbnail --size 256 alone.
//
//   duplicates_bench [--tree DIR] [--trees small,mixed,large,usr] [--small-files N] [--groups N]
//                    [--large-pairs N] [--large-mb N] [--photos N] [--repeat N] [--warm-only]
//                    [--peers jdupes,rmlint,fdupes] [--remove-after]
//
// The trees: "small" holds many small files (150,000 of 100-6,400 bytes, a third of them copies);
// "mixed" 5,000 groups of copies from 1 KiB to 1 MiB beside same-length files that differ in their
// first or last byte; "large" pairs of large files (20 pairs of 100 MB by default; the issue's
// measure is 500 MB, so mind the free disk); "usr" a `cp -a` copy of /usr/share with 3,000 planted
// copies and 300 hard links. Each tree is made once and reused while its marker matches;
// --remove-after deletes each tree once it is measured. Cold runs drop the page cache before every
// run (`sync; echo 3 > /proc/sys/vm/drop_caches`) and happen only as root without --warm-only.
// Groups are compared as sets of files (device and inode, so one name per hard-linked file), cut
// to the files the finder looks at (the size floor, no hidden or managed places).
// The finder runs on a thread of its own, as in the app, and once more on the main thread beside it.
// Each tree and temperature ends in one line: the ratio to jdupes -r, whether the groups are equal,
// and the load average.
// Goal: the finder at most 1.0x jdupes -r on every tree, warm and cold, with equal groups. The
// finder uses several cores by design, jdupes one: run it unpinned, and where the machine is busy
// also pinned (`taskset -c 0-3`; the finder, a child of the bench, takes the same cores). Run it
// in a release build.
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
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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
    int repeat = 1;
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

// A copy of /usr/share, then copies and hard links of files spread over it.
void makeUsr(const Options&, const fs::path& root) {
    fs::create_directories(root.parent_path());
    const std::string copy = "cp -a /usr/share " + shellQuoted(root.string());
    if (std::system(copy.c_str()) != 0) std::printf("cp -a /usr/share failed\n");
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

// A peer's run in a child: its groups as written to `listing` (by the peer itself when it
// writesListing, else from its standard output), or "failed, exit status N".
Run peerRun(const std::vector<std::string>& arguments, const fs::path& listing, bool writesListing) {
    return inChild([&] {
        std::error_code ignored;
        fs::remove(listing, ignored);
        std::string command;
        for (const auto& argument : arguments)
            command += shellQuoted(argument) + " ";
        if (!writesListing) command += "> " + shellQuoted(listing.string()) + " ";
        command += "2>/dev/null";
        const int status = std::system(command.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "failed, exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        std::ifstream in(listing, std::ios::binary);
        std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::remove(listing, ignored);
        return out;
    });
}

bool dropCaches() {
    return std::system("sync; echo 3 > /proc/sys/vm/drop_caches") == 0;
}

struct Measured {
    Run run;
    Groups groups;
};

void measureTree(const Options& o, const std::string& name, const fs::path& home, const fs::path& root,
                 bool cold) {
    const std::set<Key> looked = lookedAt(home, root);
    const auto once = [&](const std::function<Run()>& run) {
        if (cold) {
            dropCaches();
            return run();
        }
        return best(o.repeat, run);
    };
    // The app scans on a worker thread, where the allocator gives each thread an arena of its own:
    // the figure that counts is the one on a thread, the main thread's stands beside it.
    const auto finderRun = [&](bool onThread) {
        return inChild([&] {
            std::string out;
            const auto work = [&] {
                for (const auto& group :
                     DuplicateFinder::scan(home, root, DuplicateFinder::defaultMinimumSize)) {
                    for (const auto& file : group.files)
                        out += file.item.url().string() + "\n";
                    out += "\n";
                }
            };
            if (onThread)
                std::thread(work).join();
            else
                work();
            return out;
        });
    };
    const Run ours = once([&] { return finderRun(true); });
    Run onMain = once([&] { return finderRun(false); });
    const Groups ourGroups = parsePaths(ours.output, looked);
    std::size_t members = 0;
    for (const auto& group : ourGroups)
        members += group.size();
    std::printf("\n%s tree %s (%s; load %s)\n", cold ? "cold" : "warm", name.c_str(), root.c_str(),
                [] {
                    std::string load;
                    std::ifstream("/proc/loadavg") >> load;
                    return load;
                }()
                    .c_str());
    Run shown = ours;
    shown.output = std::to_string(ourGroups.size()) + " groups, " + std::to_string(members) + " files";
    // Each peer writes its groups to a file (rmlint writes nothing it can be told to put on a pipe),
    // and a peer that fails shows as failed rather than as one that found nothing.
    const fs::path listing = o.tree / ".peer-groups";
    const auto compareWith = [&](const char* tool, const std::vector<std::string>& arguments,
                                 bool writesListing) {
        if (!o.peers.contains(tool) || !installed(tool)) return Run{};
        Run theirs = once([&] { return peerRun(arguments, listing, writesListing); });
        if (theirs.output.rfind("failed", 0) == 0) return theirs;
        const Groups groups = parsePaths(theirs.output, looked);
        theirs.output = std::to_string(groups.size()) + " groups" +
                        (groups == ourGroups ? ", equal" : ", DIFFERENT from the finder's");
        return theirs;
    };
    const Run jdupes = compareWith("jdupes", {"jdupes", "-r", "-q", root.string()}, false);
    const Run reference = jdupes.seconds > 0 ? jdupes : ours;
    row("DuplicateFinder::scan", shown, reference);
    onMain.output = parsePaths(onMain.output, looked) == ourGroups ? "same groups" : "DIFFERENT groups";
    row("  on the main thread", onMain, reference);
    if (jdupes.seconds > 0) row("jdupes -r", jdupes, reference);
    // rmlint writes its scripts beside the run unless told where: only the fdupes text goes out.
    const Run rmlint = compareWith(
        "rmlint", {"rmlint", "-T", "df", "-o", "fdupes:" + listing.string(), root.string()}, true);
    if (rmlint.seconds > 0) row("rmlint -T df", rmlint, reference);
    const Run fdupes = compareWith("fdupes", {"fdupes", "-r", "-q", root.string()}, false);
    if (fdupes.seconds > 0) row("fdupes -r", fdupes, reference);
    if (jdupes.seconds > 0)
        std::printf(
            "%s %s: finder / jdupes -r %.2f (on the main thread %.2f; goal <= 1.0), groups %s, load %s\n",
            name.c_str(), cold ? "cold" : "warm", ours.seconds / jdupes.seconds,
            onMain.seconds / jdupes.seconds,
            jdupes.output.find(", equal") != std::string::npos ? "equal" : "DIFFER", loadAverage().c_str());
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
    const bool cold = !o.warmOnly && ::geteuid() == 0;
    struct Tree {
        const char* name;
        std::string stamp;
        void (*make)(const Options&, const fs::path&);
    };
    const std::vector<Tree> trees = {
        {"small", std::to_string(o.smallFiles), &makeSmall},
        {"mixed", std::to_string(o.groups), &makeMixed},
        {"large", std::to_string(o.largePairs) + "x" + std::to_string(o.largeMegabytes), &makeLarge},
        {"usr", "usr-share", &makeUsr},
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
        measureTree(o, tree.name, home, root, false);
        if (cold) measureTree(o, tree.name, home, root, true);
        if (o.removeAfter) {
            fs::remove_all(root);
            fs::remove(marker);
        }
        std::fflush(stdout);
    }
    if (o.photos > 0) photosRun(o, home);
    return 0;
}
