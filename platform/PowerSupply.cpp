#include "platform/PowerSupply.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// The first line of a small attribute file, empty when it cannot be read. The folder may be a
// fixture as well as the kernel's: a FIFO or device in it answers at once, and no more than one
// attribute page is read.
std::string attribute(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string line;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char buffer[4096];
        ssize_t n;
        do {
            n = ::read(fd, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n > 0) line.assign(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return line.substr(0, line.find('\n'));
}

} // namespace

std::optional<bool> PowerSupply::onBattery(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::nullopt;
    bool discharging = false;
    for (const fs::directory_entry& entry : entries) {
        const std::string type = attribute(entry.path() / "type");
        if (type == "Mains" && attribute(entry.path() / "online") == "1") return false;
        if (type == "Battery" && attribute(entry.path() / "status") == "Discharging") discharging = true;
    }
    if (discharging) return true;
    return std::nullopt;
}

} // namespace kestrane
