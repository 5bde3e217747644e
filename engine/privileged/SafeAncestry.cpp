/*
 * Reaches a path's parent through RootedFolder and then looks up the last name inside the folder
 * it holds open. What lies under that name picks the test to pass, and whatever matches no
 * accepting branch ends in false.
 */
#include "engine/privileged/SafeAncestry.h"

#include "platform/RootedFolder.h"

#include <string>

namespace kestrane {

bool SafeAncestry::holds(std::string_view path, const std::set<std::uint32_t>& trustedOwners) {
    std::string parentPath;
    std::string name;
    // A path of slashes alone, such as "//", has no last name to split off, so the root itself is
    // judged.
    if (path == "/" || (!path.empty() && path.find_first_not_of('/') == std::string_view::npos))
        return RootedFolder::open("/", trustedOwners).held();
    if (!RootedFolder::split(path, parentPath, name)) return false;
    const RootedFolder parent = RootedFolder::open(parentPath, trustedOwners);
    // A missing folder ends the walk well only where nobody but a trusted owner could create it.
    if (parent.status() == RootedFolder::Status::missing) return parent.missingIsFinal();
    if (!parent.held()) return false;

    const RootedFolder::Entry last = parent.entry(name);
    switch (last.kind) {
    case RootedFolder::Entry::Kind::missing: {
        // The mode is read from the descriptor already held, and a failing fstat refuses.
        struct stat info {};
        return ::fstat(parent.fd(), &info) == 0 && RootedFolder::closedToOthers(info);
    }
    case RootedFolder::Entry::Kind::folder:
        return RootedFolder::trusted(last.info, trustedOwners);
    case RootedFolder::Entry::Kind::other:
        return trustedOwners.contains(static_cast<std::uint32_t>(last.info.st_uid));
    case RootedFolder::Entry::Kind::link:
    case RootedFolder::Entry::Kind::unreadable:
        break;
    }
    return false;
}

} // namespace kestrane
