// Scans a generated home with the whole clean-up catalog and compares the rate with find.
//
//   junkscan_bench [--home DIR] [--folders N] [--files N] [--remove]
//
// The home is generated once (Library/Caches and Library/Logs of many apps, plus documents that no
// rule offers) and reused when it exists. Run it in a release build without sanitizers.
#include "engine/junk/JunkCatalog.h"
#include "engine/junk/JunkScanner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void writeSmall(const fs::path& file, std::size_t bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string data(bytes, 'k');
    (void)!::write(fd, data.data(), data.size());
    ::close(fd);
}

std::size_t generate(const fs::path& home, int folders, int files) {
    std::size_t count = 0;
    for (int i = 0; i < folders; ++i) {
        // Three kinds of place: caches and logs the catalog offers, documents it never touches.
        const char* base = i % 3 == 0 ? "Library/Caches" : i % 3 == 1 ? "Library/Logs" : "Documents";
        const fs::path folder = home / base / ("com.example.app" + std::to_string(i)) / "data";
        fs::create_directories(folder);
        for (int k = 0; k < files; ++k, ++count)
            writeSmall(folder / ("item" + std::to_string(k) + ".log"),
                       100 + static_cast<std::size_t>(k % 7) * 900);
    }
    return count;
}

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
            folders = std::atoi(argv[++i]);
        else if (arg == "--files" && i + 1 < argc)
            files = std::atoi(argv[++i]);
        else if (arg == "--remove")
            remove = true;
    }

    std::size_t total = static_cast<std::size_t>(folders) * static_cast<std::size_t>(files);
    if (!fs::exists(home)) {
        std::printf("Generating %d folders of %d files in %s ...\n", folders, files, home.c_str());
        total = generate(home, folders, files);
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
