#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrane {

// The system's account database: users and groups.
class Accounts {
public:
    struct User {
        std::string name;
        uid_t uid = 0;
        gid_t group = 0; // the primary group
        std::filesystem::path home;
    };

    // Absent when there is no such user or the database cannot be read.
    static std::optional<User> user(uid_t uid);
    static std::optional<User> user(const std::string& name);
    static std::optional<std::string> groupName(gid_t gid);
    // Every group the user belongs to, the primary one included; absent when unreadable.
    static std::optional<std::vector<gid_t>> groups(const User& user);
};

} // namespace kestrane
