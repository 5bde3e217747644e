#include "engine/foundation/CodeFiles.h"

#include "engine/foundation/CanonicalPath.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrane {

namespace {

// A regular file, and the same one once opened without blocking. This platform keeps no file
// evicted to a cloud, so there is no dataless mark to look at.
bool isPlainLocalFile(const std::string& path) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {};
    const bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == named.st_dev &&
                      opened.st_ino == named.st_ino;
    ::close(fd);
    return same;
}

} // namespace

bool CodeFiles::mayBeRead(const std::filesystem::path& program) {
    if (!isPlainLocalFile(program.string())) return false;
    const std::string canonical = CanonicalPath::of(program);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = canonical.find('/', start);
        parts.push_back(
            canonical.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    const std::size_t n = parts.size();
    if (n > 2 && parts[n - 2] == "MacOS" && n >= 3 && parts[n - 3] == "Contents") {
        std::string seal;
        for (std::size_t i = 0; i + 2 < n; ++i)
            seal += (i ? "/" : "") + parts[i];
        seal += "/_CodeSignature/CodeResources";
        struct stat info {};
        if (::lstat(seal.c_str(), &info) != 0) return true;
        return isPlainLocalFile(seal);
    }
    return true;
}

} // namespace kestrane
