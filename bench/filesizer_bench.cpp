// Sizes a large generated tree with FileSizer on one thread and split over several workers, and
// with du and gdu in the same run, checks that the totals agree and prints the time ratios.
//
//   filesizer_bench [--tree DIR] [--workers N] [--tops N] [--leaves N] [--files N] [--repeat N] [--remove]
//   filesizer_bench --real DIR [--cold] [--workers N] [--repeat N]
//
// The tree (tops x leaves folders of `files` files each) is generated once and reused while its
// marker file matches the parameters. It holds hard links (within a folder and across split
// leaves), sparse files and symbolic links. --real measures an existing tree instead (/usr, say),
// whose shape is not even: there one folder may hold a large share of the files. --cold drops the
// page, folder and inode caches before every timed run (root only; it slows the whole machine for
// a moment). Run it in a release build without sanitizers.
#include "bench/support/CommandLine.h"
#include "engine/foundation/FileSizer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    fs::path tree = "/tmp/kestrane-bench-tree";
    int workers = 8;
    int tops = 250;
    int leaves = 200;
    int files = 20;
    int repeat = 3;
    bool remove = false;
    bool real = false; // --real: the tree exists and is not generated
    bool cold = false;
};

std::string markerText(const Options& o) {
    return "tops=" + std::to_string(o.tops) + " leaves=" + std::to_string(o.leaves) +
           " files=" + std::to_string(o.files) + " v1\n";
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "filesizer_bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
}

fs::path leafPath(const Options& o, int top, int leaf) {
    char name[64];
    std::snprintf(name, sizeof name, "t%03d/l%03d", top, leaf);
    return o.tree / name;
}

// One leaf folder: `files` files of 0..3000 bytes (one in twenty empty), every hundredth file
// sparse (1 MiB long, one written byte); f00 hard-linked beside itself, every tenth leaf links
// f01 of the previous leaf (across split leaves), a short and now and then a long symbolic link.
void makeLeaf(const Options& o, int top, int leaf) {
    const fs::path dir = leafPath(o, top, leaf);
    if (::mkdir(dir.c_str(), 0755) != 0) fail("mkdir " + dir.string());
    static const std::string data(4096, 'k');
    for (int f = 0; f < o.files; ++f) {
        char name[16];
        std::snprintf(name, sizeof name, "/f%02d", f);
        const fs::path file = dir.string() + name;
        const int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) fail("create " + file.string());
        const std::uint64_t index = (static_cast<std::uint64_t>(top) * o.leaves + leaf) * o.files + f;
        const std::uint64_t h = mix(index + 1);
        if (index % 100 == 7) {
            if (::ftruncate(fd, 1 << 20) != 0 || ::pwrite(fd, "x", 1, 512 * 1024) != 1) fail("sparse");
        } else if (h % 20 != 0) {
            const auto bytes = static_cast<std::size_t>(1 + h % 3000);
            if (::write(fd, data.data(), bytes) != static_cast<ssize_t>(bytes)) fail("write");
        }
        ::close(fd);
    }
    if (::link((dir / "f00").c_str(), (dir / "h00").c_str()) != 0) fail("link");
    if (leaf % 10 == 1) {
        if (::link((leafPath(o, top, leaf - 1) / "f01").c_str(), (dir / "x01").c_str()) != 0)
            fail("link across");
    }
    if (::symlink("f00", (dir / "s").c_str()) != 0) fail("symlink");
    if (leaf % 50 == 0) {
        const std::string longTarget = "../" + std::string(200, 'y') + "/target";
        if (::symlink(longTarget.c_str(), (dir / "long").c_str()) != 0) fail("long symlink");
    }
}

void generate(const Options& o) {
    std::printf("Generating %d folders of %d files in %s ...\n", o.tops * o.leaves, o.files, o.tree.c_str());
    std::fflush(stdout);
    const auto start = Clock::now();
    std::error_code ec;
    fs::remove_all(o.tree, ec);
    fs::create_directories(o.tree);
    std::atomic<int> next{0};
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int top; (top = next++) < o.tops;) {
                if (::mkdir(leafPath(o, top, 0).parent_path().c_str(), 0755) != 0) fail("mkdir top");
                for (int leaf = 0; leaf < o.leaves; ++leaf)
                    makeLeaf(o, top, leaf);
            }
        });
    threads.clear();
    std::ofstream(o.tree / ".bench-complete") << markerText(o);
    std::printf("Generated in %.1f s\n", std::chrono::duration<double>(Clock::now() - start).count());
}

bool reusable(const Options& o) {
    std::ifstream in(o.tree / ".bench-complete");
    std::stringstream text;
    text << in.rdbuf();
    return in && text.str() == markerText(o);
}

// Runs a tool by its argument list and answers its standard output.
std::optional<std::string> run(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::dup2(fds[1], 1);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

std::int64_t firstNumber(const std::optional<std::string>& text) {
    if (!text) return -1;
    return std::strtoll(text->c_str(), nullptr, 10);
}

struct Measured {
    std::int64_t bytes = -1;
    double seconds = 0; // median of the runs
};

// Writes back dirty pages and drops the clean caches, so the next walk reads from the disk.
void dropCaches() {
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, "3\n", 2) != 2) fail("drop caches (needs root)");
    ::close(fd);
}

