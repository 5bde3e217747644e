#include "engine/foundation/UserHome.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kestrane {

namespace {

std::filesystem::path fromPasswordDatabase() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') return found->pw_dir;
    return "/nonexistent";
}

std::filesystem::path xdgFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return value;
    return UserHome::url() / fallback;
}

} // namespace

std::filesystem::path UserHome::url() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    return fromPasswordDatabase();
}

std::filesystem::path UserHome::dataHome() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}
std::filesystem::path UserHome::configHome() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path UserHome::cacheHome() {
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}
std::filesystem::path UserHome::stateHome() {
    return xdgFolder("XDG_STATE_HOME", ".local/state");
}

} // namespace kestrane
