// Scans a generated home with the whole clean-up catalog and compares the rate with find.
//
//   junkscan_bench [--home DIR] [--folders N] [--files N] [--remove]
//
// The home is generated once (Library/Caches and Library/Logs of many apps, plus documents that no
// rule offers) and reused when it exists. Run it in a release build without sanitizers.
#include "bench/support/GeneratedHome.h"
#include "engine/junk/JunkCatalog.h"
#include "engine/junk/JunkScanner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    fs::path home = "/tmp/kestrane-junk-bench/home";
    int folders = 2500;
    int files = 200;
    bool remove = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--home" && i + 1 < argc)
            home = argv[++i];
        else if (arg == "--folders" && i + 1 < argc)
            folders = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--files" && i + 1 < argc)
            files = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--remove")
            remove = true;
    }

    std::size_t total = static_cast<std::size_t>(folders) * static_cast<std::size_t>(files);
    if (!fs::exists(home)) {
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
    if (remove) fs::remove_all(home.parent_path());
    return 0;
}
