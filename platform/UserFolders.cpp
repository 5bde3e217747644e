/*
 * Works out folders from environment variables, with fallbacks below the home folder or at fixed
 * system paths. The lookups of single folders share absoluteVariable, which treats an unset, empty
 * or relative value alike as absent. Nothing is cached, created or checked for existence here.
 */
#include "platform/UserFolders.h"

#include "platform/Accounts.h"
#include "platform/TextSplit.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

// `fallback` must be relative, because joining an absolute path with `/` would discard `home`.
fs::path xdgFolder(const char* variable, const fs::path& home, const char* fallback) {
    if (auto value = absoluteVariable(variable)) return *value;
    return home / fallback;
}

} // namespace

fs::path UserFolders::temporaryFolder() {
    return absoluteVariable("TMPDIR").value_or("/tmp");
}

std::optional<fs::path> UserFolders::home() {
    if (auto home = absoluteVariable("HOME")) return home;
    // getuid is the real user, so the account asked for is that of whoever started the process.
    if (const auto account = Accounts::user(::getuid()); account && account->home.is_absolute())
        return account->home;
    return std::nullopt;
}

fs::path UserFolders::dataHome(const fs::path& home) {
    return xdgFolder("XDG_DATA_HOME", home, ".local/share");
}

// The variable comes first, so a process without a home still gets an answer when it is set.
std::optional<fs::path> UserFolders::dataHome() {
    if (auto value = absoluteVariable("XDG_DATA_HOME")) return value;
    if (auto found = home()) return *found / ".local/share";
    return std::nullopt;
}

fs::path UserFolders::configHome(const fs::path& home) {
    return xdgFolder("XDG_CONFIG_HOME", home, ".config");
}

fs::path UserFolders::cacheHome(const fs::path& home) {
    return xdgFolder("XDG_CACHE_HOME", home, ".cache");
}

fs::path UserFolders::stateHome(const fs::path& home) {
    return xdgFolder("XDG_STATE_HOME", home, ".local/state");
}

std::optional<fs::path> UserFolders::runtimeFolder() {
    return absoluteVariable("XDG_RUNTIME_DIR");
}

// An empty variable counts as unset and keeps the two defaults. Relative entries are left out one
// by one, so "/opt/share:local" gives only /opt/share, and a list of nothing but relative entries
// gives an empty result.
std::vector<fs::path> UserFolders::dataFolders() {
    std::string folders = "/usr/local/share:/usr/share";
    if (const char* value = std::getenv("XDG_DATA_DIRS"); value && *value) folders = value;
    std::vector<fs::path> found;
    // front() needs at least one character, hence the dropping of empty pieces such as the one in
    // "/a::/b".
    for (const std::string_view folder : TextSplit::pieces(folders, ':', TextSplit::Empty::dropped))
        if (folder.front() == '/') found.emplace_back(folder);
    return found;
}

} // namespace kestrane
