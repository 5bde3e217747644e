#include "engine/privileged/AdminGroup.h"

#include <cerrno>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kestrane {

namespace {

std::vector<char> lookupBuffer(int which) {
    const long suggested = ::sysconf(which);
    return std::vector<char>(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
}

// The name of a group, or nothing when it cannot be looked up.
std::optional<std::string> groupName(gid_t gid) {
    std::vector<char> buffer = lookupBuffer(_SC_GETGR_R_SIZE_MAX);
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct group entry {};
        struct group* found = nullptr;
        const int error = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->gr_name == nullptr) return std::nullopt;
        return std::string(found->gr_name);
    }
    return std::nullopt;
}

} // namespace

const std::set<std::string>& AdminGroup::groupNames() {
    static const std::set<std::string> names{"sudo", "wheel", "admin"};
    return names;
}

bool AdminGroup::contains(std::uint32_t uid) {
    // Root is always an administrator, as it is a member of the Mac's admin group.
    if (uid == 0) return true;

    std::vector<char> buffer = lookupBuffer(_SC_GETPW_R_SIZE_MAX);
    struct passwd entry {};
    struct passwd* user = nullptr;
    for (int attempt = 0;; ++attempt) {
        const int error = ::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &user);
        if (error == ERANGE && attempt < 8) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || user == nullptr || user->pw_name == nullptr) return false;
        break;
    }

    std::vector<gid_t> groups(64);
    for (int attempt = 0;; ++attempt) {
        int count = static_cast<int>(groups.size());
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            break;
        }
        // Too small: `count` now holds the number needed.
        if (attempt >= 8 || count <= static_cast<int>(groups.size())) return false;
        groups.resize(static_cast<std::size_t>(count));
    }

    for (const gid_t gid : groups) {
        const std::optional<std::string> name = groupName(gid);
        if (name && groupNames().contains(*name)) return true;
    }
    return false;
}

} // namespace kestrane
