// Times, in one run over one generated tree, the disk-space index against du, ncdu and gdu, and
// the large-file scan against find, each in a child process whose peak resident size is read from
// wait4. Prints the times, the ratios and the peak sizes.
//
//   storage_bench [--tree DIR] [--folders N] [--files N] [--repeat N]
//
// The tree (N folders, 1,000,000 files by default, some of them large and sparse) is generated once
// and reused while its marker file matches the parameters. Goals: index no slower than du (both
// single-threaded), large-file scan within 1.5x of find. Run it in a release build.
#include "bench/support/ChildRun.h"
#include "bench/support/CommandLine.h"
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
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrane::bench;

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
    kestrane::bench::CommandLine("storage_bench [--tree DIR] [--folders N] [--files N] [--repeat N]")
        .path("--tree", o.tree)
        .number("--folders", o.folders, 1L)
        .number("--files", o.files, 0L)
        .number("--repeat", o.repeat, 1)
        .parse(argc, argv);
    return o;
}

// Folders two levels deep (a hundred per top folder), files spread evenly; every 50,000th file is
// a 120 MB file with one written block at each end, so it allocates little but is long, and the
// second and third files are written out to 101 MiB. Sizes count as allocated on disk, as the app
// shows them: the long sparse files are no large files, the written ones are.
void generate(const Options& o) {
    const fs::path marker = o.tree / ".generated";
    const std::string stamp = std::to_string(o.folders) + " " + std::to_string(o.files) + " written";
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
            } else if (written == 1 || written == 2) {
                const std::string mebibyte(1 << 20, 'w');
                for (int block = 0; block < 101; ++block)
                    (void)::write(fd, mebibyte.data(), mebibyte.size());
            } else {
                (void)::write(fd, body.data(), written % 7 * 100);
            }
            ::close(fd);
        }
    }
    std::ofstream(marker) << stamp << "\n";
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
            std::string paths;
            for (const auto& file : kestrane::LargeFileFinder::scan(root, largeFile))
                paths += file.item.url().string() + "\n";
            return paths;
        });
    });
    // find counts alike: its -size tests the apparent length, so the allocated blocks it prints are
    // compared instead.
    const Run find = best(o.repeat, [&] {
        return tool({"sh", "-c",
                     "find \"$0\" -xdev -type f -printf \"%b %p\\n\" | awk \"\\$1 * 512 >= 104857600 { "
                     "sub(/^[0-9]+ /, "
                     "\\\"\\\"); print }\"",
                     root});
    });
    const auto lines = [](const std::string& text) {
        std::set<std::string> found;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) found.insert(line);
        return found;
    };
    const auto ours = lines(largeOnly.output);
    const auto theirs = lines(find.output);
    std::printf("\n");
    row("LargeFileFinder::scan (>= 100 MiB)", largeOnly, find);
    row("find -xdev -type f, allocated >= 100 MiB", find, find);
    std::printf("large files: %zu found, find %zu, %s\n", ours.size(), theirs.size(),
                ours == theirs ? "the same files" : "NOT the same files");
    std::printf("\nindex / du: %.2f (goal <= 1)   large-file scan / find: %.2f (goal <= 1)\n",
                index.seconds / du.seconds, largeOnly.seconds / find.seconds);
    return 0;
}
