#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::bench {

// A home of many small generated files for the scan benchmarks: generated once, then reused.
struct GeneratedHome {
    // Writes `files` files of 100 B to 5.5 kB into folders "<place>/com.example.app<i>/data" of
    // `perFolder` files each, the places taken in turn (e.g. Library/Caches, Library/Logs).
    // Returns how many files it wrote.
    static std::size_t generate(const std::filesystem::path& home, const std::vector<std::string>& places,
                                std::size_t files, std::size_t perFolder);
};

} // namespace kestrane::bench
