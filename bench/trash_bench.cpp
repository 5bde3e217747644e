// Measures, in one run, the two walks of the maintenance engine against the system tools: a
// generated Trash with TrashInspector and with `du -s -B1`, and the fingerprint of a generated app
// bundle with TreeFingerprint and with `find -printf '%p:%D:%i:%s:%C@\n'`. Prints each pair's
// times and their ratio.
//
//   trash_bench [--trash DIR] [--entries N] [--bundle DIR] [--bundle-entries N] [--repeat N]
//
// The bin (entries of files/ spread over folders of 300 files, one info file per top entry, one
// hard-linked pair in each folder) and the bundle (Contents/ with folders of 300 small files and
// a link in each) are generated once and reused while their markers match. du also counts each
// folder's own blocks, which the inspector leaves out (it counts contents), so the totals are
// printed side by side rather than compared. Run it in a release build.
#include "bench/support/CommandLine.h"
#include "engine/maintenance/TrashInspector.h"
#include "engine/maintenance/TreeFingerprint.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void generate(const fs::path& bin, int entries) {
    fs::remove_all(bin);
    constexpr int perFolder = 300;
    const std::string data(1500, 'k');
    for (int folder = 0; folder * perFolder < entries; ++folder) {
        const fs::path top = bin / "files" / ("folder" + std::to_string(folder));
        fs::create_directories(top);
        for (int i = 0; i < perFolder && folder * perFolder + i < entries; ++i) {
            std::ofstream(top / ("f" + std::to_string(i))) << data.substr(0, static_cast<std::size_t>(i * 5));
        }
        fs::create_hard_link(top / "f1", top / "f1-link");
        fs::create_directories(bin / "info");
        std::ofstream(bin / "info" / ("folder" + std::to_string(folder) + ".trashinfo")) << "[Trash Info]\n";
    }
}

void generateBundle(const fs::path& bundle, int entries) {
    fs::remove_all(bundle);
    constexpr int perFolder = 300;
    for (int folder = 0; folder * perFolder < entries; ++folder) {
        const fs::path dir =
            bundle / "Contents" / ("Folder" + std::to_string(folder / 20)) / ("Sub" + std::to_string(folder));
        fs::create_directories(dir);
        for (int i = 0; i < perFolder && folder * perFolder + i < entries; ++i)
            std::ofstream(dir / ("file" + std::to_string(i) + ".dat")) << i;
        fs::create_symlink("file0.dat", dir / "link");
    }
}

// Generates the tree once; a marker names what it holds.
template <class Generate>
void ensure(const fs::path& folder, const std::string& marker, Generate&& generate) {
    std::ifstream in(folder / ".bench-marker");
    const std::string seen((std::istreambuf_iterator<char>(in)), {});
    if (seen == marker) return;
    generate();
    std::ofstream(folder / ".bench-marker") << marker;
}

} // namespace

int main(int argc, char** argv) {
    fs::path bin = "/tmp/kestrane-bench-trash";
    int entries = 300000;
    int repeat = 3;
    fs::path bundle = "/tmp/kestrane-bench-bundle.app";
    int bundleEntries = 100000;
    kestrane::bench::CommandLine(
        "trash_bench [--trash DIR] [--entries N] [--bundle DIR] [--bundle-entries N] [--repeat N]")
        .path("--trash", bin)
        .number("--entries", entries, 0)
        .path("--bundle", bundle)
        .number("--bundle-entries", bundleEntries, 0)
        .number("--repeat", repeat, 1)
        .parse(argc, argv);
    ensure(bin, "entries=" + std::to_string(entries) + " v2\n", [&] { generate(bin, entries); });
    ensure(bundle, "entries=" + std::to_string(bundleEntries) + " v1\n",
           [&] { generateBundle(bundle, bundleEntries); });

    const std::string du =
        "du -s -B1 '" + (bin / "files").string() + "' '" + (bin / "info").string() + "' >/dev/null";
    double best = 1e9, bestDu = 1e9;
    std::int64_t size = 0;
    for (int run = 0; run < repeat; ++run) {
        const auto start = Clock::now();
        const auto measured = kestrane::TrashInspector::measure(bin, std::nullopt, "/");
        best = std::min(best, seconds(start));
        size = measured.size.value_or(-1);
        const auto duStart = Clock::now();
        if (std::system(du.c_str()) != 0) return 1;
        bestDu = std::min(bestDu, seconds(duStart));
    }
    std::printf("entries %d  inspector %.3f s (%lld bytes)  du -s -B1 %.3f s  ratio %.2f\n", entries, best,
                static_cast<long long>(size), bestDu, best / bestDu);

    const std::string find = "find '" + bundle.string() + "' -printf '%p:%D:%i:%s:%C@\\n' >/dev/null";
    double bestPrint = 1e9, bestFind = 1e9;
    std::size_t lines = 0;
    for (int run = 0; run < repeat; ++run) {
        const auto start = Clock::now();
        lines = kestrane::TreeFingerprint::of(bundle).size();
        bestPrint = std::min(bestPrint, seconds(start));
        const auto findStart = Clock::now();
        if (std::system(find.c_str()) != 0) return 1;
        bestFind = std::min(bestFind, seconds(findStart));
    }
    std::printf("bundle entries %zu  fingerprint %.3f s  find -printf %.3f s  ratio %.2f\n", lines, bestPrint,
                bestFind, bestPrint / bestFind);
}
