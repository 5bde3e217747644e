#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace kestrane {

// The home folder and the XDG base folders of the user that runs the process, worked out here
// only. Every answer is looked up afresh, so a changed environment takes effect at once. A
// variable counts only when it holds an absolute path (relative values are ignored, as the XDG
// rules say): a relative one would make every path depend on the working folder.
class UserFolders {
public:
    // $HOME, else the account database's entry for the current user; absent when neither is an
    // absolute path.
    static std::optional<std::filesystem::path> home();

    // $XDG_DATA_HOME, else `home`/.local/share.
    static std::filesystem::path dataHome(const std::filesystem::path& home);
    // The same below home(); absent without a home and without the variable.
    static std::optional<std::filesystem::path> dataHome();
    static std::filesystem::path configHome(const std::filesystem::path& home); // $XDG_CONFIG_HOME, .config
    static std::filesystem::path cacheHome(const std::filesystem::path& home);  // $XDG_CACHE_HOME, .cache
    static std::filesystem::path
    stateHome(const std::filesystem::path& home); // $XDG_STATE_HOME, .local/state
    // $XDG_RUNTIME_DIR; absent when it is not set.
    static std::optional<std::filesystem::path> runtimeFolder();
    // $TMPDIR, else /tmp: the shared temporary folder, never the user's own.
    static std::filesystem::path temporaryFolder();
    // $XDG_DATA_DIRS in order, else /usr/local/share and /usr/share.
    static std::vector<std::filesystem::path> dataFolders();
};

} // namespace kestrane
