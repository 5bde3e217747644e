#pragma once

#include <cstddef>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace kestrane::bench {

// `size` bytes from `random`: content no two generated files share by chance.
std::string randomBytes(std::mt19937_64& random, std::size_t size);
// Writes `bytes` as the whole of `file`, making its folders first.
void writeAll(const std::filesystem::path& file, const std::string& bytes);

// A home of many small generated files for the scan benchmarks: generated once, then reused.
struct GeneratedHome {
    // Writes `files` files of 100 B to 5.5 kB into folders "<place>/com.example.app<i>/data" of
    // `perFolder` files each, the places taken in turn (e.g. Library/Caches, Library/Logs).
    // Returns how many files it wrote.
    static std::size_t generate(const std::filesystem::path& home, const std::vector<std::string>& places,
                                std::size_t files, std::size_t perFolder);
};

} // namespace kestrane::bench
