#include "engine/foundation/CodeFiles.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/MachOFile.h"
#include "platform/FileReading.h"
#include "platform/FullRead.h"
#include "platform/TextSplit.h"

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
    // Opened as every scan opens a file: the program's access time stays as the user left it.
    const int fd = FileReading::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {};
    const bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == named.st_dev &&
                      opened.st_ino == named.st_ino;
    FileReading::close(fd);
    return same;
}

// The first bytes of a regular file, or nothing when it cannot be opened and read.
std::optional<std::string> head(const std::filesystem::path& file, std::size_t count) {
    const int fd = FileReading::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string data(count, '\0');
        const ssize_t n = preadFully(fd, data.data(), count, 0);
        if (n >= 0) bytes = data.substr(0, static_cast<std::size_t>(n));
    }
    FileReading::close(fd);
    return bytes;
}

bool looksLikeMachO(const std::string& first) {
    if (first.size() < 4) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(first.data());
    const std::uint32_t big =
        (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    const std::uint32_t little =
        (std::uint32_t(b[3]) << 24) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[1]) << 8) | b[0];
    for (const std::uint32_t magic : {0xcafebabeu, 0xcafebabfu, MachOFile::thinMagic, MachOFile::thinMagic64})
        if (big == magic || little == magic) return true;
    return false;
}

SignatureVerdict checkSignature(const std::filesystem::path& program) {
    const auto first = head(program, 4);
    if (!first) return SignatureVerdict::uncheckable;
    if (!looksLikeMachO(*first)) return SignatureVerdict::notApple;
    // No anchor to check a signature against here: one that is present stays unchecked.
    const auto carries = MachOFile::carriesCodeSignature(program);
    if (!carries) return SignatureVerdict::uncheckable;
    return *carries ? SignatureVerdict::uncheckable : SignatureVerdict::notApple;
}

} // namespace

SignatureVerdict CodeFiles::signature(const std::filesystem::path& program, double limit) {
    return inTime(limit, SignatureVerdict::uncheckable, [program] { return checkSignature(program); });
}

bool CodeFiles::mayBeRead(const std::filesystem::path& program) {
    if (!isPlainLocalFile(program.string())) return false;
    const std::string canonical = CanonicalPath::of(program);
    const auto pieces = TextSplit::pieces(canonical, '/');
    const std::vector<std::string> parts(pieces.begin(), pieces.end());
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
