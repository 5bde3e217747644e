#include "platform/PrivateFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

int PrivateFolder::closeToOthers(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) == 0) return 0;
    return ::fchmod(fd, info.st_mode & 07700) == 0 ? 0 : errno;
}

int PrivateFolder::ensure(const std::filesystem::path& folder) {
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        std::error_code error;
        std::filesystem::create_directories(folder.parent_path(), error);
        if (error) return error.value();
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    // By descriptor: the folder judged is the one changed, even if the name is swapped meanwhile.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        closeToOthers(fd);
        ::close(fd);
        return 0;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

} // namespace kestrane
