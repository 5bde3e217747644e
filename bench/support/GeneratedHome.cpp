#include "bench/support/GeneratedHome.h"

#include <fcntl.h>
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

std::size_t GeneratedHome::generate(const fs::path& home, const std::vector<std::string>& places,
                                    std::size_t files, std::size_t perFolder) {
    if (places.empty() || perFolder == 0) return 0;
    std::size_t count = 0;
    for (std::size_t i = 0; count < files; ++i) {
        const fs::path folder =
            home / places[i % places.size()] / ("com.example.app" + std::to_string(i)) / "data";
        fs::create_directories(folder);
        for (std::size_t k = 0; k < perFolder && count < files; ++k, ++count)
            writeSmall(folder / ("item" + std::to_string(k) + ".log"), 100 + (k % 7) * 900);
    }
    return count;
}

} // namespace kestrane::bench