// Runs every contender once a round, by turns (the first of a round changing from round to
// round), so that a change of the machine's load weighs on all of them alike; each one's figure is
// the median of its rounds.
std::vector<Measured> measureByTurns(int repeat, bool cold,
                                     const std::vector<std::function<std::int64_t()>>& contenders) {
    std::vector<std::vector<double>> times(contenders.size());
    std::vector<Measured> measured(contenders.size());
    for (int round = 0; round < repeat; ++round) {
        for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
            const std::size_t k = (turn + static_cast<std::size_t>(round)) % contenders.size();
            if (cold) dropCaches();
            const auto start = Clock::now();
            const std::int64_t bytes = contenders[k]();
            times[k].push_back(std::chrono::duration<double>(Clock::now() - start).count());
            if (round > 0 && bytes != measured[k].bytes)
                std::printf("  (total changed between runs: %lld vs %lld)\n", (long long)bytes,
                            (long long)measured[k].bytes);
            measured[k].bytes = bytes;
        }
    }
    for (std::size_t k = 0; k < contenders.size(); ++k) {
        std::sort(times[k].begin(), times[k].end());
        measured[k].seconds = times[k][times[k].size() / 2];
    }
    return measured;
}

Options parse(int argc, char** argv) {
    Options o;
    fs::path real;
    kestrane::bench::CommandLine(
        "filesizer_bench [--tree DIR] [--workers N] [--tops N] [--leaves N] [--files N] "
        "[--repeat N] [--remove]\n       filesizer_bench --real DIR [--cold] "
        "[--workers N] [--repeat N]")
        .path("--tree", o.tree)
        .path("--real", real)
        .flag("--cold", o.cold)
        .number("--workers", o.workers, 1)
        .number("--tops", o.tops, 0)
        .number("--leaves", o.leaves, 0)
        .number("--files", o.files, 0)
        .number("--repeat", o.repeat, 1)
        .flag("--remove", o.remove)
        .parse(argc, argv);
    if (!real.empty()) {
        o.tree = real;
        o.real = true;
    }
    return o;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    if (o.leaves < 2) {
        std::fprintf(stderr, "--leaves must be at least 2\n");
        return 2;
    }
    if (o.real)
        std::printf("Measuring the tree %s as it is\n", o.tree.c_str());
    else if (reusable(o))
        std::printf("Reusing the tree in %s\n", o.tree.c_str());
    else
        generate(o);

    const fs::path home = o.tree;
    const std::string root = o.tree.string();
    // The directories' and symbolic links' own blocks: du and gdu count them, FileSizer does not.
    const auto ownBlocks =
        run({"find", root, "-xdev", "(", "-type", "d", "-o", "-type", "l", ")", "-printf", "%b\\n"});
    std::int64_t folderAndLinkBytes = 0;
    if (ownBlocks) {
        std::istringstream lines(*ownBlocks);
        for (std::int64_t blocks; lines >> blocks;)
            folderAndLinkBytes += blocks * 512;
    }

    // One untimed pass of each so that every contender meets the same warm caches.
    (void)kestrane::FileSizer::allocatedSize(o.tree, home, 0, 1);
    (void)run({"du", "-s", "-B1", "-x", root});
    (void)run({"gdu", "-n", "-p", "-s", "--no-prefix", "-x", root});

    const std::vector<Measured> measured = measureByTurns(
        o.repeat, o.cold,
        {[&] { return kestrane::FileSizer::allocatedSize(o.tree, home, 0, 1).value_or(-1); },
         [&] { return kestrane::FileSizer::allocatedSize(o.tree, home, 2, o.workers).value_or(-1); },
         [&] {
             return firstNumber(run({"du", "-s", "-B1", "-x", root}));
         },
         [&] {
             return firstNumber(
                 run({"gdu", "-n", "-p", "-s", "--no-prefix", "-x", "-m", std::to_string(o.workers), root}));
         }});
    const Measured& single = measured[0];
    const Measured& split = measured[1];
    const Measured& du = measured[2];
    const Measured& gdu = measured[3];

    const auto row = [](const char* name, const Measured& m, std::int64_t likeDu) {
        std::printf("%-28s %16lld bytes  %8.3f s   as du counts: %16lld\n", name, (long long)m.bytes,
                    m.seconds, (long long)likeDu);
    };
    std::printf("\nMedian of %d %s runs; workers %d; folders' and links' own blocks %lld bytes\n", o.repeat,
                o.cold ? "cold" : "warm", o.workers, (long long)folderAndLinkBytes);
    row("FileSizer, 1 thread", single, single.bytes + folderAndLinkBytes);
    row("FileSizer, split 2", split, split.bytes + folderAndLinkBytes);
    row("du -s -B1 -x", du, du.bytes);
    row("gdu -n -s -x", gdu, gdu.bytes);

    const bool agree = single.bytes == split.bytes && single.bytes + folderAndLinkBytes == du.bytes &&
                       du.bytes == gdu.bytes && single.bytes > 0;
    std::printf("\nTotals %s (FileSizer counts files only; du and gdu also count folders and links)\n",
                agree ? "agree" : "DIFFER");
    std::printf("FileSizer 1 thread vs du:   %.2fx du's time\n", single.seconds / du.seconds);
    std::printf("FileSizer split vs gdu:     %.2fx gdu's time\n", split.seconds / gdu.seconds);
    std::printf("Split speed-up over 1 thread: %.2fx\n", single.seconds / split.seconds);

    if (o.remove && !o.real) {
        std::error_code ec;
        fs::remove_all(o.tree, ec);
        std::printf("Removed %s\n", o.tree.c_str());
    }
    return agree ? 0 : 1;
}
