#include "app/kit/FullDiskAccessProbe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kestrane {

const std::array<std::string_view, 6>& FullDiskAccessProbe::protectedFolders() {
    static const std::array<std::string_view, 6> folders = {
        "Library/Safari",  "Library/Mail",    "Library/Messages",
        "Library/Cookies", "Library/HomeKit", "Library/Containers/com.apple.Safari",
    };
    return folders;
}

bool FullDiskAccessProbe::isGranted(const std::filesystem::path& home) {
    bool refused = false;
    for (const std::string_view folder : protectedFolders()) {
        const std::filesystem::path path = home / folder;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        // Here a refusal is a permission error of either kind: the platform's EPERM has no
        // counterpart, and the folder modes answer EACCES.
        if (errno == EPERM || errno == EACCES) refused = true;
    }
    return !refused;
}

} // namespace kestrane
