#pragma once

#include <filesystem>

namespace kestrane {

// The home folder and the per-user XDG base folders of the user that runs the process, as the
// platform's user folders work them out, with the system's name for "no home". Every answer is
// looked up afresh, so a changed environment takes effect at once.
class UserHome {
public:
    // $HOME when it is an absolute path (so the app can be pointed at another home), else the
    // password database's entry for the current user, else "/nonexistent" (the system's name for
    // "no home"; never the working directory).
    static std::filesystem::path url();

    // Each follows its variable when that holds an absolute path (relative values are ignored, as
    // the XDG rules say), else its default below the home folder.
    static std::filesystem::path dataHome();   // $XDG_DATA_HOME, ~/.local/share
    static std::filesystem::path configHome(); // $XDG_CONFIG_HOME, ~/.config
    static std::filesystem::path cacheHome();  // $XDG_CACHE_HOME, ~/.cache
    static std::filesystem::path stateHome();  // $XDG_STATE_HOME, ~/.local/state
};

} // namespace kestrane
