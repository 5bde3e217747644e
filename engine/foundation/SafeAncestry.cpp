/*
 * Decides whether a path can be relied on by opening its parent folder through HeldFolder with the
 * trusted owners, then judging the last component by its kind and owner.
 */
#include "engine/foundation/SafeAncestry.h"

#include "platform/HeldFolder.h"

#include <string>

namespace kestrane {

bool SafeAncestry::holds(std::string_view path, const std::set<std::uint32_t>& trustedOwners) {
    std::string parentPath;
    std::string name;
    // A path made only of slashes has no last component to split off, so the root itself is
    // opened.
    if (path == "/" || (!path.empty() && path.find_first_not_of('/') == std::string_view::npos))
        return HeldFolder::open("/", trustedOwners).held();
    if (!HeldFolder::split(path, parentPath, name)) return false;
    const HeldFolder parent = HeldFolder::open(parentPath, trustedOwners);
    // A missing folder ends the walk well only where nobody but a trusted owner could create it.
    if (parent.status() == HeldFolder::Status::missing) return parent.missingIsFinal();
    if (!parent.held()) return false;

    const HeldFolder::Entry last = parent.entry(name);
    switch (last.kind) {
    case HeldFolder::Entry::Kind::missing: {
        // Nothing has this name yet, so the answer depends on whether others could create it in
        // the folder already held open.
        struct stat info {};
        return ::fstat(parent.fd(), &info) == 0 && HeldFolder::closedToOthers(info);
    }
    case HeldFolder::Entry::Kind::folder:
        return HeldFolder::trusted(last.info, trustedOwners);
    case HeldFolder::Entry::Kind::other:
        return trustedOwners.contains(static_cast<std::uint32_t>(last.info.st_uid));
    case HeldFolder::Entry::Kind::link:
    case HeldFolder::Entry::Kind::unreadable:
        break;
    }
    return false;
}

} // namespace kestrane
