/*
 * Lays out app bundles and the Library files that carry their identifiers, then fills up with
 * entries that belong to none of them. Contents are fixed filler, so equal arguments give the same
 * tree.
 */
#include "bench/support/GeneratedApps.h"

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace kestrane::bench {

namespace {

void write(const fs::path& file, std::size_t size) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << std::string(size, 'x');
}

void app(const fs::path& folder, const std::string& name, const std::string& id) {
    const fs::path bundle = folder / (name + ".app");
    // Makes Contents as well, which the plist needs because ofstream creates no folders.
    fs::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" << id
        << "</string><key>CFBundleName</key><string>" << name << "</string></dict></plist>\n";
    write(bundle / "Contents/MacOS" / name, 20000);
}

} // namespace

void GeneratedApps::generate(const fs::path& root, int apps, int entries) {
    const std::vector<std::string> places = {
        "Application Support", "Caches",       "Preferences", "Logs",
        "Containers",          "HTTPStorages", "WebKit",      "Saved Application State"};
    int written = 0;
    for (int i = 0; i < apps; ++i) {
        // Vendors repeat every 40 apps: 1 and 41 give com.vendor1.product1 and
        // com.vendor1.product41, so a vendor prefix alone doesn't tell apps apart.
        const std::string id = "com.vendor" + std::to_string(i % 40) + ".product" + std::to_string(i);
        app(root / "Applications", "Product " + std::to_string(i), id);
        write(root / "home/Library/Caches" / id / "cache.db", 3000);
        write(root / "home/Library/Application Support" / id / "store/data.bin", 9000);
        write(root / "home/Library/Preferences" / (id + ".plist"), 400);
        // Only the Library files count towards `entries`, not those in the bundle.
        written += 3;
    }
    // Ten apps leave `written` at 30, so 100 entries add 70 unrelated ones; if the apps already
    // reach `entries`, none is added.
    for (int k = 0; written < entries; ++k, ++written) {
        const std::string& place = places[static_cast<std::size_t>(k) % places.size()];
        write(root / "home/Library" / place / ("org.unrelated.thing" + std::to_string(k)) / "f", 512);
    }
}

} // namespace kestrane::bench
