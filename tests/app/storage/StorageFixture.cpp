/*
 * Makes files with a chosen disk footprint and age for the storage tests, and reads back what was
 * really allocated. Creating a file again truncates it and renews its modification time, so a test
 * sets its age last. Failed creation throws, while the two size readers return -1.
 */
#include "tests/app/storage/StorageFixture.h"

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane::ui::storagetest {

namespace fs = std::filesystem;

fs::path allocated(const fs::path& file, std::int64_t bytes) {
    fs::create_directories(file.parent_path());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + file.string());
    // posix_fallocate returns its error number instead of setting errno. It is kept until the
    // descriptor is closed, so both outcomes release it.
    const int failed = ::posix_fallocate(fd, 0, bytes);
    ::close(fd);
    if (failed != 0) throw std::runtime_error("fallocate failed for " + file.string());
    return file;
}

std::int64_t allocatedBytes(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return -1;
    // On Linux st_blocks counts units of 512 bytes whatever the file system's block size, so 8
    // means 4096 bytes.
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

void lastOpened(const fs::path& file, int days) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec then{now.tv_sec - static_cast<time_t>(days) * 86'400, 0};
    const std::array<timespec, 2> times{then, then};
    ::utimensat(AT_FDCWD, file.c_str(), times.data(), AT_SYMLINK_NOFOLLOW);
}

std::int64_t du(const fs::path& folder) {
    const std::string command = "du -s -B1 -x '" + folder.string() + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return -1;
    long long bytes = -1;
    // du prints the number before the path, and reading stops after the digits.
    if (std::fscanf(pipe.get(), "%lld", &bytes) != 1) return -1;
    return bytes;
}

} // namespace kestrane::ui::storagetest
