/*
 * Looks up users and groups through the C library and copies the answers into values of its own.
 * Both user lookups share one loop that enlarges the buffer on ERANGE, the group name has a loop
 * of the same shape, and the group list grows to the count the library reports. An unknown entry
 * and a failed lookup both come back as an absent value, so a caller cannot tell them apart.
 */
#include "platform/Accounts.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace kestrane {

namespace {

// sysconf answers -1 when it has no suggestion, so a fixed size stands in; either is only a start,
// as the callers grow the buffer.
std::vector<char> lookupBuffer(int which) {
    const long suggested = ::sysconf(which);
    return std::vector<char>(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
}

} // namespace

namespace {

// One password-database lookup through a reentrant call that may ask for a larger buffer.
template <class Lookup> std::optional<Accounts::User> lookupUser(Lookup lookup) {
    std::vector<char> buffer = lookupBuffer(_SC_GETPW_R_SIZE_MAX);
    // The buffer doubles at each ERANGE: from 1024 bytes, the eighth and last try has 131072.
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_name == nullptr) return std::nullopt;
        // The entry's strings lie in the buffer, which dies on return, so they are copied here.
        return Accounts::User{found->pw_name, found->pw_uid, found->pw_gid,
                              found->pw_dir != nullptr ? std::filesystem::path(found->pw_dir)
                                                       : std::filesystem::path()};
    }
    return std::nullopt;
}

} // namespace

std::optional<Accounts::User> Accounts::user(uid_t uid) {
    return lookupUser([uid](passwd* entry, char* buffer, std::size_t size, passwd** found) {
        return ::getpwuid_r(uid, entry, buffer, size, found);
    });
}

std::optional<Accounts::User> Accounts::user(const std::string& name) {
    // c_str() would end at an embedded NUL and look up the shorter name before it.
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    return lookupUser([&name](passwd* entry, char* buffer, std::size_t size, passwd** found) {
        return ::getpwnam_r(name.c_str(), entry, buffer, size, found);
    });
}

std::optional<std::string> Accounts::groupName(gid_t gid) {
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

std::optional<std::vector<gid_t>> Accounts::groups(const User& user) {
    std::vector<gid_t> groups(64);
    for (int attempt = 0;; ++attempt) {
        // Set afresh for each try, as the call overwrites it: 70 groups against room for 64 fail
        // with count 70, and the second try fits.
        int count = static_cast<int>(groups.size());
        if (::getgrouplist(user.name.c_str(), user.group, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            return groups;
        }
        // Too small: `count` now holds the number needed.
        if (attempt >= 8 || count <= static_cast<int>(groups.size())) return std::nullopt;
        groups.resize(static_cast<std::size_t>(count));
    }
}

} // namespace kestrane
