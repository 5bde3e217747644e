/*
 * Fills a home with small files spread over the given places, and offers helpers that write whole
 * files and seeded random content.
 */
#include "bench/support/GeneratedHome.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace kestrane::bench {

namespace fs = std::filesystem;

namespace {

void writeSmall(const fs::path& file, std::size_t bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string data(bytes, 'k');
    (void)!::write(fd, data.data(), data.size());
    ::close(fd);
}

} // namespace

std::string randomBytes(std::mt19937_64& random, std::size_t size) {
    std::string bytes(size, '\0');
    // Each step copies one 8-byte word, the last one cut to fit: 20 bytes take 8, 8 and 4. The
    // same generator state gives the same bytes.
    for (std::size_t at = 0; at < size; at += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + at, &word, std::min<std::size_t>(8, size - at));
    }
    return bytes;
}

void writeAll(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::size_t GeneratedHome::generate(const fs::path& home, const std::vector<std::string>& places,
                                    std::size_t files, std::size_t perFolder) {
    // No places would mean a modulo by zero below, and empty folders would never raise `count`, so
    // the loop would not end.
    if (places.empty() || perFolder == 0) return 0;
    std::size_t count = 0;
    for (std::size_t i = 0; count < files; ++i) {
        const fs::path folder =
            home / places[i % places.size()] / ("com.example.app" + std::to_string(i)) / "data";
        fs::create_directories(folder);
        // The total is checked here too, so 25 files at 10 a folder fill 10, 10 and 5. Sizes cycle
        // every seven files, from 100 to 5500 bytes.
        for (std::size_t k = 0; k < perFolder && count < files; ++k, ++count)
            writeSmall(folder / ("item" + std::to_string(k) + ".log"), 100 + (k % 7) * 900);
    }
    return count;
}

} // namespace kestrane::bench
