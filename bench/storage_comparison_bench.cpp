// Times the storage comparison of two snapshots as a measurement stores them (2,000 folders down to
// the stored depth, each side with its own unreadable places), and the reading of a stored history
// whose keys run far deeper than a snapshot stores (refused as a whole).
//
//   storage_comparison_bench [--folders N] [--unreadable N] [--deep N] [--repeat N]
//
// Prints the best time of each. Run it in a release build.
#include "bench/support/CommandLine.h"
#include "engine/storage/StorageComparison.h"
#include "engine/storage/StorageHistory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace kestrane;

namespace {

struct Options {
    long folders = 2000;
    long unreadable = 2000;
    long deep = 3000;
    int repeat = 5;
};

Options parse(int argc, char** argv) {
    Options o;
    kestrane::bench::CommandLine(
        "storage_comparison_bench [--folders N] [--unreadable N] [--deep N] [--repeat N]")
        .number("--folders", o.folders, 0L)
        .number("--unreadable", o.unreadable, 0L)
        .number("--deep", o.deep, 0L)
        .number("--repeat", o.repeat, 1)
        .parse(argc, argv);
    return o;
}

// A path of `depth` pieces below top folder `n`.
std::string pathOf(long n, int depth) {
    std::string path = "folder-" + std::to_string(n % 50);
    for (int level = 1; level < depth; ++level)
        path += "/level-" + std::to_string(level) + "-" + std::to_string(n);
    return path;
}

StorageSnapshot stored(const Options& o, long shift) {
    StorageSnapshot snapshot;
    snapshot.floor = 25'000'000;
    snapshot.unreadable.emplace();
    for (long n = 0; n < o.folders; ++n)
        snapshot.folders[pathOf(n, 1 + static_cast<int>(n % StorageSnapshot::storedDepth))] =
            (n + 1) * 300'000'000 + shift * (n % 3) * 150'000'000;
    for (long n = 0; n < o.unreadable; ++n)
        snapshot.unreadable->push_back(pathOf(n + shift, StorageSnapshot::storedDepth));
    return snapshot;
}

template <class Work> double bestSeconds(int repeat, Work&& work) {
    double best = 1e300;
    for (int run = 0; run < repeat; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const StorageSnapshot from = stored(o, 0), to = stored(o, 1);
    std::size_t listed = 0;
    const double compare = bestSeconds(o.repeat, [&] {
        listed = StorageComparison::changes(from, to, StorageComparison::minimumChange).size();
    });
    std::printf("comparison: %ld folders, %ld unreadable places a side: %.4f s (%zu changes)\n", o.folders,
                o.unreadable, compare, listed);

    // One snapshot whose folder keys are every prefix of one path o.deep pieces deep.
    std::string text = R"([{"date":1,"free":1,"hadFullAccess":true,"floor":1,"folders":{)";
    std::string key = "a";
    for (long level = 0; level < o.deep; ++level) {
        if (level > 0) {
            text += ',';
            key += "/a";
        }
        text += '"' + key + R"(":200000000)";
    }
    text += R"(},"unreadable":[]}])";
    bool refused = false;
    const double deep = bestSeconds(o.repeat, [&] { refused = !StorageHistory::decodeSnapshots(text); });
    std::printf("history with keys %ld pieces deep (%zu bytes): %.4f s, %s\n", o.deep, text.size(), deep,
                refused ? "refused" : "read");
    return 0;
}
