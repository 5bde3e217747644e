/*
 * Moves an entry to a name that must be free, in one kernel step where possible and otherwise by
 * linking and then unlinking, so both names exist for a moment. The path form passes AT_FDCWD for
 * both folders.
 */
#include "platform/ExclusiveRename.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace kestrane {

int renameExclusively(const std::filesystem::path& from, const std::filesystem::path& to) {
    return renameExclusivelyAt(AT_FDCWD, from.string(), AT_FDCWD, to.string());
}

int renameExclusivelyAt(int fromFolder, const std::string& fromName, int toFolder,
                        const std::string& toName) {
    if (::renameat2(fromFolder, fromName.c_str(), toFolder, toName.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int refusal = errno;
    // Other errors, such as EEXIST, are answers about the rename itself and end here.
    if (refusal != EINVAL && refusal != ENOSYS) return refusal;
    // linkat() without AT_SYMLINK_FOLLOW never replaces and never follows a link at `fromName`;
    // it takes no folder.
    if (::linkat(fromFolder, fromName.c_str(), toFolder, toName.c_str(), 0) != 0)
        return errno == EPERM ? refusal : errno;
    if (::unlinkat(fromFolder, fromName.c_str(), 0) != 0) {
        const int unlinkError = errno;
        ::unlinkat(toFolder, toName.c_str(), 0);
        return unlinkError;
    }
    return 0;
}

} // namespace kestrane
