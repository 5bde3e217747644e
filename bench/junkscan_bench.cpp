// Scans a generated home with the whole clean-up catalog and compares the rate with find.
//
//   junkscan_bench [--home DIR] [--folders N] [--files N] [--remove]
//   junkscan_bench --scaling [--remove]
//
// The home is generated once (Library/Caches and Library/Logs of many apps, plus documents that no
// rule offers) and reused when it exists; --remove removes it again only when this run made it. --scaling
// scans homes whose caches offer 12,500, 25,000 and 50,000 items (one small file per app folder) and prints
// how the scan grows per doubling and its time against find's over each home. System calls per entry: `strace
// -c -f -e trace=%stat,statx,newfstatat junkscan_bench` next to `strace -c -f find HOME -printf '%b\n'`. Run
// it in a release build without sanitizers.
#include "bench/support/CommandLine.h"
#include "bench/support/GeneratedHome.h"
#include "engine/junk/JunkCatalog.h"
#include "engine/junk/JunkScanner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The scan and find over one home, run by turns so that both meet the same load: medians of 5
// warm runs each.
std::pair<double, double> scanAndFindSeconds(const fs::path& home) {
    const std::vector<kestrane::JunkRule> rules = kestrane::JunkCatalog::cleanupRules();
    const kestrane::JunkScanner scanner(home, std::nullopt, std::chrono::system_clock::now(), {},
                                        std::set<std::string>{}, {}, std::vector<std::string>{},
                                        std::set<std::string>{});
    const std::string find = "find '" + home.string() + "' -printf '%b\\n' > /dev/null";
    (void)scanner.scan(rules, [](const std::string&) { return true; }); // warm the caches
    (void)std::system(find.c_str());
    std::vector<double> scans, finds;
    std::size_t offered = 0;
    for (int run = 0; run < 5; ++run) {
        auto start = Clock::now();
        const auto categories = scanner.scan(rules, [](const std::string&) { return true; });
        scans.push_back(seconds(Clock::now() - start));
        offered = 0;
        for (const auto& category : categories)
            offered += category.items.size();
        start = Clock::now();
        const int status = std::system(find.c_str());
        finds.push_back(seconds(Clock::now() - start));
        if (status != 0) std::printf("  find ended with status %d\n", status);
    }
    const double scan = median(scans), found = median(finds);
    std::printf(
        "  %zu items offered: %.3f s; find -printf '%%b': %.3f s (medians of 5, by turns); scan %.2fx "
        "find's time\n",
        offered, scan, found, scan / found);
    return {scan, found};
}

int scaling(bool remove) {
    const fs::path base = "/tmp/kestrane-junk-bench/scaling";
    double previous = 0;
    double firstRatio = 0;
    for (const std::size_t count : {12'500u, 25'000u, 50'000u}) {
        const fs::path home = base / std::to_string(count);
        // A home counts as made only with its marker beside it, written once the home is whole:
        // a half-made one (a run that was stopped) or one of a run still making it is made anew.
        const fs::path marker = base / (std::to_string(count) + ".made");
        if (!fs::exists(marker) || fs::is_symlink(home)) {
            fs::remove(marker);
            fs::remove_all(home);
            kestrane::bench::GeneratedHome::generate(home, {"Library/Caches"}, count, 1);
            std::ofstream(marker) << count << '\n';
        }
        const auto [time, findTime] = scanAndFindSeconds(home);
        const double ratio = time / findTime;
        if (previous > 0) std::printf("  growth per doubling: %.2fx\n", time / previous);
        if (firstRatio == 0) firstRatio = ratio;
        previous = time;
        if (count == 50'000u)
            std::printf("  ratio at 4x the items against the ratio at 1x: %.2fx\n", ratio / firstRatio);
    }
    if (remove) fs::remove_all(base);
    return 0;
}

int main(int argc, char** argv) {
    fs::path home = "/tmp/kestrane-junk-bench/home";
    int folders = 2500;
    int files = 200;
    bool remove = false;
    bool scales = false;
    kestrane::bench::CommandLine(
        "junkscan_bench [--home DIR] [--folders N] [--files N] [--remove]\n       junkscan_bench --scaling "
        "[--remove]")
        .path("--home", home)
        .number("--folders", folders, 0)
        .number("--files", files, 0)
        .flag("--remove", remove)
        .flag("--scaling", scales)
        .parse(argc, argv);
    if (scales) return scaling(remove);

    std::size_t total = static_cast<std::size_t>(folders) * static_cast<std::size_t>(files);
    const bool generated = !fs::exists(home);
    if (generated) {
        std::printf("Generating %d folders of %d files in %s ...\n", folders, files, home.c_str());
        // Three kinds of place: caches and logs the catalog offers, documents it never touches.
        total = kestrane::bench::GeneratedHome::generate(
            home, {"Library/Caches", "Library/Logs", "Documents"}, total, static_cast<std::size_t>(files));
    }

    const std::vector<kestrane::JunkRule> rules = kestrane::JunkCatalog::cleanupRules();
    const kestrane::JunkScanner scanner(home, std::nullopt, std::chrono::system_clock::now(), {},
                                        std::set<std::string>{}, {}, std::vector<std::string>{},
                                        std::set<std::string>{});
    // A warm-up pass so both sides read from the page cache.
    (void)scanner.scan(rules, [](const std::string&) { return true; });

    const auto scanStart = Clock::now();
    const auto categories = scanner.scan(rules, [](const std::string&) { return true; });
    const double scanTime = seconds(Clock::now() - scanStart);
    std::size_t offered = 0;
    std::int64_t bytes = 0;
    for (const auto& category : categories) {
        offered += category.items.size();
        bytes += category.totalSize();
    }

    const std::string find = "find '" + home.string() + "' -printf '%b\\n' > /dev/null";
    const auto findStart = Clock::now();
    const int findStatus = std::system(find.c_str());
    const double findTime = seconds(Clock::now() - findStart);

    std::printf("Files in the home:        %zu\n", total);
    std::printf("Catalog scan (%zu rules): %.3f s, %.0f files/s, %zu items offered, %lld bytes\n",
                rules.size(), scanTime, static_cast<double>(total) / scanTime, offered,
                static_cast<long long>(bytes));
    std::printf("find -printf '%%b':        %.3f s, %.0f files/s (status %d)\n", findTime,
                static_cast<double>(total) / findTime, findStatus);
    std::printf("Scan vs find:             %.2fx find's time\n", scanTime / findTime);
    // Only a home this run made goes, never one it was given, nor the folder around it (the default
    // folder that held it goes once empty).
    if (remove && generated) {
        fs::remove_all(home);
        std::error_code ignored;
        if (home.parent_path() == "/tmp/kestrane-junk-bench") fs::remove(home.parent_path(), ignored);
    }
    return 0;
}
