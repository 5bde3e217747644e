// Measures a generated Trash with TrashInspector and with `du -s -B1` in the same run and prints
// both times and their ratio.
//
//   trash_bench [--trash DIR] [--entries N] [--repeat N]
//
// The bin (entries of files/ spread over folders of 300 files, one info file per top entry, one
// hard-linked pair in each folder) is generated once and reused while its marker matches. du also
// counts each folder's own blocks, which the inspector leaves out (it counts contents), so the
// totals are printed side by side rather than compared. Run it in a release build.
#include "engine/maintenance/TrashInspector.h"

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

} // namespace

int main(int argc, char** argv) {
    fs::path bin = "/tmp/kestrane-bench-trash";
    int entries = 300000;
    int repeat = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--trash") bin = argv[i + 1];
        if (flag == "--entries") entries = std::atoi(argv[i + 1]);
        if (flag == "--repeat") repeat = std::atoi(argv[i + 1]);
    }
    const std::string marker = "entries=" + std::to_string(entries) + " v1\n";
    std::ifstream in(bin / "marker");
    std::string seen((std::istreambuf_iterator<char>(in)), {});
    if (seen != marker) {
        generate(bin, entries);
        std::ofstream(bin / "marker") << marker;
    }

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
}
