#pragma once

#include <filesystem>

namespace kestrane::bench {

// Installed apps and a Library around them for the uninstaller benchmarks: `apps` bundles in
// "<root>/Applications", each with a cache, an Application Support folder and a preferences file
// in "<root>/home/Library", and unrelated entries spread over the Library's usual folders until
// `entries` are written.
struct GeneratedApps {
    static void generate(const std::filesystem::path& root, int apps, int entries);
};

} // namespace kestrane::bench
