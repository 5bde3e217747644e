#include "engine/foundation/SafeAncestry.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace kestrane {

namespace {

enum class Step { next, stop, fail };

Step examine(const std::string& visited, std::string_view given,
             const std::set<std::uint32_t>& trustedOwners) {
    struct stat info {};
    if (::lstat(visited.c_str(), &info) != 0) {
        // Only a path that provably is not there ends the walk well: nothing below it exists
        // that could be swapped. Any other failure (no permission, I/O, a loop) is a refusal.
        return errno == ENOENT || errno == ENOTDIR ? Step::stop : Step::fail;
    }
    if (S_ISLNK(info.st_mode)) return Step::fail;
    const bool isFolder = S_ISDIR(info.st_mode);
    if (!isFolder && visited != given) return Step::fail;
    if (trustedOwners.empty() || !trustedOwners.contains(static_cast<std::uint32_t>(info.st_uid)))
        return Step::fail;
    if (isFolder && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
        return Step::fail;
    return Step::next;
}

} // namespace

bool SafeAncestry::holds(std::string_view path, const std::set<std::uint32_t>& trustedOwners) {
    if (path.empty() || path.front() != '/') return false;
    std::string visited = "/";
    switch (examine(visited, path, trustedOwners)) {
    case Step::fail:
        return false;
    case Step::stop:
        return true;
    case Step::next:
        break;
    }
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > at) {
            if (visited.size() > 1) visited += '/';
            visited.append(path.substr(at, end - at));
            switch (examine(visited, path, trustedOwners)) {
            case Step::fail:
                return false;
            case Step::stop:
                return true;
            case Step::next:
                break;
            }
        }
        at = end + 1;
    }
    return true;
}

} // namespace kestrane
