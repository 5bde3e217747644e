/*
 * Opens a folder for a storage walk and confirms on the open descriptor that it is the expected
 * one, handing it back in an owner that closes it. Two text helpers split and build paths without
 * touching the disk.
 */
#include "engine/storage/FolderOpening.h"

#include "platform/FileReading.h"
#include "platform/FileStatus.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kestrane {

FolderOpening::Held::~Held() {
    FileReading::close(descriptor_);
}

std::optional<FolderOpening::Held> FolderOpening::open(const std::string& path,
                                                       const std::optional<Identity>& expected, int* error) {
    // Listing a folder counts as reading it: without O_NOATIME the walk would date every folder.
    const int fd = FileReading::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    // Ownership is taken before the identity check, so the early return below closes the
    // descriptor too.
    Held held(fd);
    if (expected) {
        // Asked of the descriptor, not the path, so the folder compared is the one that will be
        // read.
        const auto status = FileStatus::identityOfOpen(fd);
        if (!status || !status->hasInode || !(status->identity() == *expected)) {
            if (error) *error = ELOOP;
            return std::nullopt;
        }
    }
    return held;
}

std::string FolderOpening::parentOf(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string FolderOpening::join(std::string_view parent, std::string_view name) {
    std::string path;
    path.reserve(parent.size() + 1 + name.size());
    path.append(parent);
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

} // namespace kestrane
