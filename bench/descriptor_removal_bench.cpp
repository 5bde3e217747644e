// Times the helper's removal by descriptor against `rm -rf` over identical generated trees in the
// same run, and prints the ratio.
//
//   descriptor_removal_bench [--base DIR] [--tops N] [--leaves N] [--files N] [--rounds N] [--depth N]
//
// Each tree has `tops` folders of `leaves` folders each, every folder holding `files` small files:
// by default 200 + 200 x 99 = 20,000 folders and 200,000 files. With `--depth`, each tree is
// instead one chain of that many nested folders (a file in each, a side folder every hundred
// levels), far deeper than the removal holds descriptors for. Every round builds two trees, then
// removes one with each tool, taking turns which goes first; the median ratio is printed. Run it
// in a release build without sanitizers; the base folder's way must be owned by root or the caller
// and not writable by others (as /tmp or /var/tmp are).
#include "bench/support/CommandLine.h"
#include "platform/DescriptorRemoval.h"
#include "tests/fixtures/DeepTree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    fs::path base = "/var/tmp";
    int tops = 200;
    int leaves = 99;
    int files = 10;
    int rounds = 3;
    int depth = 0;
};

void writeFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "x", 1) != 1 || ::close(fd) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

void fill(const fs::path& folder, int files) {
    for (int f = 0; f < files; ++f)
        writeFile(folder / ("file-" + std::to_string(f)));
}

void generate(const fs::path& root, const Options& options) {
    fs::create_directory(root);
    for (int t = 0; t < options.tops; ++t) {
        const fs::path top = root / ("top-" + std::to_string(t));
        fs::create_directory(top);
        fill(top, options.files);
        for (int l = 0; l < options.leaves; ++l) {
            const fs::path leaf = top / ("leaf-" + std::to_string(l));
            fs::create_directory(leaf);
            fill(leaf, options.files);
        }
    }
    ::sync();
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double timeRm(const fs::path& root) {
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/rm", "rm", "-rf", "--", root.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const double took = seconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || fs::exists(fs::symlink_status(root))) {
        std::fprintf(stderr, "rm -rf failed\n");
        std::exit(1);
    }
    return took;
}

double timeDescriptor(const fs::path& root) {
    const std::set<std::uint32_t> trusted{0, static_cast<std::uint32_t>(::geteuid())};
    const auto start = Clock::now();
    const auto result = kestrane::DescriptorRemoval::remove(root.string(), trusted);
    const double took = seconds(Clock::now() - start);
    if (result.outcome != kestrane::DescriptorRemoval::Outcome::deleted) {
        std::fprintf(stderr, "descriptor removal failed: %s\n", result.reason.c_str());
        std::exit(1);
    }
    return took;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each round shows as it ends
    Options options;
    kestrane::bench::CommandLine(
        "descriptor_removal_bench [--base DIR] [--tops N] [--leaves N] [--files N] [--rounds N] [--depth N]")
        .path("--base", options.base)
        .number("--tops", options.tops, 1)
        .number("--leaves", options.leaves, 0)
        .number("--files", options.files, 0)
        .number("--rounds", options.rounds, 1)
        .number("--depth", options.depth, 0)
        .parse(argc, argv);
    std::error_code error;
    const fs::path canonical = fs::canonical(options.base, error);
    if (error || !fs::is_directory(canonical)) {
        std::fprintf(stderr, "descriptor_removal_bench: the base folder %s is not a folder: %s\n",
                     options.base.c_str(), error ? error.message().c_str() : "not a folder");
        return 1;
    }
    const fs::path base = canonical / ("kestrane-removal-bench-" + std::to_string(::getpid()));
    if (!fs::create_directory(base, error)) {
        std::fprintf(stderr, "descriptor_removal_bench: cannot make %s: %s\n", base.c_str(),
                     error ? error.message().c_str() : "it exists already");
        return 1;
    }
    ::chmod(base.c_str(), 0755);
    if (options.depth > 0) {
        std::printf("chains of %d nested folders in %s\n", options.depth, base.c_str());
    } else {
        const long folders = static_cast<long>(options.tops) * (options.leaves + 1);
        std::printf("trees of %ld folders and %ld files in %s\n", folders, folders * options.files,
                    base.c_str());
    }

    std::vector<double> ratios;
    for (int round = 0; round < options.rounds; ++round) {
        // A deep chain's leftovers after a failed round are taken away with the objects.
        std::unique_ptr<kestrane::testing::DeepTree> deepForRm;
        std::unique_ptr<kestrane::testing::DeepTree> deepForDescriptor;
        if (options.depth > 0) {
            deepForRm = std::make_unique<kestrane::testing::DeepTree>(base / "for-rm", options.depth);
            deepForDescriptor =
                std::make_unique<kestrane::testing::DeepTree>(base / "for-descriptor", options.depth);
            ::sync();
        } else {
            generate(base / "for-rm", options);
            generate(base / "for-descriptor", options);
        }
        double rm = 0;
        double descriptor = 0;
        if (round % 2 == 0) {
            rm = timeRm(base / "for-rm");
            descriptor = timeDescriptor(base / "for-descriptor");
        } else {
            descriptor = timeDescriptor(base / "for-descriptor");
            rm = timeRm(base / "for-rm");
        }
        ratios.push_back(descriptor / rm);
        std::printf("round %d: rm -rf %.3f s, by descriptor %.3f s, ratio %.3f\n", round + 1, rm, descriptor,
                    descriptor / rm);
    }
    fs::remove(base);
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio (by descriptor / rm -rf): %.3f (goal: at most %s)\n", ratios[ratios.size() / 2],
                options.depth > 0 ? "1.5" : "1.2");
    return 0;
}
