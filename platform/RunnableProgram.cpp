/*
 * Follows links with stat, insists on a regular file because folders can pass X_OK too, then asks
 * access.
 */
#include "platform/RunnableProgram.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kestrane::RunnableProgram {

bool at(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace kestrane::RunnableProgram
