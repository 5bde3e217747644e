#include "engine/privileged/AdminGroup.h"

#include "platform/Accounts.h"

namespace kestrane {

const std::set<std::string>& AdminGroup::groupNames() {
    static const std::set<std::string> names{"sudo", "wheel", "admin"};
    return names;
}

bool AdminGroup::contains(std::uint32_t uid) {
    // Root is always an administrator, as it is a member of the Mac's admin group.
    if (uid == 0) return true;

    const auto user = Accounts::user(static_cast<uid_t>(uid));
    if (!user) return false;
    const auto groups = Accounts::groups(*user);
    if (!groups) return false;

    for (const gid_t gid : *groups) {
        const std::optional<std::string> name = Accounts::groupName(gid);
        if (name && groupNames().contains(*name)) return true;
    }
    return false;
}

} // namespace kestrane
