#include "platform/ExclusiveRename.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace kestrane {

int renameExclusively(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int refusal = errno;
    if (refusal != EINVAL && refusal != ENOSYS) return refusal;
    // link() never replaces either (and never follows a link at `from`); it takes no folder.
    if (::link(from.c_str(), to.c_str()) != 0) return errno == EPERM ? refusal : errno;
    if (::unlink(from.c_str()) != 0) {
        const int unlinkError = errno;
        ::unlink(to.c_str());
        return unlinkError;
    }
    return 0;
}

} // namespace kestrane
