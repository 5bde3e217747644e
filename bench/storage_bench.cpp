// Times, in one run over one generated tree, the disk-space index against du, ncdu and gdu, and
// the large-file scan against find, each in a child process whose peak resident size is read from
// wait4. Prints the times, the ratios and the peak sizes.
//
//   storage_bench [--tree DIR] [--folders N] [--files N] [--repeat N]
//
// The tree (N folders, 1,000,000 files by default, some of them large and sparse) is generated once
// and reused while its marker file matches the parameters. Goals: index no slower than du (both
// single-threaded), large-file scan within 1.5x of find. Run it in a release build.
#include "engine/storage/DirectoryIndex.h"
#include "engine/storage/LargeFileFinder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    fs::path tree = "/tmp/kestrane-storage-bench";
    long folders = 50'000;
    long files = 1'000'000;
    int repeat = 3;
};

constexpr std::int64_t largeFile = 100LL * 1024 * 1024;

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--tree") o.tree = argv[i + 1];
        if (flag == "--folders") o.folders = std::atol(argv[i + 1]);
        if (flag == "--files") o.files = std::atol(argv[i + 1]);
        if (flag == "--repeat") o.repeat = std::atoi(argv[i + 1]);
    }
    return o;
}

// Folders two levels deep (a hundred per top folder), files spread evenly; every 50,000th file is
// a 120 MB file with one written block at each end, so it allocates little but is long.
void generate(const Options& o) {
    const fs::path marker = o.tree / ".generated";
    const std::string stamp = std::to_string(o.folders) + " " + std::to_string(o.files);
    std::string existing;
    if (std::ifstream in(marker); in) std::getline(in, existing);
    if (existing == stamp) return;
    fs::remove_all(o.tree);
    std::printf("generating %ld files in %ld folders below %s\n", o.files, o.folders, o.tree.c_str());
    const std::string body(700, 'b');
    long written = 0;
    for (long folder = 0; folder < o.folders; ++folder) {
        // Appended rather than concatenated with a literal: GCC 12 reports a false overlap for that.
        std::string top = "top", leaf = "f";
        top.append(std::to_string(folder / 100));
        leaf.append(std::to_string(folder));
        const fs::path dir = o.tree / top / leaf;
        fs::create_directories(dir);
        const long count = o.files / o.folders + (folder < o.files % o.folders ? 1 : 0);
        for (long i = 0; i < count; ++i, ++written) {
            std::string file = "file";
            file.append(std::to_string(i)).append(".dat");
            const std::string name = (dir / file).string();
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) continue;
            if (written % 50'000 == 0) {
                (void)::pwrite(fd, body.data(), body.size(), 0);
                (void)::pwrite(fd, body.data(), body.size(), 120LL * 1024 * 1024);
            } else {
                (void)::write(fd, body.data(), written % 7 * 100);
            }
            ::close(fd);
        }
    }
    std::ofstream(marker) << stamp << "\n";
}

struct Run {
    double seconds = 0;
    long peakKilobytes = 0;
    std::string output;
};

// Runs `work` in a child (so its peak size is its own) and returns its time, peak and output.
Run inChild(const std::function<std::string()>& work) {
    int channel[2];
    if (::pipe(channel) != 0) std::exit(1);
    const auto started = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const std::string out = work();
        (void)::write(channel[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    Run run;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

// A tool's run: its standard output is the child's output.
Run tool(std::vector<std::string> arguments) {
    return inChild([&] {
        std::string command;
        for (const auto& argument : arguments)
            command += "'" + argument + "' ";
        command += "2>/dev/null";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                out.append(buffer, got);
            ::pclose(pipe);
        }
        return out;
    });
}

bool installed(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The best of `repeat` runs (the first warms the cache and is not counted).
Run best(int repeat, const std::function<Run()>& once) {
    once();
    Run fastest;
    for (int i = 0; i < repeat; ++i) {
        Run run = once();
        if (i == 0 || run.seconds < fastest.seconds) fastest = run;
    }
    return fastest;
}

void row(const char* name, const Run& run, const Run& reference) {
    std::printf("%-34s %8.3f s  %6.2fx  peak %8ld kB  %s\n", name, run.seconds,
                run.seconds / reference.seconds, run.peakKilobytes,
                run.output.substr(0, run.output.find('\n')).c_str());
}

} // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    generate(o);
    const std::string root = o.tree.string();

    const Run index = best(o.repeat, [&] {
        return inChild(
            [&] { return std::to_string(kestrane::DirectoryIndex::build(root, root).totalSize()); });
    });
    const Run du = best(o.repeat, [&] { return tool({"du", "-sxB1", root}); });
    std::printf("\nindex: %lld folders' worth of bytes; du counts folders too\n",
                std::atoll(index.output.c_str()));
    row("DirectoryIndex::build", index, du);
    row("du -sxB1", du, du);
    if (installed("ncdu"))
        row("ncdu -x -o-", best(o.repeat, [&] { return tool({"ncdu", "-x", "-o-", root}); }), du);
    else
        std::printf("%-34s not installed (scripts/install-deps.sh)\n", "ncdu");
    if (installed("gdu")) row("gdu -npx", best(o.repeat, [&] { return tool({"gdu", "-npx", root}); }), du);

    const Run largeOnly = best(o.repeat, [&] {
        return inChild([&] {
            return std::to_string(kestrane::LargeFileFinder::scan(root, largeFile).size()) + " large files";
        });
    });
    const Run find = best(o.repeat, [&] {
        return tool({"find", root, "-xdev", "-type", "f", "-size", "+100M"});
    });
    std::printf("\n");
    row("LargeFileFinder::scan (>= 100 MiB)", largeOnly, find);
    row("find -xdev -type f -size +100M", find, find);
    std::printf("\nindex / du: %.2f (goal <= 1)   large-file scan / find: %.2f (goal <= 1.5)\n",
                index.seconds / du.seconds, largeOnly.seconds / find.seconds);
    return 0;
}
