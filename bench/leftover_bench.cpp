// The full leftover search with sizes for many apps over a large Library, next to what a plain
// `find -maxdepth 2 -iname '*<id>*'` plus `du -sB1` of its finds costs for the same apps.
//
//   leftover_bench [folder] [apps] [entries]     (defaults: a temporary folder, 300, 20000)

#include "engine/uninstaller/AppCatalog.h"
#include "engine/uninstaller/LeftoverFinder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrane;

namespace {

void write(const fs::path& file, std::size_t size) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << std::string(size, 'x');
}

void app(const fs::path& folder, const std::string& name, const std::string& id) {
    const fs::path bundle = folder / (name + ".app");
    fs::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" << id
        << "</string><key>CFBundleName</key><string>" << name << "</string></dict></plist>\n";
}

// Entries spread over the Library's usual folders; every app gets a few of its own, the rest is
// unrelated noise.
void generate(const fs::path& root, int apps, int entries) {
    const std::vector<std::string> places = {
        "Application Support", "Caches",       "Preferences", "Logs",
        "Containers",          "HTTPStorages", "WebKit",      "Saved Application State"};
    int written = 0;
    for (int i = 0; i < apps; ++i) {
        const std::string id = "com.vendor" + std::to_string(i % 40) + ".product" + std::to_string(i);
        app(root / "Applications", "Product " + std::to_string(i), id);
        write(root / "home/Library/Caches" / id / "cache.db", 3000);
        write(root / "home/Library/Application Support" / id / "store/data.bin", 9000);
        write(root / "home/Library/Preferences" / (id + ".plist"), 400);
        written += 3;
    }
    for (int k = 0; written < entries; ++k, ++written) {
        const std::string& place = places[static_cast<std::size_t>(k) % places.size()];
        write(root / "home/Library" / place / ("org.unrelated.thing" + std::to_string(k)) / "f", 512);
    }
}

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    const fs::path root =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kestrane-leftover-bench";
    const int apps = argc > 2 ? std::atoi(argv[2]) : 300;
    const int entries = argc > 3 ? std::atoi(argv[3]) : 20000;
    if (!fs::exists(root / "home/Library")) generate(root, apps, entries);

    LeftoverFinder finder(root / "home", root / "system", std::vector<fs::path>{root / "Applications"}, {},
                          {});
    std::vector<InstalledApp> installed;
    for (const fs::path& bundle : AppCatalog::appBundles(root / "Applications"))
        if (auto one = AppCatalog::app(bundle, false, root / "home")) installed.push_back(*one);
    std::set<std::string> ids;
    for (const InstalledApp& one : installed)
        ids.insert(one.bundleID);

    auto started = std::chrono::steady_clock::now();
    std::size_t found = 0;
    std::int64_t bytes = 0;
    for (const InstalledApp& one : installed)
        for (const Leftover& leftover : finder.leftovers(one, ids)) {
            ++found;
            bytes += leftover.item.size();
        }
    const double search = seconds(std::chrono::steady_clock::now() - started);

    started = std::chrono::steady_clock::now();
    std::size_t plainFound = 0;
    const std::string library = shellQuoted((root / "home/Library").string());
    for (const InstalledApp& one : installed) {
        const std::string command = "find " + library + " -maxdepth 2 -iname " +
                                    shellQuoted("*" + one.bundleID + "*") + " -exec du -sB1 {} +";
        const std::string output = run(command);
        for (char c : output)
            plainFound += c == '\n';
    }
    const double plain = seconds(std::chrono::steady_clock::now() - started);

    std::printf("apps %zu, Library entries %d\n", installed.size(), entries);
    std::printf("leftover search with sizes: %.3f s (%zu finds, %lld bytes)\n", search, found,
                static_cast<long long>(bytes));
    std::printf("find -maxdepth 2 -iname + du -sB1: %.3f s (%zu finds)\n", plain, plainFound);
    std::printf("ratio: %.2f\n", plain > 0 ? search / plain : 0.0);
    return 0;
}
